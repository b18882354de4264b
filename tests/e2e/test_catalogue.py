"""The catalogue through HTTP on a running zarn (zone Asia/Shanghai): the supplier list,
product creation, the product list month by month with favourite marks, and the two detail
routes. The store is seeded and read back directly."""
import datetime
import json
import os
import uuid
from zoneinfo import ZoneInfo

import pytest
from bson import ObjectId

from answers import ok, refused
from service import ZONE, Service

LOCAL = ZoneInfo(ZONE)
UTC = datetime.timezone.utc
ZERO_ID = "0" * 24
ZERO_TIME = "0001-01-01T00:00:00Z"


@pytest.fixture(scope="module")
def svc():
    with Service() as s:
        yield s


def local(*args):
    """An instant given on the server's clock (Asia/Shanghai)."""
    return datetime.datetime(*args, tzinfo=LOCAL)


def faulted(answer):
    status, body = answer
    assert status == 200, body
    assert body["errorNo"] == 500 and body["errorDesc"] == "系统异常", body


def customer():
    return str(ObjectId())


# ---- supplier list ------------------------------------------------------------------------


class TestSupplyList:
    @pytest.fixture()
    def suppliers(self, svc):
        """Three suppliers sharing a name of their own (the directory is shared by every test
        service on the test bed), created a day apart."""
        name = "supplier-" + uuid.uuid4().hex
        docs = [{"_id": ObjectId(), "name": name, "avatar": "/a/%d.png" % i,
                 "email": "%d-%s@example.com" % (i, name), "phone": "1380000000%d" % i,
                 "createTime": "2023-01-0%d 10:00:00" % (i + 1),
                 "updateTime": "2023-01-0%d 10:00:00" % (i + 1)} for i in range(3)]
        svc.users.insert_many(docs)
        yield name, docs
        svc.users.delete_many({"name": name})

    def list(self, svc, query=None, **params):
        if query is not None:
            params["query"] = query if isinstance(query, str) else json.dumps(query)
        return ok(svc.get("/supply/list", params=params))

    def test_newest_first_with_summary_keys_only(self, svc, suppliers):
        name, docs = suppliers
        page = self.list(svc, {"name": name})
        assert page["total"] == 3 and page["page"] == 1 and page["size"] == 10
        assert page["list"] == [{"_id": str(d["_id"]), "name": d["name"], "avatar": d["avatar"],
                                 "email": d["email"]} for d in reversed(docs)]

    def test_paging(self, svc, suppliers):
        name, docs = suppliers
        page = self.list(svc, {"name": name}, page=2, size=2)
        assert page["total"] == 3 and page["page"] == 2 and page["size"] == 2
        assert [s["_id"] for s in page["list"]] == [str(docs[0]["_id"])]

    @pytest.mark.parametrize("extra, count", [
        ({"email": None}, 1),             # filled in below: one supplier's e-mail narrows
        ({"avatar": "/a/1.png"}, 1),
        ({"phone": "13800000001"}, 3),   # not a summary key: ignored
        ({"createTime": "nothing"}, 3),
        ({"_id": "0" * 24}, 3),
        ({"$where": "1"}, 3),
        ({"email": {"$ne": ""}}, 3),     # an operator is not an equality: dropped by the reader
    ])
    def test_only_summary_keys_narrow(self, svc, suppliers, extra, count):
        name, docs = suppliers
        if extra == {"email": None}:
            extra = {"email": docs[1]["email"]}
        page = self.list(svc, dict({"name": name}, **extra))
        assert page["total"] == count and len(page["list"]) == count

    @pytest.mark.parametrize("query", ["[1,2]", "null", "{broken", '"text"'])
    def test_query_that_is_not_an_object_lists_everyone(self, svc, suppliers, query):
        # Other tests add suppliers to the shared directory and take them away at the same time.
        before = svc.users.count_documents({})
        page = self.list(svc, query)
        after = svc.users.count_documents({})
        assert min(before, after) <= page["total"] <= max(before, after)


# ---- product creation ---------------------------------------------------------------------


