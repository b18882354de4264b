"""The shopping cart through HTTP on a running zarn (zone Asia/Shanghai) and the test bed's
MongoDB-compatible server (mongo-java-server, not MongoDB), seeded and read back with pymongo:
the generic create, update, list and delete routes with the cart's options, the batch delete,
the list grouped by supplier, one customer's lines kept from another, and faults of the stored
data answered without harm to the next request."""
import datetime
import json
import os
import socket
import subprocess
import time

import pytest
from bson import ObjectId
from bson.int64 import Int64

from answers import ok, refused
from service import Service
from stack import SOURCE_DIR, free_port

ZERO = "0" * 24
ALICE = "64b7f0c2a1b2c3d4e5f60a01"
BOB = "64b7f0c2a1b2c3d4e5f60b02"


@pytest.fixture(scope="module")
def svc():
    with Service() as s:
        s.alice = s.token(ALICE)
        s.bob = s.token(BOB)
        yield s


@pytest.fixture()
def suppliers(svc):
    """Two suppliers of the directory, removed again afterwards (the directory is shared by
    every test module)."""
    made = []
    for name in ("Lumen", "Ferro"):
        made.append(svc.users.insert_one({
            "name": name, "avatar": name.lower() + ".png", "email": name.lower() + "@x.cn",
            "createTime": "2024-01-02 03:04:05", "updateTime": "2024-02-03 04:05:06",
            "password": "never shown"}).inserted_id)
    yield [str(i) for i in made]
    svc.users.delete_many({"_id": {"$in": made}})


@pytest.fixture(autouse=True)
def empty_cart(svc):
    svc.db.shopCart.delete_many({})


def seed(svc, user, supplier, **fields):
    line = {"userId": ObjectId(user), "productId": ObjectId(), "name": "lamp", "size": 38,
            "color": "red", "unit": "pcs", "cover": "c.png",
            "createTime": datetime.datetime(2024, 5, 1, 8, 30)}
    if supplier is not None:
        line["supplyId"] = ObjectId(supplier) if len(supplier) == 24 else supplier
    line.update(fields)
    return str(svc.db.shopCart.insert_one(line).inserted_id)


def stored(svc, line_id):
    return svc.db.shopCart.find_one({"_id": ObjectId(line_id)})


def listed(svc, user, **params):
    return ok(svc.get("/shopCart/list", user=user, params=params or None))


# -- create -------------------------------------------------------------------------------------

def test_create_stores_the_callers_line_made_now(svc, suppliers):
    before = datetime.datetime.utcnow() - datetime.timedelta(seconds=1)
    body = {"userId": BOB, "createTime": "2001-01-01T00:00:00Z", "supplyId": suppliers[0],
            "productId": str(ObjectId()), "name": "lamp", "size": 38, "color": "red"}
    first = ok(svc.post("/shopCart/create", user=svc.alice, body=body))
    second = ok(svc.post("/shopCart/create", user=svc.alice, body=body))
    assert first != second and len(first) == 24
    for line_id in (first, second):
        line = stored(svc, line_id)
        assert line["userId"] == ObjectId(ALICE)
        assert before <= line["createTime"] <= datetime.datetime.utcnow() + datetime.timedelta(seconds=1)
        assert line["size"] == 38 and line["name"] == "lamp"
        assert "updateTime" not in line and "unit" not in line  # empty fields are not stored


@pytest.mark.parametrize("body", ["not json", '{"size":"big"}', '{"supplyId":"short"}',
                                  '{"createTime":"yesterday"}', "[1,2]",
                                  # without its supplier a line would fail every later list
                                  '{"name":"lamp"}', '{"supplyId":null,"name":"lamp"}',
                                  '{"supplyId":"000000000000000000000000"}'])
def test_create_refuses_a_body_that_is_not_a_cart_line(svc, body):
    refused(svc.post("/shopCart/create", user=svc.alice, body=body), "参数错误")
    assert svc.db.shopCart.count_documents({}) == 0


# -- update -------------------------------------------------------------------------------------

def test_update_changes_the_callers_line_but_never_its_owner(svc, suppliers):
    mine = seed(svc, ALICE, suppliers[0])
    result = ok(svc.post("/shopCart/update", user=svc.alice,
                         body={"_id": mine, "color": "blue", "userId": BOB, "size": 40}))
    assert result == {"MatchedCount": 1, "ModifiedCount": 1, "UpsertedCount": 0,
                      "UpsertedID": None}
    line = stored(svc, mine)
    assert line["userId"] == ObjectId(ALICE)
    assert (line["color"], line["size"], line["name"]) == ("blue", 40, "lamp")
    assert abs(line["updateTime"] - datetime.datetime.utcnow()) < datetime.timedelta(seconds=5)
    assert mine + "\n" in svc.output()


