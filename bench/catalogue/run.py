#!/usr/bin/env python3
"""bench/catalogue: the catalogue's token routes against the bare C driver making the same store
requests, by the method of bench/store_raw/storebench.py (see README.md).

Seeded data: 100 suppliers with 100 products each (10,000, every tenth unlisted), an asset per
product, and for each of 1,000 customers ten favourites and five cart lines. The routes are
asked as customer 0, who collected products of supplier 0, the detail's product among them.
"""
import datetime
import json
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "store_raw"))
import storebench  # noqa: E402
from storebench import oid  # noqa: E402

SUPPLIERS = 100
PRODUCTS_PER_SUPPLIER = 100
CUSTOMERS = 1000
FAVOURITES_PER_CUSTOMER = 10
CART_LINES_PER_CUSTOMER = 5
# Every product is on sale by the end of this month; the list asks for it.
MONTH = "2024-12"
# The first instant of the month after MONTH on the service's clock (Asia/Shanghai).
MONTH_END_MS = int(datetime.datetime(2024, 12, 31, 16, tzinfo=datetime.timezone.utc).timestamp()) * 1000


def ident(kind, n):
    return "%02x%022x" % (kind, n)


def supplier_id(n):
    return ident(0x51, n)


def product_id(n):
    return ident(0x52, n)


def asset_id(n):
    return ident(0x53, n)


def customer_id(n):
    return ident(0x54, n)


def favourite_products(customer):
    # Every other one of the newest products of one supplier, so that the first page of that
    # supplier's list holds several of them; customer 0 collected supplier 0's.
    first = (customer % SUPPLIERS) * PRODUCTS_PER_SUPPLIER
    return [first + PRODUCTS_PER_SUPPLIER - 1 - 2 * j for j in range(FAVOURITES_PER_CUSTOMER)]


def cart_products(customer):
    # Spread over suppliers, as a customer's cart is.
    return [(customer * 7 + j * 1999) % (SUPPLIERS * PRODUCTS_PER_SUPPLIER)
            for j in range(CART_LINES_PER_CUSTOMER)]


def seed(db, users):
    from bson import ObjectId
    start = datetime.datetime(2023, 1, 1, tzinfo=datetime.timezone.utc)
    users.insert_many([{
        "_id": ObjectId(supplier_id(s)), "name": "supplier %d" % s, "avatar": "/a/%d.png" % s,
        "email": "s%d@example.com" % s, "phone": "1380000%04d" % s,
        "createTime": "2023-01-01 00:00:%02d" % (s % 60),
        "updateTime": "2023-01-01 00:00:00"} for s in range(SUPPLIERS)])
    products, assets = [], []
    for n in range(SUPPLIERS * PRODUCTS_PER_SUPPLIER):
        s, k = divmod(n, PRODUCTS_PER_SUPPLIER)
        assets.append({
            "_id": ObjectId(asset_id(n)), "supplyId": ObjectId(supplier_id(s)),
            "name": "asset %d" % n, "createTime": start, "thumbnail": "/t/%d.jpg" % n,
            "groups": [{"id": "g%d" % g, "groupName": "ring %d" % g, "name": "ring",
                        "imagesPath": "/i/%d/%d/" % (n, g), "imageWidth": 1024,
                        "imageHeight": 768, "url": "/u/%d/%d" % (n, g), "state": "ready"}
                       for g in range(2)]})
        products.append({
            "_id": ObjectId(product_id(n)), "supplyId": ObjectId(supplier_id(s)),
            "assetId": ObjectId(asset_id(n)), "name": "product %d" % n, "type": "apparel",
            "unit": "piece", "price": 10 + k * 0.5, "cover": "/c/%d.jpg" % n,
            "color": ["red", "navy"], "size": [38, 40, 42],
            "thumbnail": ["/t/%d-a.jpg" % n, "/t/%d-b.jpg" % n],
            "status": -1 if k % 10 == 9 else 1,
            "onsaleTime": start + datetime.timedelta(days=k * 5, hours=k % 24),
            "createTime": start})
    db.assets.insert_many(assets)
    db.product.insert_many(products)
    favourites, lines = [], []
    for c in range(CUSTOMERS):
        for p in favourite_products(c):
            favourites.append({"userId": ObjectId(customer_id(c)),
                               "supplyId": ObjectId(supplier_id(p // PRODUCTS_PER_SUPPLIER)),
                               "productId": ObjectId(product_id(p)), "createTime": start})
        for j, p in enumerate(cart_products(c)):
            lines.append({"userId": ObjectId(customer_id(c)),
                          "supplyId": ObjectId(supplier_id(p // PRODUCTS_PER_SUPPLIER)),
                          "productId": ObjectId(product_id(p)), "name": "product %d" % p,
                          "size": 40, "color": "red", "unit": "piece", "cover": "/c/%d.jpg" % p,
                          "createTime": start + datetime.timedelta(minutes=j)})
    db.collect.insert_many(favourites)
    db.shopCart.insert_many(lines)
    # The look-ups the routes make, indexed as a deployment would index them.
    db.product.create_index([("supplyId", 1)])
    db.collect.create_index([("userId", 1)])
    db.shopCart.create_index([("userId", 1)])


def find_one(collection, filter):
    return {"find": collection, "filter": filter, "options": {"limit": 1, "singleBatch": True}}


CUSTOMER = customer_id(0)
SUPPLIER = supplier_id(0)
PRODUCT = favourite_products(0)[1]
# In the order the service writes them: the store tests them in this order.
LIST_FILTER = {"supplyId": oid(SUPPLIER),
               "onsaleTime": {"$lte": {"$date": {"$numberLong": str(MONTH_END_MS)}}},
               "status": 1}

ROUTES = [
    ("product/detail", "/product/detail/%s" % product_id(PRODUCT), {"steps": [
        find_one("product", {"_id": oid(product_id(PRODUCT))}),
        find_one("assets", {"_id": oid(asset_id(PRODUCT))}),
        find_one("collect", {"userId": oid(CUSTOMER), "productId": oid(product_id(PRODUCT))}),
    ]}, CUSTOMER),
    ("product/list", "/product/list?" + urllib.parse.urlencode(
        {"page": 1, "size": 10, "query": json.dumps({"supplyId": SUPPLIER, "selectTime": MONTH})}),
     {"steps": [
         {"find": "product", "filter": LIST_FILTER,
          "options": {"skip": 0, "limit": 10, "sort": {"onsaleTime": -1}}},
         {"count": "product", "filter": LIST_FILTER},
         {"find": "collect", "filter": {"userId": oid(CUSTOMER), "supplyId": oid(SUPPLIER)},
          "options": {"projection": {"_id": 1, "productId": 1}}},
     ]}, CUSTOMER),
    # The generic list, then the listed lines' suppliers in one find of the supplier directory.
    ("shopCart/list", "/shopCart/list", {"steps": [
        {"find": "shopCart", "filter": {"userId": oid(CUSTOMER)},
         "options": {"skip": 0, "limit": 10}},
        {"count": "shopCart", "filter": {"userId": oid(CUSTOMER)}},
        {"lookup": "users", "db": "supply-user", "key": "supplyId", "batched": True,
         "options": {"projection": {"name": 1, "avatar": 1, "email": 1}}},
    ]}, CUSTOMER),
]

if __name__ == "__main__":
    storebench.main(seed=seed, routes=ROUTES, description=__doc__)
