"""The order, address and favourite routes while the store stops under a running zarn (through
a relay the test stalls and cuts): requests in flight and requests made while it stays down
fail with an envelope, the process goes on, no cart line is lost and no order is half-made,
and once the store is back the same requests succeed. Ran on the test bed's MongoDB-compatible
server (mongo-java-server)."""
import datetime
import threading
import time

import pytest
from bson import ObjectId

from answers import ok
from store_proxy import proxied_service


@pytest.fixture(scope="module")
def proxied():
    with proxied_service() as pair:
        yield pair


def run_all(calls):
    answers = {}
    threads = [threading.Thread(target=lambda k=k, call=call: answers.__setitem__(k, call()))
               for k, call in calls.items()]
    for t in threads:
        t.start()
    return threads, answers


def join_failed(threads, answers):
    for t in threads:
        t.join(timeout=60)
    for key, (status, body) in answers.items():
        assert status == 200 and body["errorNo"] == 500, (key, body)
        assert body["errorDesc"] not in ("", "系统异常"), (key, body)


def new_cart(svc, supplier_name, line_name, count):
    """A new customer, a new supplier and `count` cart lines of the customer for it."""
    user = ObjectId()
    supply = svc.users.insert_one({"name": supplier_name,
                                   "createTime": "2024-01-01 00:00:00"}).inserted_id
    lines = [{"_id": ObjectId(), "userId": user, "supplyId": supply, "productId": ObjectId(),
              "name": "%s%d" % (line_name, i), "size": 1} for i in range(count)]
    if lines:
        svc.db.shopCart.insert_many(lines)
    return user, supply, lines


def placed_order(svc, user, supply):
    """A placed order of three placed lines, stored directly; its _id."""
    return svc.db.order.insert_one({
        "userId": user, "supplyId": supply, "status": -1, "isCancel": 1,
        "createTime": datetime.datetime.now(datetime.timezone.utc),
        "products": [{"id": ObjectId(), "supplyId": supply, "status": -1}
                     for _ in range(3)]}).inserted_id


def as_sent(lines):
    """Cart lines as the front end sends them back."""
    return [{k: str(v) if isinstance(v, ObjectId) else v for k, v in l.items()} for l in lines]


def test_store_cut_mid_request_and_down(proxied):
    svc, proxy = proxied
    user, supply, lines = new_cart(svc, "down", "line", 3)
    placed = placed_order(svc, user, supply)
    body = [{"products": as_sent(part), "supply": {"_id": str(supply)}}
            for part in (lines[:2], lines[2:])]
    token = svc.token(str(user))
    calls = {
        "create": lambda: svc.post("/order/createBatch", token, body, timeout=60),
        "cancel": lambda: svc.post("/order/cancelOrComplete/%s" % placed, token, timeout=60),
        "list": lambda: svc.get("/order/list", token, timeout=60),
        "count": lambda: svc.get("/order/count", token, timeout=60),
        "detail": lambda: svc.get("/order/detail/%s" % placed, token, timeout=60),
        "address": lambda: svc.post("/address/create", token, {"addr": "a", "contact": "b"},
                                    timeout=60),
        "collect": lambda: svc.post("/collect/create", token, {
            "productId": str(ObjectId()), "supplyId": str(supply)}, timeout=60),
        "favourites": lambda: svc.get("/collect/list", token, timeout=60),
    }
    try:
        proxy.stall()
        threads, answers = run_all(calls)
        time.sleep(1)
        started = time.time()
        assert ok(svc.get("/printr")) == ""
        assert time.time() - started < 1, "a stalled store call held up another route"
        proxy.cut()
        join_failed(threads, answers)
        join_failed(*run_all(calls))
        assert svc.proc.poll() is None
    finally:
        proxy.restore()

    # No cart line was lost. An insert that reached the store before its answer was cut may
    # have stored its order (whole: one insert each); its lines stayed in the cart all the same.
    assert {l["_id"] for l in svc.db.shopCart.find({"userId": user})} == {l["_id"] for l in lines}
    for o in svc.db.order.find({"userId": user, "_id": {"$ne": placed}}):
        assert sorted(l["name"] for l in o["products"]) in (["line0", "line1"], ["line2"])
    stored = svc.db.order.find_one({"_id": placed})
    assert stored["status"] == -1 and [l["status"] for l in stored["products"]] == [-1] * 3
    assert svc.db.address.count_documents({"userId": user}) == 0
    assert svc.db.collect.count_documents({"userId": user}) == 0

    deadline = time.time() + 20
    while time.time() < deadline and calls["count"]()[1]["errorNo"] != 200:
        time.sleep(0.5)
    assert ok(calls["create"]()) is True
    assert svc.db.shopCart.count_documents({"userId": user}) == 0
    assert ok(calls["cancel"]())["MatchedCount"] == 1
    counts = ok(calls["count"]())
    assert counts["-1"] >= 2 and counts["3"] == 1
    assert len(ok(calls["address"]())) == 24
    svc.users.delete_one({"_id": supply})