def test_update_refusals_change_nothing(svc, suppliers):
    theirs = seed(svc, BOB, suppliers[0])
    before = stored(svc, theirs)
    cases = [
        ('{"_id":', "参数解析错误"),
        ('{"_id":"%s","size":"big"}' % theirs, "参数解析错误"),
        ('{"color":"blue"}', "ID不能为空"),
        ('{"_id":"","color":"blue"}', "ID不能为空"),
        ('{"_id":"%s","color":"stolen","userId":"%s"}' % (theirs, ALICE), "文件不存在!"),
        ('{"_id":"%s","color":"blue"}' % ObjectId(), "文件不存在!"),
    ]
    for body, desc in cases:
        refused(svc.post("/shopCart/update", user=svc.alice, body=body), desc)
    assert stored(svc, theirs) == before  # no updateTime either: the update callback never ran


# -- list ---------------------------------------------------------------------------------------

def test_list_of_an_empty_cart(svc):
    assert listed(svc, svc.alice) == {"list": [], "total": 0, "page": 1, "size": 10}


def test_list_adds_the_suppliers_and_shows_only_the_callers_lines(svc, suppliers):
    mine = seed(svc, ALICE, suppliers[0])
    unknown = str(ObjectId())
    orphan = seed(svc, ALICE, unknown, name="bolt")
    seed(svc, BOB, suppliers[1])
    page = listed(svc, svc.alice, query=json.dumps({"userId": BOB}))
    assert page["total"] == 2 and page["page"] == 1 and page["size"] == 10
    by_id = {line["_id"]: line for line in page["list"]}
    assert set(by_id) == {mine, orphan}
    line = by_id[mine]
    assert sorted(line) == sorted(["_id", "userId", "productId", "name", "size", "color", "unit",
                                   "cover", "createTime", "supplyId", "supplyName",
                                   "supplyAvatar", "supplyEmail"])
    assert (line["supplyName"], line["supplyAvatar"], line["supplyEmail"]) == (
        "Lumen", "lumen.png", "lumen@x.cn")
    assert line["userId"] == ALICE and line["supplyId"] == suppliers[0]
    # A document read as a map shows its date-times in the server's zone.
    assert line["createTime"] == "2024-05-01T16:30:00+08:00"
    assert (by_id[orphan]["supplyName"], by_id[orphan]["supplyAvatar"],
            by_id[orphan]["supplyEmail"]) == ("", "", "")


def test_list_paging_and_the_condition_reader(svc, suppliers):
    for size in (38, 40, 42):
        seed(svc, ALICE, suppliers[0], size=size, name="lamp" if size < 42 else "bolt")
    seed(svc, ALICE, suppliers[0], size=Int64(44))
    plain = listed(svc, svc.alice)
    assert plain["total"] == 4

    same_as_plain = ["[1,2]", "null", "{broken", '"text"', "{}",
                     json.dumps({"$where": "1", "name": {"$ne": "x"}, "size": [38]})]
    for query in same_as_plain:
        assert listed(svc, svc.alice, query=query)["total"] == 4, query
    # Numbers come as doubles, and find stored int32 and int64 alike.
    assert listed(svc, svc.alice, query='{"size":40}')["total"] == 1
    assert listed(svc, svc.alice, query='{"size":44}')["total"] == 1
    assert listed(svc, svc.alice, query='{"name":"bolt","$or":[]}')["total"] == 1
    # An empty text is no condition at all.
    assert listed(svc, svc.alice, query='{"name":""}')["total"] == 4

    second = listed(svc, svc.alice, page="2", size="3")
    assert (len(second["list"]), second["total"], second["page"], second["size"]) == (1, 4, 2, 3)
    everything = listed(svc, svc.alice, size="-5")
    assert (len(everything["list"]), everything["size"]) == (4, -5)
    # page=abc reads as page 0, whose skip of -10 MongoDB refuses.
    status, body = svc.get("/shopCart/list", user=svc.alice, params={"page": "abc"})
    assert body["errorNo"] == 500 and "skip" in body["errorDesc"] and body["result"] is None


# -- delete and batch delete --------------------------------------------------------------------

