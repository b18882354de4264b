"""Orders through HTTP: creation from the cart, the list, the counts, cancel or complete, the
detail, and another customer's orders on every route; the store is seeded and read back
directly. Ran on the test bed's MongoDB-compatible server (mongo-java-server)."""
import concurrent.futures
import datetime
import json

import pytest
from bson import ObjectId

from answers import failed, ok
from service import Service


@pytest.fixture(scope="module")
def svc():
    with Service() as s:
        yield s


def new_supplier(svc, name):
    sid = ObjectId()
    svc.users.insert_one({"_id": sid, "name": name, "avatar": "/a/%s.png" % name,
                          "email": "%s@example.com" % name, "createTime": "2024-01-02 03:04:05",
                          "updateTime": "2024-01-02 03:04:05"})
    return sid


def cart_line(svc, user, supply, name, size=1, color="red"):
    line = {"_id": ObjectId(), "userId": user, "supplyId": supply, "productId": ObjectId(),
            "name": name, "size": size, "color": color, "unit": "piece",
            "cover": "/c/%s.jpg" % name, "createTime": datetime.datetime.now(datetime.timezone.utc)}
    svc.db.shopCart.insert_one(line)
    return line


def as_json(line):
    """A cart line as the front end sends it back."""
    return {k: (str(v) if isinstance(v, ObjectId) else v) for k, v in line.items()
            if k != "createTime"}


def order_req(supply, lines, remark="", address=None):
    return {"products": [as_json(l) for l in lines], "supply": {"_id": str(supply), "name": "x"},
            "address": address, "deliveryMethod": "express", "remark": remark}


def cart_ids(svc, user):
    return {d["_id"] for d in svc.db.shopCart.find({"userId": user})}


def orders_of(svc, user):
    return list(svc.db.order.find({"userId": user}).sort("createTime", 1))


ADDRESS = {"province": "Zhejiang", "city": "Hangzhou", "area": "Xihu", "addr": "1 Lake Rd",
           "contact": "Li", "phone": "13800000000", "defualt": 1}


def test_two_orders_from_three_cart_lines_of_two_suppliers(svc):
    user = ObjectId()
    s1, s2 = new_supplier(svc, "north"), new_supplier(svc, "south")
    a = cart_line(svc, user, s1, "jacket", 40)
    b = cart_line(svc, user, s1, "jacket", 40)  # the same selection twice: two lines
    c = cart_line(svc, user, s2, "lamp")
    kept = cart_line(svc, user, s2, "vase")
    before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)

    body = [order_req(s1, [a, b], "ring first", ADDRESS), order_req(s2, [c])]
    assert ok(svc.post("/order/createBatch", str(user), body)) is True

    orders = orders_of(svc, user)
    assert [o["supplyId"] for o in sorted(orders, key=lambda o: len(o["products"]))] == [s2, s1]
    by_supply = {o["supplyId"]: o for o in orders}
    first, second = by_supply[s1], by_supply[s2]
    for o in orders:
        assert o["status"] == -1 and o["isCancel"] == 1 and o["deliveryMethod"] == "express"
        assert o["createTime"].replace(tzinfo=datetime.timezone.utc) >= before
        assert "updateTime" not in o
    assert first["remark"] == "ring first" and "remark" not in second
    assert first["address"] == ADDRESS and "address" not in second
    line_ids = [l["id"] for o in orders for l in o["products"]]
    assert len(set(line_ids)) == 3 and not set(line_ids) & {a["_id"], b["_id"], c["_id"]}
    assert [{k: v for k, v in l.items() if k != "id"} for l in first["products"]] == [
        {"productId": x["productId"], "supplyId": s1, "name": "jacket", "size": 40,
         "color": "red", "unit": "piece", "cover": "/c/jacket.jpg", "status": -1} for x in (a, b)]
    assert cart_ids(svc, user) == {kept["_id"]}


def test_refused_bodies_write_nothing(svc):
    user = ObjectId()
    s1 = new_supplier(svc, "refused")
    a, b = cart_line(svc, user, s1, "one"), cart_line(svc, user, s1, "two")
    no_supply = order_req(s1, [b])
    del no_supply["supply"]
    cases = [
        ("not json", "参数错误！"),
        ({"products": []}, "参数错误！"),
        ([{"products": "none"}], "参数错误！"),
        ([{"products": [{"_id": "not-an-id"}]}], "参数错误！"),
        ([], "购物车为空"),
        # The first request is fine, the second has no supplier: nothing at all is written.
        ([order_req(s1, [a]), no_supply], "系统异常"),
        ([order_req(s1, [a]), dict(order_req(s1, [b]), supply=None)], "系统异常"),
    ]
    for body, message in cases:
        assert failed(svc.post("/order/createBatch", str(user), body)) == message, body
    assert orders_of(svc, user) == []
    assert cart_ids(svc, user) == {a["_id"], b["_id"]}