class TestProductCreate:
    def create(self, svc, body, user=None):
        return svc.post("/product/create", user=user or customer(), body=body)

    def test_stored_as_sent_with_creation_time_and_unlisted_status(self, svc):
        supply = ObjectId()
        before = datetime.datetime.now(UTC).replace(microsecond=0)
        new_id = ok(self.create(svc, {
            "_id": "", "supplyId": str(supply), "name": "Lamp", "price": 12.5,
            "color": ["red"], "size": [40, 42], "onsaleTimeTime": "2022-05-10T09:00:00+08:00",
            "createTime": "2000-01-01T00:00:00Z", "unknown": 1}))
        stored = svc.db.product.find_one({"_id": ObjectId(new_id)})
        created = stored.pop("createTime").replace(tzinfo=UTC)
        assert before <= created <= datetime.datetime.now(UTC)
        assert stored == {"_id": ObjectId(new_id), "supplyId": supply, "name": "Lamp",
                          "price": 12.5, "color": ["red"], "size": [40, 42], "status": -1,
                          "onsaleTime": datetime.datetime(2022, 5, 10, 1, 0)}

    def test_client_identifier_and_status_are_kept(self, svc):
        chosen = ObjectId()
        assert ok(self.create(svc, {"_id": str(chosen), "supplyId": str(ObjectId()),
                                    "name": "Vase", "status": 1})) == str(chosen)
        assert svc.db.product.find_one({"_id": chosen})["status"] == 1
        # The same identifier again: the store's refusal is the answer.
        status, body = self.create(svc, {"_id": str(chosen), "supplyId": str(ObjectId()),
                                         "name": "Vase"})
        assert status == 200 and body["errorNo"] == 500 and body["errorDesc"], body
        assert svc.db.product.count_documents({"_id": chosen}) == 1

    @pytest.mark.parametrize("body, desc", [
        ({"name": "Lamp"}, "供应链id不能为空"),
        ({"supplyId": "", "name": "Lamp"}, "供应链id不能为空"),
        ({"supplyId": None, "name": "Lamp"}, "供应链id不能为空"),
        ({"supplyId": str(ObjectId())}, "产品名不能为空"),
        ({"supplyId": str(ObjectId()), "name": ""}, "产品名不能为空"),
        ({"supplyId": "not-an-id", "name": "Lamp"}, "参数错误！"),
        ({"supplyId": str(ObjectId()), "name": "Lamp", "price": "cheap"}, "参数错误！"),
        ({"supplyId": str(ObjectId()), "name": "Lamp", "size": [1.5]}, "参数错误！"),
        ({"supplyId": str(ObjectId()), "name": "Lamp", "onsaleTimeTime": "2022-05-10"},
         "参数错误！"),
        ("{not json", "参数错误！"),
        ("", "参数错误！"),
        ([{"name": "Lamp"}], "参数错误！"),
    ])
    def test_refused_and_nothing_stored(self, svc, body, desc):
        before = svc.db.product.count_documents({})
        refused(self.create(svc, body), desc)
        assert svc.db.product.count_documents({}) == before

    def test_needs_a_token(self, svc):
        status, body = svc.post("/product/create", body={"supplyId": str(ObjectId()), "name": "x"})
        assert body["errorNo"] == 401, body


# ---- product list -------------------------------------------------------------------------


def product(supply, onsale, status=1, **fields):
    doc = {"_id": ObjectId(), "supplyId": supply, "name": "p", "status": status}
    if onsale is not None:
        doc["onsaleTime"] = onsale
    doc.update(fields)
    return doc


