"""Customer B with customer A's identifiers, in the path, the body and `query`, on every route
that takes one: each request is refused or finds nothing, and afterwards the store holds A's
documents exactly as they were."""
import json

import pytest
from bson import ObjectId

from answers import ok, refused
from service import Service

A = "a1a1a1a1a1a1a1a1a1a1a1a1"
B = "b2b2b2b2b2b2b2b2b2b2b2b2"
SUPPLY = ObjectId()
PRODUCT = ObjectId()
OWN = ("shopCart", "address", "collect", "order")


def cart_line(name):
    return {"supplyId": str(SUPPLY), "productId": str(PRODUCT), "name": name, "color": "red",
            "unit": "pc", "cover": "c.png", "size": 2}


def snapshot(svc, user):
    return {c: sorted(svc.db[c].find({"userId": ObjectId(user)}), key=lambda d: d["_id"])
            for c in OWN}


@pytest.fixture(scope="module")
def world():
    with Service() as svc:
        svc.users.insert_one({"_id": SUPPLY, "name": "iso supplier", "avatar": "a", "email": "e"})
        svc.db.product.insert_one({"_id": PRODUCT, "supplyId": SUPPLY, "name": "lamp",
                                   "status": 1})
        ids = {}
        for who in (A, B):
            lines = [ok(svc.post("/shopCart/create", who, cart_line(n))) for n in ("x", "y", "z")]
            ids[who] = {
                "shopCart": lines[0],
                "address": ok(svc.post("/address/create", who,
                                       {"addr": "1 Road", "contact": who[:2], "phone": "1"})),
                "collect": ok(svc.post("/collect/create", who,
                                       {"productId": str(PRODUCT), "supplyId": str(SUPPLY)})),
            }
            # Two of the three lines become an order; the third stays in the cart.
            stored = [svc.db.shopCart.find_one({"_id": ObjectId(i)}) for i in lines[1:]]
            order_lines = [dict(cart_line(d["name"]), _id=str(d["_id"])) for d in stored]
            assert ok(svc.post("/order/createBatch", who, [
                {"products": order_lines, "supply": {"_id": str(SUPPLY)},
                 "address": {"addr": "1 Road", "contact": "c"}, "deliveryMethod": "post"}]))
            ids[who]["order"] = str(svc.db.order.find_one({"userId": ObjectId(who)})["_id"])
        yield svc, ids


def test_b_cannot_touch_a(world):
    svc, ids = world
    a = ids[A]
    before = snapshot(svc, A)
    assert all(before[c] for c in OWN), before

    as_query = {"query": json.dumps({"userId": A})}
    for path in ("/shopCart/list", "/address/list", "/collect/list", "/order/list"):
        page = ok(svc.get(path, B, params=as_query))
        assert all(d.get("userId", B) == B for d in page["list"]), (path, page)
        listed = {d["_id"] for d in page["list"]}
        assert not listed & {a["shopCart"], a["address"], a["collect"], a["order"]}, (path, page)
    groups = ok(svc.get("/shopCart/groupList", B))
    assert all(p["userId"] == B for g in groups for p in g["products"]), groups

    refused(svc.post("/shopCart/update", B, dict(cart_line("stolen"), _id=a["shopCart"])), "文件不存在!")
    refused(svc.post("/address/update", B, {"_id": a["address"], "addr": "B's", "contact": "B",
                                         "defualt": 1}), "文件不存在!")
    for resource in ("shopCart", "address", "collect"):
        assert ok(svc.post("/%s/delete/%s" % (resource, a[resource]), B)) == {"DeletedCount": 0}
    assert ok(svc.post("/shopCart/deleteBatch", B, {"ids": [a["shopCart"]]})) is True
    refused(svc.get("/address/detail/" + a["address"], B), "没有查询到数据")
    refused(svc.post("/order/cancelOrComplete/" + a["order"], B), "非法操作")
    refused(svc.get("/order/detail/" + a["order"], B), "非法操作")
    # B orders A's cart line: B's order is made of what B sent, A's line stays in A's cart.
    assert ok(svc.post("/order/createBatch", B, [
        {"products": [dict(cart_line("x"), _id=a["shopCart"])], "supply": {"_id": str(SUPPLY)}}]))
    # B's own favourite of the product refuses a second one; A's plays no part.
    refused(svc.post("/collect/create", B, {"productId": str(PRODUCT), "supplyId": str(SUPPLY)}),
         "该物品已被收藏")

    assert snapshot(svc, A) == before
    counts = ok(svc.get("/order/count", A))
    assert counts == {"-1": 1, "1": 0, "2": 0, "3": 0}