def test_failed_insert_keeps_that_order_and_later_ones_in_the_cart(svc):
    """The store refuses the second order (a unique index on its remark); the first order
    stays with its lines out of the cart, the second and third orders' lines stay."""
    user = ObjectId()
    s1, s2, s3 = (new_supplier(svc, n) for n in ("u1", "u2", "u3"))
    a, b, c = cart_line(svc, user, s1, "a"), cart_line(svc, user, s2, "b"), cart_line(svc, user, s3, "c")
    index = svc.db.order.create_index("remark", unique=True, sparse=True)
    try:
        svc.db.order.insert_one({"userId": ObjectId(), "remark": "taken"})
        body = [order_req(s1, [a], "free"), order_req(s2, [b], "taken"), order_req(s3, [c], "later")]
        error = failed(svc.post("/order/createBatch", str(user), body))
        assert "duplicate key" in error, error
    finally:
        svc.db.order.drop_index(index)
    assert [o["supplyId"] for o in orders_of(svc, user)] == [s1]
    assert cart_ids(svc, user) == {b["_id"], c["_id"]}


def test_parallel_creations_of_fifty_customers(svc):
    s1, s2 = new_supplier(svc, "busy1"), new_supplier(svc, "busy2")
    users = [ObjectId() for _ in range(50)]
    carts = {u: [cart_line(svc, u, s1, "p%d" % i) for i in range(2)] + [cart_line(svc, u, s2, "q")]
             for u in users}

    def order(u):
        lines = carts[u]
        return svc.post("/order/createBatch", str(u), [order_req(s1, lines[:2]),
                                                        order_req(s2, lines[2:])], timeout=60)

    with concurrent.futures.ThreadPoolExecutor(50) as pool:
        answers = list(pool.map(order, users))
    assert all(ok(a) is True for a in answers)
    all_line_ids = []
    for u in users:
        orders = orders_of(svc, u)
        assert sorted(len(o["products"]) for o in orders) == [1, 2]
        names = sorted(l["name"] for o in orders for l in o["products"])
        assert names == ["p0", "p1", "q"]
        assert cart_ids(svc, u) == set()
        all_line_ids += [l["id"] for o in orders for l in o["products"]]
    assert len(all_line_ids) == len(set(all_line_ids)) == 150


def seed_order(svc, user, supply, status, line_statuses, created=None):
    order = {"userId": user, "supplyId": supply, "status": status, "isCancel": 1,
             "createTime": created or datetime.datetime.now(datetime.timezone.utc),
             "products": [{"id": ObjectId(), "productId": ObjectId(), "supplyId": supply,
                           "name": "l%d" % i, "status": s} for i, s in enumerate(line_statuses)]}
    if not line_statuses:
        del order["products"]
    return svc.db.order.insert_one(order).inserted_id


def stored_state(svc, oid):
    o = svc.db.order.find_one({"_id": oid})
    return o["status"], o["isCancel"], [l["status"] for l in o.get("products", [])]


def test_cancel_or_complete_follows_the_stored_state(svc):
    user = ObjectId()
    s1 = new_supplier(svc, "transitions")
    refused = "该订单不满足取消或完成操作"
    cases = [
        # order status, line statuses -> the state after, or the refusal
        (-1, [-1, -1], (3, -1, [3, 3])),
        (1, [1, 1, 1], (2, -1, [2, 2, 2])),
        (1, [-1, 1, 1], refused),
        (-1, [1, 1], refused),
        (1, [-1], refused),
        (2, [2], refused),
        (3, [3, 3], refused),
        (-1, [-1, 2], refused),
        (1, [1, 3], refused),
        # Left half-way by a request the store failed: the next request finishes it.
        (-1, [3, -1, 3], (3, -1, [3, 3, 3])),
        (-1, [3, 3], (3, -1, [3, 3])),
        (1, [2, 1], (2, -1, [2, 2])),
        (-1, [], "该订单为空"),
    ]
    for status, lines, expected in cases:
        oid = seed_order(svc, user, s1, status, lines)
        answer = svc.post("/order/cancelOrComplete/%s" % oid, str(user))
        if isinstance(expected, str):
            assert failed(answer) == expected, (status, lines)
            assert stored_state(svc, oid) == (status, 1, lines)
        else:
            assert ok(answer) == {"MatchedCount": 1, "ModifiedCount": 1, "UpsertedCount": 0,
                                  "UpsertedID": None}
            assert stored_state(svc, oid) == expected
            # Cancelled and completed are final.
            assert failed(svc.post("/order/cancelOrComplete/%s" % oid, str(user))) == refused
            assert stored_state(svc, oid) == expected