class TestProductList:
    def list(self, svc, user, query, **params):
        params["query"] = query if isinstance(query, str) else json.dumps(query)
        return svc.get("/product/list", user=user, params=params)

    def names(self, svc, user, query, **params):
        return [p["name"] for p in ok(self.list(svc, user, query, **params))["list"]]

    @pytest.fixture()
    def may(self, svc):
        """A supplier's products around the end of May 2022 on the Shanghai clock, which is
        2022-05-31T16:00:00Z: a bound taken in UTC would admit "june-early"."""
        supply = ObjectId()
        docs = [
            product(supply, local(2022, 4, 2, 9), name="april"),
            product(supply, local(2022, 5, 31, 23, 59, 59), name="may-last"),
            product(supply, local(2022, 6, 1), name="june-first-instant"),
            product(supply, local(2022, 6, 1, 0, 0, 1), name="june-early"),
            product(supply, local(2022, 6, 15), name="june"),
            product(supply, local(2022, 5, 3), status=-1, name="unlisted"),
            product(supply, local(2022, 5, 4), status=None, name="no-status"),
            product(supply, None, name="no-onsale"),
            product(ObjectId(), local(2022, 5, 5), name="other-supplier"),
        ]
        for d in docs:
            if d["status"] is None:
                del d["status"]
        svc.db.product.insert_many(docs)
        return supply, {d["name"]: d for d in docs}

    @pytest.mark.parametrize("select", ["2022.05", "2022-05"])
    def test_month_bound_is_the_next_local_month_start(self, svc, may, select):
        supply, _ = may
        assert self.names(svc, customer(), {"supplyId": str(supply), "selectTime": select}) == [
            "june-first-instant", "may-last", "april"]

    @pytest.mark.parametrize("select", ["2022-5", "2022/05", "2022-05-01", "May", ""])
    def test_month_that_does_not_read_lists_nothing(self, svc, may, select):
        supply, _ = may
        page = ok(self.list(svc, customer(), {"supplyId": str(supply), "selectTime": select}))
        assert page["list"] == [] and page["total"] == 0

    def test_default_month_is_the_current_local_one(self, svc):
        supply = ObjectId()
        now = datetime.datetime.now(LOCAL)
        next_start = (now.replace(day=28) + datetime.timedelta(days=5)).replace(
            day=1, hour=0, minute=0, second=0, microsecond=0)
        svc.db.product.insert_many([
            product(supply, now - datetime.timedelta(days=40), name="earlier"),
            product(supply, next_start, name="next-first-instant"),
            product(supply, next_start + datetime.timedelta(seconds=1), name="next-month"),
        ])
        names = self.names(svc, customer(), {"supplyId": str(supply)})
        if datetime.datetime.now(LOCAL).month != now.month:
            pytest.skip("the month changed during the test")
        assert names == ["next-first-instant", "earlier"]

    @pytest.mark.parametrize("sort, order", [
        ("asc", ["april", "may-last", "june-first-instant"]),
        ("desc", ["june-first-instant", "may-last", "april"]),
        ("ASC", ["june-first-instant", "may-last", "april"]),
        (None, ["june-first-instant", "may-last", "april"]),
    ])
    def test_sort(self, svc, may, sort, order):
        supply, _ = may
        query = {"supplyId": str(supply), "selectTime": "2022-05"}
        if sort is not None:
            query["sort"] = sort
        assert self.names(svc, customer(), query) == order

    def test_paging_counts_every_match(self, svc, may):
        supply, _ = may
        page = ok(self.list(svc, customer(), {"supplyId": str(supply), "selectTime": "2022-05",
                                              "sort": "asc"}, page=2, size=2))
        assert [p["name"] for p in page["list"]] == ["june-first-instant"]
        assert (page["total"], page["page"], page["size"]) == (3, 2, 2)

    @pytest.mark.parametrize("extra, names", [
        # The forced conditions: the client's values never survive.
        ({"status": -1}, ["june-first-instant", "may-last", "april"]),
        ({"status": "any"}, ["june-first-instant", "may-last", "april"]),
        ({"onsaleTime": "2030-01-01"}, ["june-first-instant", "may-last", "april"]),
        # Client equality conditions narrow; entries that are not equalities change nothing.
        ({"name": "april"}, ["april"]),
        ({"price": 3}, ["may-last"]),
        ({"price": {"$gt": 0}}, ["june-first-instant", "may-last", "april"]),
        ({"$or": [{"status": -1}]}, ["june-first-instant", "may-last", "april"]),
        ({"name": ["april"]}, ["june-first-instant", "may-last", "april"]),
    ])
    def test_conditions(self, svc, may, extra, names):
        supply, docs = may
        svc.db.product.update_one({"_id": docs["may-last"]["_id"]}, {"$set": {"price": 3}})
        query = dict({"supplyId": str(supply), "selectTime": "2022-05"}, **extra)
        assert self.names(svc, customer(), query) == names

    def test_another_supplier_named_by_the_client_is_the_one_listed(self, svc, may):
        _, docs = may
        other = docs["other-supplier"]["supplyId"]
        assert self.names(svc, customer(), {"supplyId": str(other), "selectTime": "2022-05"}) == [
            "other-supplier"]

    def test_favourites_are_marked_from_the_callers_own(self, svc, may):
        supply, docs = may
        me, someone = customer(), customer()
        mine = {
            "may-last": ObjectId(),
            "april": ObjectId(),
        }
        svc.db.collect.insert_many(
            [{"_id": fid, "userId": ObjectId(me), "supplyId": supply,
              "productId": docs[name]["_id"]} for name, fid in mine.items()] +
            [{"_id": ObjectId(), "userId": ObjectId(someone), "supplyId": supply,
              "productId": docs["june-first-instant"]["_id"]},
             # Filed under another supplier: not read for this one.
             {"_id": ObjectId(), "userId": ObjectId(me), "supplyId": ObjectId(),
              "productId": docs["june-first-instant"]["_id"]}])
        page = ok(self.list(svc, me, {"supplyId": str(supply), "selectTime": "2022-05"}))
        marks = {p["name"]: (p["isCollect"], p["collectId"]) for p in page["list"]}
        assert marks == {"june-first-instant": (False, ""), "may-last": (True, str(mine["may-last"])),
                         "april": (True, str(mine["april"]))}
        page = ok(self.list(svc, someone, {"supplyId": str(supply), "selectTime": "2022-05"}))
        assert [p["isCollect"] for p in page["list"]] == [True, False, False]

    def test_listed_document_form(self, svc):
        supply, asset = ObjectId(), ObjectId()
        doc = product(supply, local(2022, 5, 10, 9, 30, 0, 250000), name="form", assetId=asset,
                      price=12.5, size=[40, 42], color=[], extra={"b": 1, "a": None},
                      createTime=datetime.datetime(2022, 5, 1, 0, 0, tzinfo=UTC))
        svc.db.product.insert_one(doc)
        status, raw = svc.call("GET", "/product/list", user=customer(), raw=True, params={
            "query": json.dumps({"supplyId": str(supply), "selectTime": "2022-05"})})
        assert status == 200
        item = json.loads(raw)["result"]["list"][0]
        assert item == {
            "_id": str(doc["_id"]), "assetId": str(asset), "collectId": "",
            "color": [], "createTime": "2022-05-01T08:00:00+08:00", "extra": {"a": None, "b": 1},
            "isCollect": False, "name": "form", "onsaleTime": "2022-05-10T09:30:00.25+08:00",
            "price": 12.5, "size": [40, 42], "status": 1, "supplyId": str(supply)}
        # Keys in byte order, as the platform's clients read them (json keeps the text's order).
        assert list(item) == sorted(item) and list(item["extra"]) == ["a", "b"]

    @pytest.mark.parametrize("query, desc", [
        ({}, "供应链id不能为空"),
        ({"selectTime": "2022-05"}, "供应链id不能为空"),
        ("[1]", "供应链id不能为空"),
        ("null", "供应链id不能为空"),
        ({"supplyId": ""}, "供应链id错误"),
        ({"supplyId": "xyz"}, "供应链id错误"),
        ({"supplyId": "0" * 23 + "g"}, "供应链id错误"),
    ])
    def test_refusals(self, svc, query, desc):
        refused(self.list(svc, customer(), query), desc)

    def test_caller_whose_identifier_is_not_one(self, svc, may):
        supply, _ = may
        refused(self.list(svc, "not-an-identifier", {"supplyId": str(supply)}), "非法用户")

    @pytest.mark.parametrize("query", [
        {"supplyId": 5},
        {"supplyId": True},
        {"sort": 1},
        {"selectTime": 202205},
    ])
    def test_control_entry_that_is_not_text_is_an_unexpected_failure(self, svc, may, query):
        supply, _ = may
        full = dict({"supplyId": str(supply)}, **query)
        faulted(self.list(svc, customer(), full))
        assert self.names(svc, customer(), {"supplyId": str(supply), "selectTime": "2022-05"})

    def test_product_id_that_is_not_an_identifier(self, svc):
        supply = ObjectId()
        svc.db.product.insert_one(dict(product(supply, local(2022, 5, 1)), _id="text-id"))
        query = {"supplyId": str(supply), "selectTime": "2022-05"}
        # Without favourites the page is shown as stored ...
        assert ok(self.list(svc, customer(), query))["list"][0]["_id"] == "text-id"
        # ... with one, comparing it is an unexpected failure; the next request is served.
        me = customer()
        svc.db.collect.insert_one({"userId": ObjectId(me), "supplyId": supply,
                                   "productId": ObjectId()})
        faulted(self.list(svc, me, query))
        assert ok(self.list(svc, customer(), query))["total"] == 1

    @pytest.mark.parametrize("params, total, errorNo", [
        ({"size": "99999999999999999999"}, 3, 200),     # the nearest limit: every match
        ({"size": "-1"}, 3, 200),                       # no paging
        ({"page": "9223372036854775807"}, None, 500),   # a skip beyond 64 bits: refused
        ({"page": "0"}, None, 500),                     # a negative skip, as MongoDB refuses it
        ({"selectTime": "2022-05\x00"}, 0, 200),
        ({"selectTime": "2022-05" + "9" * 4000}, 0, 200),
        ({"deep": 30}, 3, 200),                         # not an equality: dropped
        # Nested beyond what the reader takes: not JSON, so no supplier either.
        ({"deep": 5000}, None, 500),
    ])
    def test_hostile_parameters(self, svc, may, params, total, errorNo):
        supply, _ = may
        query = {"supplyId": str(supply), "selectTime": params.pop("selectTime", "2022-05")}
        query = json.dumps(query)
        if "deep" in params:
            depth = params.pop("deep")
            query = query[:-1] + ', "deep": ' + "[" * depth + "]" * depth + "}"
        status, body = self.list(svc, customer(), query, **params)
        assert status == 200 and body["errorNo"] == errorNo, body
        if total is not None:
            assert body["result"]["total"] == total and len(body["result"]["list"]) == total
        assert svc.proc.poll() is None

    def test_needs_a_token(self, svc, may):
        supply, _ = may
        status, body = svc.get("/product/list", params={"query": json.dumps({"supplyId": str(supply)})})
        assert body["errorNo"] == 401, body


