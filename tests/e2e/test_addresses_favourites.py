"""Addresses and favourites through HTTP: the default-address rule through create and update,
the required fields, one favourite per product per customer, the enriched favourites list, and
another customer's documents on every route; seeded and read back directly. Ran on the test
bed's MongoDB-compatible server (mongo-java-server)."""
import datetime

import pytest
from bson import ObjectId

from answers import failed, ok
from service import Service


@pytest.fixture(scope="module")
def svc():
    with Service() as s:
        yield s


def address(n, **fields):
    body = {"province": "Zhejiang", "city": "Hangzhou", "area": "Xihu", "addr": "%d Lake Rd" % n,
            "contact": "Li", "phone": "1380000000%d" % n}
    body.update(fields)
    return body


def defaults(svc, user):
    return {str(a["_id"]): a["defualt"] for a in svc.db.address.find({"userId": user})}


def test_first_address_is_the_default_whatever_the_body_says(svc):
    user, other = ObjectId(), ObjectId()
    first = ok(svc.post("/address/create", str(user), address(1, defualt=-1)))
    second = ok(svc.post("/address/create", str(user), address(2, defualt=1)))
    third = ok(svc.post("/address/create", str(user), address(3)))
    assert defaults(svc, user) == {first: 1, second: -1, third: -1}
    theirs = ok(svc.post("/address/create", str(other), address(4, defualt=-1)))
    assert defaults(svc, other) == {theirs: 1}
    stored = svc.db.address.find_one({"_id": ObjectId(first)})
    assert stored["userId"] == user and stored["addr"] == "1 Lake Rd"
    assert abs(stored["createTime"].replace(tzinfo=datetime.timezone.utc)
               - datetime.datetime.now(datetime.timezone.utc)) < datetime.timedelta(minutes=1)


def test_address_needs_addr_then_contact(svc):
    user = ObjectId()
    for body, message in [
        ({}, "地址不能为空"),
        ({"contact": "Li"}, "地址不能为空"),
        ("not json", "地址不能为空"),
        ({"addr": "1 Lake Rd"}, "联系人不能为空"),
        ({"addr": "1 Lake Rd", "contact": ""}, "联系人不能为空"),
        # A field of the wrong type does not refuse the body; the required ones still decide.
        ({"addr": "1 Lake Rd", "phone": 5}, "联系人不能为空"),
    ]:
        assert failed(svc.post("/address/create", str(user), body)) == message, body
    assert defaults(svc, user) == {}


def test_update_keeps_one_default(svc):
    user, other = ObjectId(), ObjectId()
    a = ok(svc.post("/address/create", str(user), address(1)))
    b = ok(svc.post("/address/create", str(user), address(2)))
    theirs = ok(svc.post("/address/create", str(other), address(3)))

    result = ok(svc.post("/address/update", str(user), {"_id": b, "defualt": 1, "city": "Ningbo"}))
    assert result["MatchedCount"] == 1
    assert defaults(svc, user) == {a: -1, b: 1}
    assert svc.db.address.find_one({"_id": ObjectId(b)})["city"] == "Ningbo"
    # Made the default again, it stays the only one.
    ok(svc.post("/address/update", str(user), {"_id": b, "defualt": 1}))
    assert defaults(svc, user) == {a: -1, b: 1}
    # Another customer's address is not found, and the caller's default is left as it was.
    assert failed(svc.post("/address/update", str(user), {"_id": theirs, "defualt": 1})) == \
        "文件不存在!"
    assert defaults(svc, user) == {a: -1, b: 1} and defaults(svc, other) == {theirs: 1}
    # Setting the default to -1 leaves the customer without one.
    ok(svc.post("/address/update", str(user), {"_id": b, "defualt": -1}))
    assert defaults(svc, user) == {a: -1, b: -1}
    assert failed(svc.post("/address/update", str(user), {"defualt": 1})) == "ID不能为空"


def test_address_list_detail_and_delete_are_the_callers_own(svc):
    user, other = ObjectId(), ObjectId()
    mine = ok(svc.post("/address/create", str(user), address(1)))
    theirs = ok(svc.post("/address/create", str(other), address(2)))
    keys = ["_id", "addr", "area", "city", "contact", "createTime", "defualt", "phone", "province"]

    page = ok(svc.get("/address/list", str(user),
                      params={"query": '{"userId": "%s"}' % other}))
    assert page["total"] == 1 and [a["_id"] for a in page["list"]] == [mine]
    assert sorted(page["list"][0]) == keys and page["list"][0]["createTime"].endswith("+08:00")
    detail = ok(svc.get("/address/detail/%s" % mine, str(user)))
    assert sorted(detail) == keys and detail["defualt"] == 1
    for path in (theirs, "not-hex"):
        assert failed(svc.get("/address/detail/%s" % path, str(user))) == "没有查询到数据"

    assert ok(svc.post("/address/delete/%s" % theirs, str(user))) == {"DeletedCount": 0}
    assert defaults(svc, other) == {theirs: 1}
    assert ok(svc.post("/address/delete/%s" % mine, str(user))) == {"DeletedCount": 1}
    assert defaults(svc, user) == {}


