"""The catalogue's routes while the store stops under a running zarn: requests in flight when
the connections are cut, and requests made while it stays down, fail with an envelope; the
process goes on, nothing is half-written, and once the store is back every route answers."""
import datetime
import json
import threading
import time
import uuid

import pytest
from bson import ObjectId

from store_proxy import proxied_service


@pytest.fixture(scope="module")
def proxied():
    with proxied_service() as pair:
        yield pair


def catalogue_calls(svc, supply, product_id, user, name):
    query = json.dumps({"supplyId": str(supply), "selectTime": "2022-05"})
    return {
        "supply": lambda: svc.get("/supply/list", params={"query": json.dumps({"name": name})}),
        "list": lambda: svc.get("/product/list", user=user, params={"query": query}),
        "detail": lambda: svc.get("/product/detail/%s" % product_id, user=user),
        "share": lambda: svc.get("/product/share/detail/%s" % product_id),
        "create": lambda: svc.post("/product/create", user=user, body={
            "supplyId": str(supply), "name": name + "-new", "status": 1}),
    }


def run_all(calls):
    answers = {}

    def one(key, call):
        answers[key] = call()

    threads = [threading.Thread(target=one, args=item) for item in calls.items()]
    for t in threads:
        t.start()
    return threads, answers


def assert_failed_cleanly(answers):
    for key, (status, body) in answers.items():
        assert status == 200, (key, body)
        assert body["errorNo"] == 500 and body["result"] is None, (key, body)
        if key in ("detail", "share"):
            assert body["errorDesc"] == "数据未找到", (key, body)
        else:
            assert body["errorDesc"] not in ("", "系统异常"), (key, body)


def test_store_cut_mid_request_and_down(proxied):
    svc, proxy = proxied
    name = "store-down-" + uuid.uuid4().hex
    supply, user = ObjectId(), str(ObjectId())
    svc.users.insert_one({"_id": supply, "name": name, "createTime": "2023-01-01 00:00:00"})
    product_id = svc.db.product.insert_one({
        "supplyId": supply, "name": name, "status": 1,
        "onsaleTime": datetime.datetime(2022, 5, 2)}).inserted_id
    calls = catalogue_calls(svc, supply, product_id, user, name)
    try:
        # Requests in flight when the store stops answering, then loses its connections.
        proxy.stall()
        threads, answers = run_all(calls)
        time.sleep(1)
        started = time.time()
        status, body = svc.get("/printr")
        assert status == 200 and body["errorNo"] == 200
        assert time.time() - started < 1, "a stalled store call held up another route"
        proxy.cut()
        for t in threads:
            t.join(timeout=30)
        assert_failed_cleanly(answers)

        # Requests made while it stays down.
        threads, answers = run_all(calls)
        for t in threads:
            t.join(timeout=30)
        assert_failed_cleanly(answers)
        assert svc.proc.poll() is None
    finally:
        proxy.restore()

    # Nothing of the refused creations was stored, and every route answers again.
    assert svc.db.product.count_documents({"name": name + "-new"}) == 0
    deadline = time.time() + 20
    while time.time() < deadline:
        status, body = calls["list"]()
        if body.get("errorNo") == 200:
            break
        time.sleep(0.5)
    assert [p["name"] for p in body["result"]["list"]] == [name]
    assert calls["supply"]()[1]["result"]["total"] == 1
    assert calls["detail"]()[1]["result"]["name"] == name
    assert calls["share"]()[1]["result"]["collectId"] == ""
    new_id = calls["create"]()[1]["result"]
    assert svc.db.product.count_documents({"_id": ObjectId(new_id)}) == 1
    svc.users.delete_many({"name": name})