# ---- product detail -----------------------------------------------------------------------


class TestProductDetail:
    @pytest.fixture()
    def lamp(self, svc):
        supply, asset = ObjectId(), ObjectId()
        svc.db.assets.insert_one({
            "_id": asset, "supplyId": supply, "name": "Lamp 360", "thumbnail": "/t.jpg",
            "createTime": datetime.datetime(2022, 5, 1, 2, 0, tzinfo=UTC),
            "groups": [{"id": "g0", "groupName": "ring", "name": "ring 0", "imagesPath": "/i/",
                        "imageWidth": 1024, "imageHeight": 768, "url": "/u", "state": "ready",
                        "unknown": "x"}],
            "unknown": True})
        doc = product(supply, local(2022, 5, 10, 9), name="Lamp", assetId=asset, type="light",
                      unit="piece", price=59.9, cover="/c.jpg", color=["black"], size=[1],
                      thumbnail=["/t1.jpg"], createTime=datetime.datetime(2022, 5, 2, tzinfo=UTC),
                      updateTime=datetime.datetime(2022, 5, 3, 4, 5, 6, 7000, tzinfo=UTC),
                      unknown="ignored")
        svc.db.product.insert_one(doc)
        return doc

    def expected(self, doc, is_collect, collect_id):
        return {
            "_id": str(doc["_id"]), "supplyId": str(doc["supplyId"]),
            "assetId": str(doc["assetId"]), "name": "Lamp", "type": "light", "unit": "piece",
            "price": 59.9, "cover": "/c.jpg", "color": ["black"], "size": [1],
            "thumbnail": ["/t1.jpg"], "status": 1, "onsaleTimeTime": "2022-05-10T01:00:00Z",
            "createTime": "2022-05-02T00:00:00Z", "updateTime": "2022-05-03T04:05:06.007Z",
            "isCollect": is_collect, "collectId": collect_id,
            "asset": {"_id": str(doc["assetId"]), "supplyId": str(doc["supplyId"]),
                      "name": "Lamp 360", "createTime": "2022-05-01T02:00:00Z",
                      "thumbnail": "/t.jpg",
                      "groups": [{"id": "g0", "groupName": "ring", "name": "ring 0",
                                  "imagesPath": "/i/", "imageWidth": 1024, "imageHeight": 768,
                                  "url": "/u", "state": "ready"}]},
        }

    def test_token_route_marks_the_callers_favourite(self, svc, lamp):
        me = customer()
        fid = ObjectId()
        svc.db.collect.insert_many([
            {"_id": fid, "userId": ObjectId(me), "supplyId": lamp["supplyId"],
             "productId": lamp["_id"]},
            {"_id": ObjectId(), "userId": ObjectId(), "supplyId": lamp["supplyId"],
             "productId": lamp["_id"]}])
        status, raw = svc.call("GET", "/product/detail/%s" % lamp["_id"], user=me, raw=True)
        body = json.loads(raw)
        assert body == {"errorNo": 200, "result": self.expected(lamp, True, str(fid)),
                        "errorDesc": ""}
        # The record's own order, not byte order.
        assert list(body["result"]) == list(self.expected(lamp, True, str(fid)))

    @pytest.mark.parametrize("caller", ["customer", "not-an-identifier"])
    def test_token_route_without_a_favourite(self, svc, lamp, caller):
        user = customer() if caller == "customer" else caller
        assert ok(svc.get("/product/detail/%s" % lamp["_id"], user=user)) == \
            self.expected(lamp, False, ZERO_ID)

    def test_share_route_searches_no_favourite(self, svc, lamp):
        svc.db.collect.insert_one({"userId": ObjectId(), "productId": lamp["_id"]})
        assert ok(svc.get("/product/share/detail/%s" % lamp["_id"])) == \
            self.expected(lamp, False, "")
        # A token sent to the share route changes nothing.
        assert ok(svc.get("/product/share/detail/%s" % lamp["_id"], user=customer())) == \
            self.expected(lamp, False, "")

    @pytest.mark.parametrize("asset", ["absent", "missing"])
    def test_empty_fields_and_an_empty_asset(self, svc, asset):
        doc = {"_id": ObjectId(), "supplyId": ObjectId(), "name": "bare"}
        if asset == "missing":
            doc["assetId"] = ObjectId()
        svc.db.product.insert_one(doc)
        got = ok(svc.get("/product/share/detail/%s" % doc["_id"]))
        assert got == {
            "_id": str(doc["_id"]), "supplyId": str(doc["supplyId"]),
            "assetId": str(doc.get("assetId", ZERO_ID)), "name": "bare", "type": "",
            "unit": "", "price": 0, "cover": "", "color": None, "size": None,
            "thumbnail": None, "status": 0, "onsaleTimeTime": ZERO_TIME,
            "createTime": ZERO_TIME, "updateTime": ZERO_TIME, "isCollect": False,
            "collectId": "",
            "asset": {"_id": ZERO_ID, "supplyId": ZERO_ID, "name": "", "createTime": ZERO_TIME,
                      "thumbnail": "", "groups": None}}

    def test_created_product_shows_onsale_time_under_each_routes_key(self, svc):
        supply = ObjectId()
        new_id = ok(svc.post("/product/create", user=customer(), body={
            "supplyId": str(supply), "name": "both", "status": 1,
            "onsaleTimeTime": "2022-05-10T09:00:00+08:00"}))
        detail = ok(svc.get("/product/detail/%s" % new_id, user=customer()))
        assert detail["onsaleTimeTime"] == "2022-05-10T01:00:00Z" and "onsaleTime" not in detail
        listed = ok(svc.get("/product/list", user=customer(), params={
            "query": json.dumps({"supplyId": str(supply), "selectTime": "2022-05"})}))["list"]
        assert [p["onsaleTime"] for p in listed] == ["2022-05-10T09:00:00+08:00"]
        assert "onsaleTimeTime" not in listed[0]

    @pytest.mark.parametrize("route", ["/product/detail/%s", "/product/share/detail/%s"])
    @pytest.mark.parametrize("ident, desc", [
        ("xyz", "非法id"),
        ("0" * 25, "非法id"),
        ("%20", "非法id"),
        (str(ObjectId()), "数据未找到"),
    ])
    def test_refusals(self, svc, route, ident, desc):
        refused(svc.get(route % ident, user=customer()), desc)

    def test_not_found_is_logged_at_info_level(self, svc):
        missing = str(ObjectId())
        refused(svc.get("/product/share/detail/%s" % missing), "数据未找到")
        with open(os.path.join(os.path.dirname(svc.out_path), "zarn.log")) as f:
            entries = [json.loads(line) for line in f if line.strip()]
        assert any(e.get("level") == "info" and e.get("message") == "<nil>" for e in entries), entries

    def test_stored_product_that_does_not_fit_is_not_found(self, svc):
        doc = {"_id": ObjectId(), "supplyId": ObjectId(), "name": "bad", "price": "not a number"}
        svc.db.product.insert_one(doc)
        refused(svc.get("/product/detail/%s" % doc["_id"], user=customer()), "数据未找到")
        with open(os.path.join(os.path.dirname(svc.out_path), "zarn.log")) as f:
            assert "price" in f.read()

    def test_token_route_needs_a_token(self, svc, lamp):
        status, body = svc.get("/product/detail/%s" % lamp["_id"])
        assert body["errorNo"] == 401, body