def test_delete_takes_only_the_callers_line(svc, suppliers):
    mine = seed(svc, ALICE, suppliers[0])
    theirs = seed(svc, BOB, suppliers[0])
    assert ok(svc.post("/shopCart/delete/" + theirs, user=svc.alice)) == {"DeletedCount": 0}
    assert ok(svc.post("/shopCart/delete/not-an-id", user=svc.alice)) == {"DeletedCount": 0}
    assert ok(svc.post("/shopCart/delete/" + mine, user=svc.alice)) == {"DeletedCount": 1}
    assert stored(svc, theirs) is not None and stored(svc, mine) is None
    # There is no detail route and no DELETE method.
    assert svc.get("/shopCart/detail/" + theirs, user=svc.alice, raw=True)[0] == 404
    assert svc.call("DELETE", "/shopCart/delete/" + theirs, user=svc.alice, raw=True)[0] == 404


def test_batch_delete(svc, suppliers):
    mine = [seed(svc, ALICE, suppliers[0]) for _ in range(3)]
    theirs = seed(svc, BOB, suppliers[0])
    assert ok(svc.post("/shopCart/deleteBatch", user=svc.alice,
                       body={"ids": ["nonsense", mine[0], theirs, mine[1].upper(), ""]})) is True
    left = {str(d["_id"]) for d in svc.db.shopCart.find()}
    assert left == {mine[2], theirs}
    for body in ({}, {"ids": []}, {"ids": None}):
        assert ok(svc.post("/shopCart/deleteBatch", user=svc.alice, body=body)) is True
    assert svc.db.shopCart.count_documents({}) == 2


def test_batch_delete_refuses_a_body_it_cannot_read(svc, suppliers):
    mine = seed(svc, ALICE, suppliers[0])
    for body in ('{"ids":"%s"}' % mine, '{"ids":["%s",7]}' % mine, "not json"):
        refused(svc.post("/shopCart/deleteBatch", user=svc.alice, body=body), "参数错误")
    assert stored(svc, mine) is not None
    # The request as far as it was read.
    assert "{[%s ]}\n" % mine in svc.output()


def test_batch_delete_prints_the_clients_texts_escaped(svc, suppliers):
    mine = seed(svc, ALICE, suppliers[0])
    # A text holding a line break, one holding the same characters as an escape, one holding a
    # line break only some readers (this one) take for one, and an item that is no text, so
    # that the request is printed.
    body = json.dumps({"ids": [mine + "\n[HTTP] forged", "\\n[HTTP] \x1b[2J",
                               "\u2028[HTTP] forged", 7]})
    refused(svc.post("/shopCart/deleteBatch", user=svc.alice, body=body), "参数错误")
    lines = svc.output().splitlines()
    assert ("{[%s\\n[HTTP] forged \\\\n[HTTP] \\x1b[2J \\u2028[HTTP] forged ]}" % mine
            in lines)
    assert not [line for line in lines if line.startswith("[HTTP] forged")]
    assert stored(svc, mine) is not None


# -- grouped list -------------------------------------------------------------------------------

def test_grouped_list(svc, suppliers):
    assert ok(svc.get("/shopCart/groupList", user=svc.alice)) == []
    lumen = [seed(svc, ALICE, suppliers[0]), seed(svc, ALICE, suppliers[0])]
    ferro = seed(svc, ALICE, suppliers[1], name="bolt")
    unknown = str(ObjectId())
    lost = seed(svc, ALICE, unknown)
    seed(svc, BOB, suppliers[0])

    status, raw = svc.get("/shopCart/groupList", user=svc.alice, raw=True)
    groups = json.loads(raw)["result"]
    assert len(groups) == 3
    for group in groups:
        assert list(group) == ["products", "supply"]
        assert list(group["supply"]) == ["_id", "name", "avatar", "email", "createTime",
                                         "updateTime"]
    by_supplier = {g["supply"]["_id"]: g for g in groups}
    assert set(by_supplier) == {suppliers[0], suppliers[1], ZERO}
    assert by_supplier[suppliers[0]]["supply"] == {
        "_id": suppliers[0], "name": "Lumen", "avatar": "lumen.png", "email": "lumen@x.cn",
        "createTime": "2024-01-02 03:04:05", "updateTime": "2024-02-03 04:05:06"}
    assert by_supplier[ZERO]["supply"] == {"_id": ZERO, "name": "", "avatar": "", "email": "",
                                           "createTime": "", "updateTime": ""}
    assert sorted(p["_id"] for p in by_supplier[suppliers[0]]["products"]) == sorted(lumen)
    assert [p["_id"] for p in by_supplier[suppliers[1]]["products"]] == [ferro]
    assert [p["_id"] for p in by_supplier[ZERO]["products"]] == [lost]
    whole = by_supplier[suppliers[1]]["products"][0]
    assert whole["userId"] == ALICE and whole["supplyId"] == suppliers[1]
    assert whole["createTime"] == "2024-05-01T16:30:00+08:00" and whole["name"] == "bolt"
    assert b"password" not in raw


