"""The realistic data set of bench/run and, for every route of the mix, its requests: the paths
wrk asks (with the customer whose token goes with each) and the store requests one answer of
the route makes, written as store_raw plans (bench/store_raw/main.cpp) from the same choices.

1,000 customers, 100 suppliers, 10,000 products (100 per supplier) on sale over the 24 months up
to this one, each with a 360-degree asset of two to four image groups, every tenth product
unlisted; per customer a cart of 0-20 lines, 0-30 orders of one to three lines, 0-50 favourites
and one to five addresses (the first the default). Random but the same on every run.
"""
import datetime
import json
import random
import re
import urllib.parse
from zoneinfo import ZoneInfo

SUPPLIERS = 100
PRODUCTS_PER_SUPPLIER = 100
PRODUCTS = SUPPLIERS * PRODUCTS_PER_SUPPLIER
CUSTOMERS = 1000
MONTHS = 24
# The service runs with this zone (bench/store_raw/storebench.py), which the month bound of the
# product list is taken in.
ZONE = ZoneInfo("Asia/Shanghai")
PAGE = 10
# What the bench's writes store, so that a reset finds them.
BENCH_LINE = "bench line"
BENCH_REMARK = "bench"
ADDRESS = {"province": "Zhejiang", "city": "Hangzhou", "area": "Xihu", "addr": "1 Lake Rd",
           "contact": "Li", "phone": "13800000000"}
ADDRESS_KEYS = ["province", "city", "area", "addr", "contact", "phone", "defualt", "createTime"]
ORDER_STATUSES = [-1, 1, 2, 3]


# The first byte of each kind's identifiers, so that an identifier says what it names.
KINDS = {"supplier": 0x51, "product": 0x52, "asset": 0x53, "customer": 0x54, "line": 0x55,
         "order": 0x56, "order line": 0x57, "favourite": 0x58, "address": 0x59, "bench line": 0x5a}


def ident(kind, n):
    return "%02x%022x" % (KINDS[kind], n)


def oid(hex_id):
    return {"$oid": hex_id}


def date(dt):
    return {"$date": {"$numberLong": str(int(dt.timestamp() * 1000))}}


def month_start(year, month):
    return datetime.datetime(year, month, 1, tzinfo=ZONE)


def add_months(year, month, n):
    k = year * 12 + month - 1 + n
    return k // 12, k % 12 + 1