def test_cancel_refuses_bad_and_unknown_ids(svc):
    user = str(ObjectId())
    for oid, message in [("not-hex", "id非法"), ("5f1a2b3c4d5e6f7a8b9c0d1", "id非法"),
                         ("5f1a2b3c4d5e6f7a8b9c0d1e", "未找到该订单数据"),
                         ("5F1A2B3C4D5E6F7A8B9C0D1E", "未找到该订单数据")]:
        assert failed(svc.post("/order/cancelOrComplete/" + oid, user)) == message, oid


def test_a_created_order_can_be_cancelled_through_http(svc):
    user = ObjectId()
    s1 = new_supplier(svc, "roundtrip")
    line = cart_line(svc, user, s1, "a")
    assert ok(svc.post("/order/createBatch", str(user), [order_req(s1, [line, line])])) is True
    (order,) = orders_of(svc, user)
    assert ok(svc.post("/order/cancelOrComplete/%s" % order["_id"], str(user)))["MatchedCount"] == 1
    assert stored_state(svc, order["_id"]) == (3, -1, [3, 3])


def test_counts_by_status(svc):
    user, other = ObjectId(), ObjectId()
    s1 = new_supplier(svc, "counts")
    assert ok(svc.get("/order/count", str(user))) == {"-1": 0, "1": 0, "2": 0, "3": 0}
    for status, n in [(-1, 3), (1, 1), (3, 2)]:
        for _ in range(n):
            seed_order(svc, user, s1, status, [status])
    seed_order(svc, other, s1, 2, [2])
    status, raw = svc.get("/order/count", str(user), raw=True)
    assert raw == b'{"errorNo":200,"result":{"-1":3,"1":1,"2":0,"3":2},"errorDesc":""}'
    assert ok(svc.get("/order/count", str(other))) == {"-1": 0, "1": 0, "2": 1, "3": 0}


def test_another_customers_order_is_refused_and_unchanged(svc):
    owner, intruder = ObjectId(), ObjectId()
    s1 = new_supplier(svc, "owner")
    oid = seed_order(svc, owner, s1, -1, [-1, -1])
    before = svc.db.order.find_one({"_id": oid})
    assert failed(svc.post("/order/cancelOrComplete/%s" % oid, str(intruder))) == "非法操作"
    assert failed(svc.get("/order/detail/%s" % oid, str(intruder))) == "非法操作"
    query = '{"_id": "%s", "userId": "%s"}' % (oid, owner)
    assert ok(svc.get("/order/list", str(intruder), params={"query": query}))["list"] == []
    assert ok(svc.get("/order/count", str(intruder))) == {"-1": 0, "1": 0, "2": 0, "3": 0}
    # Nor does a creation naming the owner's lines reach the owner's cart or orders.
    line = cart_line(svc, owner, s1, "owned")
    assert ok(svc.post("/order/createBatch", str(intruder), [order_req(s1, [line])])) is True
    assert cart_ids(svc, owner) == {line["_id"]} and len(orders_of(svc, owner)) == 1
    assert svc.db.order.find_one({"_id": oid}) == before


def test_list_newest_first_with_supplier_names(svc):
    user, other = ObjectId(), ObjectId()
    s1, s2 = new_supplier(svc, "listed1"), new_supplier(svc, "listed2")
    gone = ObjectId()  # a supplier the directory no longer holds
    t0 = datetime.datetime(2024, 3, 1, 4, 0, tzinfo=datetime.timezone.utc)
    ids = [seed_order(svc, user, s, st, [st], t0 + datetime.timedelta(hours=h))
           for h, (s, st) in enumerate([(s1, -1), (s2, 3), (gone, 3), (s1, 2)])]
    seed_order(svc, other, s1, 3, [3])

    page = ok(svc.get("/order/list", str(user)))
    assert (page["total"], page["page"], page["size"]) == (4, 1, 10)
    assert [o["_id"] for o in page["list"]] == [str(i) for i in reversed(ids)]
    assert [o["supplyName"] for o in page["list"]] == ["listed1", "", "listed2", "listed1"]
    first = page["list"][-1]
    assert sorted(first) == ["_id", "createTime", "products", "status", "supplyId", "supplyName",
                             "userId"]
    assert first["createTime"] == "2024-03-01T12:00:00+08:00"

    cancelled = ok(svc.get("/order/list", str(user), params={"query": '{"status": 3}'}))
    assert [o["_id"] for o in cancelled["list"]] == [str(ids[2]), str(ids[1])]
    foreign = ok(svc.get("/order/list", str(user),
                         params={"query": '{"userId": "%s", "status": 3}' % other}))
    assert [o["_id"] for o in foreign["list"]] == [str(ids[2]), str(ids[1])]
    second = ok(svc.get("/order/list", str(user), params={"page": 2, "size": 3}))
    assert [o["_id"] for o in second["list"]] == [str(ids[0])] and second["total"] == 4
    assert ok(svc.get("/order/list", str(ObjectId()))) == {"list": [], "total": 0, "page": 1,
                                                           "size": 10}