def answer_lost(proxy, command, call, applied):
    """Runs `call` (an HTTP request) while the store's answers to `command` are lost; once
    `applied()` shows the store applied the write, cuts the store off, so that the request
    fails, and lets it back. Returns the request's answer."""
    answer = {}
    try:
        proxy.lose_answers_to(command)
        request = threading.Thread(target=lambda: answer.update(reply=call()))
        request.start()
        deadline = time.time() + 20
        while time.time() < deadline and not applied():
            time.sleep(0.05)
        assert applied(), "the %s never reached the store" % command
        proxy.cut()
        request.join(timeout=60)
    finally:
        proxy.restore()
    return answer["reply"]


def order_while_answers_lost(svc, proxy, command, user, supply, lines, applied):
    """One order of `lines`, made while the answers to `command` are lost (answer_lost)."""
    body = [{"products": as_sent(lines), "supply": {"_id": str(supply)}}]
    return answer_lost(proxy, command,
                       lambda: svc.post("/order/createBatch", svc.token(str(user)), body,
                                        timeout=60), applied)


def eventually(check, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline and not check():
        time.sleep(0.2)
    return check()


def test_an_order_stored_while_its_answer_was_lost_is_removed_once_the_store_is_back(proxied):
    """The store applies an order's insert and its answer never comes back: the customer is
    told the creation failed, and the cart keeps its lines. Once the store answers again the
    stored order is removed, so that the orders and the cart agree with the answer."""
    svc, proxy = proxied
    user, supply, lines = new_cart(svc, "lost insert", "lost", 2)
    status, reply = order_while_answers_lost(
        svc, proxy, "insert", user, supply, lines,
        lambda: svc.db.order.count_documents({"userId": user}) == 1)
    assert status == 200 and reply["errorNo"] == 500, reply
    assert eventually(lambda: svc.db.order.count_documents({"userId": user}) == 0)
    assert {l["_id"] for l in svc.db.shopCart.find({"userId": user})} == {l["_id"] for l in lines}
    svc.users.delete_one({"_id": supply})


def test_the_cart_lines_of_a_stored_order_are_deleted_once_the_store_is_back(proxied):
    """The order is stored, and the store goes away while its cart lines are deleted: the
    answer is the order's (true), and the lines left in the cart are deleted later."""
    svc, proxy = proxied
    user, supply, lines = new_cart(svc, "lost delete", "kept", 3)
    status, reply = order_while_answers_lost(
        svc, proxy, "delete", user, supply, lines,
        lambda: svc.db.shopCart.count_documents({"userId": user}) < 3)
    assert status == 200 and reply == {"errorNo": 200, "result": True, "errorDesc": ""}, reply
    assert eventually(lambda: svc.db.shopCart.count_documents({"userId": user}) == 0)
    [order] = list(svc.db.order.find({"userId": user}))
    assert sorted(l["name"] for l in order["products"]) == ["kept0", "kept1", "kept2"]
    svc.users.delete_one({"_id": supply})


def test_a_cancellation_cut_between_its_writes_is_finished_once_the_store_is_back(proxied):
    """The store applies the first line's write of a cancellation and its answer is lost: the
    customer is told it failed, with a line cancelled in a placed order. Once the store
    answers again the cancellation is finished: the order and every line cancelled."""
    svc, proxy = proxied
    user, supply, _ = new_cart(svc, "lost update", "unused", 0)
    placed = placed_order(svc, user, supply)

    def state():
        o = svc.db.order.find_one({"_id": placed})
        return o["status"], o["isCancel"], [l["status"] for l in o["products"]]

    status, reply = answer_lost(
        proxy, "update", lambda: svc.post("/order/cancelOrComplete/%s" % placed,
                                          svc.token(str(user)), timeout=60),
        lambda: 3 in state()[2])
    assert status == 200 and reply["errorNo"] == 500, reply
    assert eventually(lambda: state() == (3, -1, [3, 3, 3])), state()
    svc.users.delete_one({"_id": supply})