class DataSet:
    """The documents, and what the routes need to know of them."""

    def __init__(self, seed=13):
        rng = random.Random(seed)
        now = datetime.datetime.now(ZONE)
        self.this_month = (now.year, now.month)
        # The 24 months up to this one, oldest first.
        self.months = [add_months(now.year, now.month, k - MONTHS + 1) for k in range(MONTHS)]
        first_sale = month_start(*self.months[0])
        span = (now - first_sale).total_seconds()

        self.suppliers = [{
            "_id": ident("supplier", s), "name": "supplier %d" % s, "avatar": "/a/%d.png" % s,
            "email": "s%d@example.com" % s, "phone": "1380000%04d" % s,
            "createTime": "2023-01-%02d 00:00:%02d" % (s % 28 + 1, s % 60),
            "updateTime": "2023-02-01 00:00:00"} for s in range(SUPPLIERS)]
        self.products, self.assets = [], []
        for n in range(PRODUCTS):
            s, k = divmod(n, PRODUCTS_PER_SUPPLIER)
            onsale = first_sale + datetime.timedelta(seconds=rng.uniform(0, span))
            self.assets.append({
                "_id": ident("asset", n), "supplyId": ident("supplier", s),
                "name": "asset %d" % n,
                "createTime": onsale, "thumbnail": "/t/%d.jpg" % n,
                "groups": [{"id": "g%d" % g, "groupName": "ring %d" % g, "name": "ring",
                            "imagesPath": "/i/%d/%d/" % (n, g), "imageWidth": 1024,
                            "imageHeight": 768, "url": "/u/%d/%d" % (n, g), "state": "ready"}
                           for g in range(rng.randint(2, 4))]})
            self.products.append({
                "_id": ident("product", n), "supplyId": ident("supplier", s),
                "assetId": ident("asset", n),
                "name": "product %d" % n, "type": "apparel", "unit": "piece",
                "price": round(rng.uniform(5, 500), 2), "cover": "/c/%d.jpg" % n,
                "color": ["red", "navy", "white"][:rng.randint(1, 3)], "size": [38, 40, 42],
                "thumbnail": ["/t/%d-a.jpg" % n, "/t/%d-b.jpg" % n],
                "status": -1 if k % 10 == 9 else 1, "onsaleTime": onsale,
                "createTime": onsale - datetime.timedelta(days=7)})

        self.carts, self.orders, self.favourites, self.addresses = {}, {}, {}, {}
        serial = 0
        for c in range(CUSTOMERS):
            user = ident("customer", c)
            lines = []
            for j in range(rng.randint(0, 20)):
                p = rng.randrange(PRODUCTS)
                serial += 1
                lines.append(self._line(ident("line", serial), user, p, now - datetime.timedelta(
                    hours=rng.uniform(0, 24 * 60))))
            self.carts[user] = lines
            orders = []
            for j in range(rng.randint(0, 30)):
                s = rng.randrange(SUPPLIERS)
                status = rng.choice(ORDER_STATUSES)
                serial += 1
                orders.append({
                    "_id": ident("order", serial), "userId": user, "supplyId": ident("supplier", s),
                    "address": dict(ADDRESS, defualt=1), "deliveryMethod": "express",
                    "status": status, "isCancel": 1 if status in (-1, 1) else -1,
                    "createTime": first_sale + datetime.timedelta(seconds=rng.uniform(0, span)),
                    "products": [self._order_line(ident("order line", serial * 4 + i),
                                                  s * PRODUCTS_PER_SUPPLIER +
                                                  rng.randrange(PRODUCTS_PER_SUPPLIER), status)
                                 for i in range(rng.randint(1, 3))]})
            self.orders[user] = orders
            favourites = []
            for p in rng.sample(range(PRODUCTS), rng.randint(0, 50)):
                serial += 1
                favourites.append({
                    "_id": ident("favourite", serial), "userId": user,
                    "supplyId": ident("supplier", p // PRODUCTS_PER_SUPPLIER),
                    "productId": ident("product", p),
                    "createTime": now - datetime.timedelta(hours=rng.uniform(0, 24 * 300))})
            self.favourites[user] = favourites
            addresses = []
            for j in range(rng.randint(1, 5)):
                serial += 1
                addresses.append(dict(ADDRESS, _id=ident("address", serial), userId=user,
                                      addr="%d Lake Rd" % (j + 1), defualt=1 if j == 0 else -1,
                                      createTime=now - datetime.timedelta(days=300 - j)))
            self.addresses[user] = addresses
        self.rng = rng

    def _line(self, line_id, user, p, created):
        product = self.products[p]
        return {"_id": line_id, "userId": user, "supplyId": product["supplyId"],
                "productId": product["_id"], "name": product["name"], "size": 40,
                "color": product["color"][0], "unit": "piece", "cover": product["cover"],
                "createTime": created}

    def _order_line(self, line_id, p, status):
        product = self.products[p]
        return {"id": line_id, "productId": product["_id"], "supplyId": product["supplyId"],
                "name": product["name"], "size": 40, "color": product["color"][0],
                "unit": "piece", "cover": product["cover"], "status": status}

    def customers(self):
        return [ident("customer", c) for c in range(CUSTOMERS)]

    # -- the store --------------------------------------------------------------------------

    def seed(self, db, users):
        from bson import ObjectId

        def stored(document):
            # Identifiers are hex texts here (no other text is 24 hexadecimal digits); the store
            # holds object identifiers.
            out = {}
            for key, value in document.items():
                if isinstance(value, str) and re.fullmatch("[0-9a-f]{24}", value):
                    value = ObjectId(value)
                elif isinstance(value, dict):
                    value = stored(value)
                elif isinstance(value, list):
                    value = [stored(v) if isinstance(v, dict) else v for v in value]
                out[key] = value
            return out

        users.insert_many([stored(s) for s in self.suppliers])
        db.assets.insert_many([stored(a) for a in self.assets])
        db.product.insert_many([stored(p) for p in self.products])
        for name, per_customer in (("shopCart", self.carts), ("order", self.orders),
                                   ("collect", self.favourites), ("address", self.addresses)):
            documents = [stored(d) for docs in per_customer.values() for d in docs]
            if documents:
                db[name].insert_many(documents)
        # The look-ups the routes make, indexed as a deployment would index them.
        db.product.create_index([("supplyId", 1)])
        for name in ("shopCart", "order", "collect", "address"):
            db[name].create_index([("userId", 1)])

    @staticmethod
    def reset_writes(db):
        """Takes away what the write routes (and the raw driver's writes) have stored, so that
        every measurement starts from the seeded data."""
        db.shopCart.delete_many({"name": BENCH_LINE})
        db.order.delete_many({"remark": BENCH_REMARK})

    # -- the routes -------------------------------------------------------------------------

    def month_end(self, month):
        year, m = add_months(month[0], month[1], 1)
        return month_start(year, m)

    def read_routes(self, variants=1000, batched=True):
        """{name: answers}; an answer is (path, customer or None, store steps). `batched`: the
        routes that look up the supplier or product of each listed item do it in one request
        for the page (zarn since its look-ups were batched), else one request per item."""
        self.batched = batched
        rng = random.Random(7)
        order = self.customers()
        rng.shuffle(order)
        picks = [order[i % len(order)] for i in range(variants)]
        routes = {}
        routes["product/list"] = [self._product_list(rng, user) for user in picks]
        routes["product/detail"] = [self._product_detail(rng, user) for user in picks]
        routes["supply/list"] = [self._supply_list(rng) for _ in picks]
        routes["shopCart/list"] = [self._cart_list(user) for user in picks]
        routes["shopCart/groupList"] = [self._group_list(user) for user in picks]
        routes["order/list"] = [self._order_list(user) for user in picks]
        routes["order/count"] = [self._order_count(user) for user in picks]
        routes["address/list"] = [self._address_list(user) for user in picks]
        routes["collect/list"] = [self._collect_list(user) for user in picks]
        return routes

    def _product_list(self, rng, user):
        favourites = self.favourites[user]
        if favourites and rng.random() < 0.5:
            supplier = rng.choice(favourites)["supplyId"]
        else:
            supplier = ident("supplier", rng.randrange(SUPPLIERS))
        query = {"supplyId": supplier}
        month = self.this_month
        if rng.random() < 0.75:
            month = rng.choice(self.months)
            query["selectTime"] = "%04d-%02d" % month
        ascending = rng.random() < 0.2
        if ascending:
            query["sort"] = "asc"
        page = rng.choice([1, 1, 1, 1, 1, 1, 1, 2, 2, 3])
        path = "/product/list?" + urllib.parse.urlencode(
            {"page": page, "size": PAGE, "query": json.dumps(query, separators=(",", ":"))})
        # In the order the service writes them: the test server tests conditions in that order.
        conditions = {"supplyId": oid(supplier),
                      "onsaleTime": {"$lte": date(self.month_end(month))}, "status": 1}
        steps = [
            {"find": "product", "filter": conditions,
             "options": {"skip": (page - 1) * PAGE, "limit": PAGE,
                         "sort": {"onsaleTime": 1 if ascending else -1}}},
            {"count": "product", "filter": conditions},
            {"find": "collect", "filter": {"userId": oid(user), "supplyId": oid(supplier)},
             "options": {"projection": {"_id": 1, "productId": 1}}},
        ]
        return path, user, steps

    def _product_detail(self, rng, user):
        favourites = self.favourites[user]
        if favourites and rng.random() < 0.4:
            product = int(rng.choice(favourites)["productId"][2:], 16)
        else:
            product = rng.randrange(PRODUCTS)
        hex_id = ident("product", product)
        steps = [find_one("product", {"_id": oid(hex_id)}),
                 find_one("assets", {"_id": oid(ident("asset", product))}),
                 find_one("collect", {"userId": oid(user), "productId": oid(hex_id)})]
        return "/product/detail/%s" % hex_id, user, steps

    def _supply_list(self, rng):
        page = rng.randint(1, SUPPLIERS // PAGE)
        steps = [
            {"find": "users", "db": "supply-user", "filter": {},
             "options": {"skip": (page - 1) * PAGE, "limit": PAGE, "sort": {"createTime": -1},
                         "projection": {"_id": 1, "name": 1, "avatar": 1, "email": 1}}},
            {"count": "users", "db": "supply-user", "filter": {}},
        ]
        return "/supply/list?page=%d&size=%d" % (page, PAGE), None, steps

    @staticmethod
    def _page(collection, user, project=None, sort=None):
        options = {"skip": 0, "limit": PAGE}
        if sort:
            options["sort"] = sort
        if project:
            options["projection"] = {k: 1 for k in project}
        mine = {"userId": oid(user)}
        return [{"find": collection, "filter": mine, "options": options},
                {"count": collection, "filter": mine}]

    def _cart_list(self, user):
        steps = self._page("shopCart", user) + [
            supplier_lookup(self.batched, ["name", "avatar", "email"])]
        return "/shopCart/list", user, steps

    def _group_list(self, user):
        pipeline = [{"$match": {"userId": oid(user)}},
                    {"$group": {"_id": "$supplyId", "products": {"$push": "$$ROOT"}}},
                    {"$project": {"_id": 0, "supplyId": "$_id", "products": 1}}]
        return "/shopCart/groupList", user, [{"aggregate": "shopCart", "pipeline": pipeline},
                                              supplier_lookup(self.batched)]

    def _order_list(self, user):
        steps = self._page("order", user, ["createTime", "userId", "supplyId", "products",
                                           "status"], {"createTime": -1}) + [
                                               supplier_lookup(self.batched)]
        return "/order/list", user, steps

    def _order_count(self, user):
        steps = [{"count": "order",
                  "filter": {"userId": oid(user), "status": {"$numberLong": str(s)}}}
                 for s in ORDER_STATUSES]
        return "/order/count", user, steps

    def _address_list(self, user):
        return "/address/list", user, self._page("address", user, ADDRESS_KEYS)

    def _collect_list(self, user):
        steps = self._page("collect", user) + [
            {"lookup": "product", "key": "productId", "batched": self.batched,
             "options": {"projection": {"name": 1, "unit": 1, "cover": 1}}},
            supplier_lookup(self.batched, ["name", "avatar", "email"])]
        return "/collect/list", user, steps

    def write_cycle(self, variants=1000):
        """The write routes as customers use them: two lines into the cart, an order of both,
        a third line taken out again. (customer, supplier, product) per cycle, and the store
        steps of one cycle for each."""
        rng = random.Random(11)
        order = self.customers()
        rng.shuffle(order)
        now = date(datetime.datetime.now(ZONE))
        cycles = []
        for i in range(variants):
            user = order[i % len(order)]
            product = self.products[rng.randrange(PRODUCTS)]
            supplier = product["supplyId"]
            line = {"userId": oid(user), "supplyId": oid(supplier),
                    "productId": oid(product["_id"]), "name": BENCH_LINE, "size": 40, "color": "red", "unit": "piece",
                    "cover": product["cover"], "createTime": now}
            order_line = {"productId": oid(product["_id"]), "supplyId": oid(supplier),
                          "name": BENCH_LINE, "size": 40, "color": "red", "unit": "piece",
                          "cover": product["cover"], "status": -1}
            the_order = {"userId": oid(user), "supplyId": oid(supplier),
                         "address": dict(ADDRESS, defualt=1),
                         "products": [dict(order_line, id=oid(ident("bench line", 2 * i + k)))
                                      for k in range(2)],
                         "deliveryMethod": "express", "remark": BENCH_REMARK, "status": -1,
                         "isCancel": 1, "createTime": now}
            mine = {"_id": "$made", "userId": oid(user)}
            steps = [
                {"insert": "shopCart", "document": line},
                {"insert": "shopCart", "document": line},
                # The order is stored first, then its two cart lines are deleted.
                {"insert": "order", "document": the_order, "remember": False},
                {"delete": "shopCart", "filter": mine, "consume": True},
                {"delete": "shopCart", "filter": mine, "consume": True},
                {"insert": "shopCart", "document": line},
                # The generic delete: is it the caller's, then the delete by _id.
                dict(find_one("shopCart", {"userId": oid(user), "_id": "$made"}),
                     options={"limit": 1, "singleBatch": True, "projection": {"_id": 1}}),
                {"delete": "shopCart", "filter": {"_id": "$made"}, "consume": True},
            ]
            cycles.append(((user, supplier, product["_id"], product["cover"]), steps))
        return cycles


def find_one(collection, filter):
    return {"find": collection, "filter": filter, "options": {"limit": 1, "singleBatch": True}}


def supplier_lookup(batched, project=None):
    step = {"lookup": "users", "db": "supply-user", "key": "supplyId", "batched": batched}
    if project:
        step["options"] = {"projection": {k: 1 for k in project}}
    return step


# The write routes: answers per cycle, and store requests per answer (the cycle makes 8).
WRITE_ROUTES = [("shopCart/create", 3, 1), ("order/createBatch", 1, 3), ("shopCart/delete", 1, 2)]