def test_list_of_an_order_without_supplier_is_a_fault(svc):
    user = ObjectId()
    svc.db.order.insert_one({"userId": user, "status": -1})
    status, body = svc.get("/order/list", str(user))
    assert (status, body["errorNo"], body["errorDesc"]) == (200, 500, "系统异常")
    assert ok(svc.get("/printr")) == ""


def test_detail_is_the_stored_order_with_its_supplier(svc):
    user = ObjectId()
    s1 = new_supplier(svc, "detailed")
    line = cart_line(svc, user, s1, "lamp")
    assert ok(svc.post("/order/createBatch", str(user),
                       [order_req(s1, [line], "at the door", ADDRESS)])) is True
    (stored,) = orders_of(svc, user)
    status, raw = svc.get("/order/detail/%s" % stored["_id"], str(user), raw=True)
    # The order's keys in byte order with "supply" among them; the supplier in its own order.
    assert list(ok((status, json.loads(raw)))) == [
        "_id", "address", "createTime", "deliveryMethod", "isCancel", "products", "remark",
        "status", "supply", "supplyId", "userId"]
    assert ('"supply":{"_id":"%s","name":"detailed","avatar":"/a/detailed.png",'
            '"email":"detailed@example.com","createTime":"2024-01-02 03:04:05",'
            '"updateTime":"2024-01-02 03:04:05"}' % s1) in raw.decode()
    detail = ok(svc.get("/order/detail/%s" % stored["_id"], str(user)))
    assert detail["address"] == ADDRESS and detail["remark"] == "at the door"
    assert detail["createTime"].endswith("+08:00")
    assert [l["id"] for l in detail["products"]] == [str(stored["products"][0]["id"])]

    gone = seed_order(svc, user, ObjectId(), -1, [-1])
    assert ok(svc.get("/order/detail/%s" % gone, str(user)))["supply"] == {
        "_id": "0" * 24, "name": "", "avatar": "", "email": "", "createTime": "",
        "updateTime": ""}


def test_detail_refuses_bad_unknown_and_foreign_ids(svc):
    owner = ObjectId()
    oid = seed_order(svc, owner, new_supplier(svc, "private"), -1, [-1])
    for path, user, message in [
        ("not-hex", owner, "非法id"),
        (str(oid)[:-1], owner, "非法id"),
        (str(ObjectId()), owner, "数据未找到"),
        (str(oid), ObjectId(), "非法操作"),
    ]:
        assert failed(svc.get("/order/detail/" + path, str(user))) == message, path


def test_outsider_bodies_and_ids_change_nothing(svc):
    user = ObjectId()
    s1 = new_supplier(svc, "outsider")
    line = cart_line(svc, user, s1, "kept")
    for body in ['[' * 5000 + ']' * 5000,
                 [dict(order_req(s1, [line]), supply="not a supplier")],
                 [dict(order_req(s1, [line]), products={"$ne": None})],
                 '[{"products": [' + '{"_id": "%s"},' % line["_id"] * 3 + ']}]']:
        assert failed(svc.post("/order/createBatch", str(user), body)) == "参数错误！", body
    status, _ = svc.post("/order/createBatch", str(user), "[" + " " * (9 << 20) + "]", raw=True)
    assert status in (200, 413)
    assert orders_of(svc, user) == [] and cart_ids(svc, user) == {line["_id"]}

    oid = seed_order(svc, user, s1, -1, [-1])
    for path in ['{"$ne":1}', "%00" * 12, str(oid) + "0"]:
        assert failed(svc.post("/order/cancelOrComplete/" + path, str(user))) == "id非法", path
        assert failed(svc.get("/order/detail/" + path, str(user))) == "非法id", path
    assert svc.get("/order/detail/..%2F..%2F" + str(oid), str(user), raw=True)[0] == 404
    assert stored_state(svc, oid) == (-1, 1, [-1])
    query = '{"$or": [{"userId": {"$exists": true}}], "status": {"$ne": 0}}'
    assert ok(svc.get("/order/list", str(user), params={"query": query}))["total"] == 1
    for route in ("/order/list", "/order/count", "/order/detail/%s" % oid):
        status, body = svc.get(route)
        assert body["errorNo"] == 401, route
    assert svc.proc.poll() is None
