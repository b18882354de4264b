"""The demo data: what the README shows of the demo customer answers something on a seeded
database (tools/seed/seed.py, as the local stack runs it)."""
import os
import subprocess

from answers import ok
from service import Service
from stack import SOURCE_DIR

DEMO_CUSTOMER = "5f1a2b3c4d5e6f7a8b9c0d1e"


def test_the_demo_customers_routes_answer_something():
    with Service() as svc:
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE_DIR, "tools", "seed", "seed.py"),
                        svc.bed["ZARN_TEST_MONGO_URI"], svc.database], check=True,
                       capture_output=True)
        token = svc.token(DEMO_CUSTOMER)
        orders = ok(svc.get("/order/list", token))["list"]
        assert sorted(o["status"] for o in orders) == [-1, 1, 2]
        assert all(o["supplyName"] for o in orders)
        assert ok(svc.get("/order/count", token)) == {"-1": 1, "1": 1, "2": 1, "3": 0}
        detail = ok(svc.get("/order/detail/%s" % orders[0]["_id"], token))
        assert detail["supply"]["name"] and detail["address"]["addr"]
        addresses = ok(svc.get("/address/list", token))["list"]
        assert sorted(a["defualt"] for a in addresses) == [-1, 1]
        favourites = ok(svc.get("/collect/list", token))["list"]
        assert len(favourites) == 3 and all(f["productName"] and f["supplyName"] for f in favourites)
        groups = ok(svc.get("/shopCart/groupList", token))
        assert sorted(len(g["products"]) for g in groups) == [1, 2]
        # The placed order can be cancelled, the delivered one completed.
        for o in orders:
            if o["status"] in (-1, 1):
                assert ok(svc.post("/order/cancelOrComplete/%s" % o["_id"], token))["MatchedCount"] == 1
        # The grouped cart, as it is answered, is the body of the order creation.
        body = [dict(g, address=addresses[0], deliveryMethod="express", remark="") for g in groups]
        assert ok(svc.post("/order/createBatch", token, body)) is True
        assert ok(svc.get("/shopCart/groupList", token)) == []
        assert ok(svc.get("/order/count", token)) == {"-1": 2, "1": 0, "2": 2, "3": 1}