# -- faults of the stored data, and outsiders ---------------------------------------------------

@pytest.mark.parametrize("route", ["/shopCart/list", "/shopCart/groupList"])
@pytest.mark.parametrize("supply", [None, "a text", 42])
def test_a_line_without_a_supplier_identifier_is_an_unexpected_failure(svc, suppliers, route,
                                                                       supply):
    seed(svc, ALICE, suppliers[0])
    if supply is None:
        seed(svc, ALICE, None)
    else:
        svc.db.shopCart.insert_one({"userId": ObjectId(ALICE), "supplyId": supply})
    status, body = svc.get(route, user=svc.alice)
    assert (status, body) == (200, {"errorNo": 500, "result": {}, "errorDesc": "系统异常"})
    # The next request is served as usual.
    assert ok(svc.get(route, user=svc.bob)) in ([], {"list": [], "total": 0, "page": 1,
                                                      "size": 10})
    assert "recover success." in svc.output()


@pytest.mark.parametrize("method,path", [
    ("POST", "/shopCart/create"), ("POST", "/shopCart/update"), ("GET", "/shopCart/list"),
    ("POST", "/shopCart/delete/" + ZERO), ("POST", "/shopCart/deleteBatch"),
    ("GET", "/shopCart/groupList")])
def test_every_cart_route_needs_a_token(svc, method, path):
    status, body = svc.call(method, path, body={} if method == "POST" else None)
    assert status == 200 and body["errorNo"] == 401, body


def test_oversized_and_deep_bodies_fail_cleanly(svc, suppliers):
    big = json.dumps({"name": "x" * (2 << 20), "supplyId": suppliers[0]})
    status, _ = svc.post("/shopCart/create", user=svc.alice, body=big, raw=True)
    assert status in (200, 413)
    deep = '{"ids":' + "[" * 5000 + "]" * 5000 + "}"
    refused(svc.post("/shopCart/deleteBatch", user=svc.alice, body=deep), "参数错误")
    status, body = svc.post("/shopCart/update", user=svc.alice, body='{"_id":' * 3000)
    assert body["errorDesc"] == "参数解析错误"
    assert svc.db.shopCart.count_documents({}) <= 1
    assert len(ok(svc.get("/shopCart/groupList", user=svc.alice))) <= 1


# -- the store stopped mid-request --------------------------------------------------------------

def _start_store(port):
    m = os.path.join(SOURCE_DIR, ".deps", "mongo-server")
    proc = subprocess.Popen(["java", "-Xss1m", "-XX:+UseSerialGC", "-cp",
                             "%s/classes:%s/lib/*" % (m, m), "MongoLauncher", "127.0.0.1",
                             str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc
        except OSError:
            time.sleep(0.2)
    proc.kill()
    raise AssertionError("the private store did not start")


def test_a_stopped_store_fails_requests_and_the_service_recovers(suppliers):
    port = free_port()
    store = _start_store(port)
    uri = "mongodb://127.0.0.1:%d/cart?connectTimeoutMS=1000&serverSelectionTimeoutMS=1500" % port
    try:
        with Service(extra_env={"MONGO": uri}) as s:
            alice = s.token(ALICE)
            made = ok(s.post("/shopCart/create", user=alice,
                             body={"supplyId": suppliers[0], "name": "lamp"}))
            store.kill()
            store.wait()
            for method, path, body in [("POST", "/shopCart/create", {"supplyId": suppliers[0], "name": "x"}),
                                       ("GET", "/shopCart/list", None),
                                       ("GET", "/shopCart/groupList", None),
                                       ("POST", "/shopCart/update", {"_id": made, "name": "y"}),
                                       ("POST", "/shopCart/deleteBatch", {"ids": [made]})]:
                status, answer = s.call(method, path, user=alice, body=body, timeout=30)
                assert status == 200 and answer["errorNo"] in (200, 500), answer
                if path in ("/shopCart/create", "/shopCart/list", "/shopCart/groupList"):
                    assert answer["errorNo"] == 500 and answer["errorDesc"], answer
            assert s.proc.poll() is None
            store = _start_store(port)
            # A fresh in-memory store: the service serves again without a restart.
            assert ok(s.get("/shopCart/groupList", user=alice, timeout=30)) == []
            assert len(ok(s.post("/shopCart/create", user=alice, body={"supplyId": suppliers[0], "name": "z"}))) == 24
    finally:
        store.kill()
        store.wait()