def new_product(svc, supply, name):
    return svc.db.product.insert_one({"supplyId": supply, "name": name, "unit": "piece",
                                      "cover": "/c/%s.jpg" % name, "price": 9.5,
                                      "status": 1}).inserted_id


def new_supplier(svc, name):
    return svc.users.insert_one({"name": name, "avatar": "/a/%s.png" % name,
                                 "email": "%s@example.com" % name,
                                 "createTime": "2024-01-02 03:04:05"}).inserted_id


def favourite(product, supply):
    return {"productId": str(product), "supplyId": str(supply)}


def test_a_product_is_collected_once_per_customer(svc):
    user, other = ObjectId(), ObjectId()
    s1 = new_supplier(svc, "fav")
    p1 = new_product(svc, s1, "vase")
    first = ok(svc.post("/collect/create", str(user), favourite(p1, s1)))
    assert failed(svc.post("/collect/create", str(user), favourite(p1, s1))) == "该物品已被收藏"
    assert ok(svc.post("/collect/create", str(other), favourite(p1, s1)))
    assert svc.db.collect.count_documents({"userId": user}) == 1

    assert ok(svc.post("/collect/delete/%s" % first, str(other))) == {"DeletedCount": 0}
    assert ok(svc.post("/collect/delete/%s" % first, str(user))) == {"DeletedCount": 1}
    again = ok(svc.post("/collect/create", str(user), favourite(p1, s1)))
    stored = svc.db.collect.find_one({"_id": ObjectId(again)})
    assert (stored["userId"], stored["productId"], stored["supplyId"]) == (user, p1, s1)
    assert "createTime" in stored


def test_favourite_bodies_that_are_refused(svc):
    user = ObjectId()
    s1 = new_supplier(svc, "refusals")
    p1 = new_product(svc, s1, "cup")
    for body in ["not json", {"productId": "not-hex", "supplyId": str(s1)},
                 {"productId": str(p1)}, {"supplyId": str(s1)}, {}]:
        assert failed(svc.post("/collect/create", str(user), body)) == "参数错误", body
    assert svc.db.collect.count_documents({"userId": user}) == 0


def test_favourites_list_shows_products_and_suppliers(svc):
    user, other = ObjectId(), ObjectId()
    s1 = new_supplier(svc, "shown")
    p1, p2 = new_product(svc, s1, "lamp"), new_product(svc, s1, "rug")
    gone_product, gone_supplier = ObjectId(), ObjectId()
    ok(svc.post("/collect/create", str(user), favourite(p1, s1)))
    ok(svc.post("/collect/create", str(user), favourite(gone_product, gone_supplier)))
    ok(svc.post("/collect/create", str(other), favourite(p2, s1)))

    page = ok(svc.get("/collect/list", str(user), params={"query": '{"userId": "%s"}' % other}))
    assert page["total"] == 2
    by_product = {f["productId"]: f for f in page["list"]}
    shown = by_product[str(p1)]
    assert {k: shown[k] for k in ("productName", "productUnit", "productCover", "supplyName",
                                  "supplyAvatar", "supplyEmail")} == {
        "productName": "lamp", "productUnit": "piece", "productCover": "/c/lamp.jpg",
        "supplyName": "shown", "supplyAvatar": "/a/shown.png", "supplyEmail": "shown@example.com"}
    assert shown["userId"] == str(user) and shown["createTime"].endswith("+08:00")
    missing = by_product[str(gone_product)]
    assert [missing[k] for k in ("productName", "productUnit", "productCover", "supplyName",
                                 "supplyAvatar", "supplyEmail")] == [""] * 6


def test_a_stored_favourite_without_supplier_fails_the_list_alone(svc):
    user = ObjectId()
    svc.db.collect.insert_one({"userId": user, "productId": ObjectId()})
    status, body = svc.get("/collect/list", str(user))
    assert (status, body["errorNo"], body["errorDesc"]) == (200, 500, "系统异常")
    assert ok(svc.get("/collect/list", str(ObjectId())))["list"] == []


def test_favourites_have_no_update_or_detail(svc):
    user = str(ObjectId())
    assert svc.post("/collect/update", user, {"_id": str(ObjectId())}, raw=True) == \
        (404, b"404 page not found")
    assert svc.get("/collect/detail/%s" % ObjectId(), user, raw=True) == \
        (404, b"404 page not found")
