#!/usr/bin/python3
"""The order, address and favourite routes against the bare C driver making the same store
requests per answer (the method of bench/store_raw/storebench.py). See README.md."""
import datetime
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "store_raw"))
import storebench  # noqa: E402
from storebench import oid  # noqa: E402

from bson import ObjectId  # noqa: E402

CUSTOMER = "5f1a2b3c4d5e6f7a8b9c0d1e"
SUPPLIERS = [ObjectId() for _ in range(3)]
ORDERS = 40
ADDRESSES = 12
FAVOURITES = 30


def seed(db, users):
    customer = ObjectId(CUSTOMER)
    for i, s in enumerate(SUPPLIERS):
        users.insert_one({"_id": s, "name": "Supplier %d" % i, "avatar": "/a/%d.png" % i,
                          "email": "s%d@example.com" % i, "createTime": "2024-01-02 03:04:05",
                          "updateTime": "2024-01-02 03:04:05"})
    t0 = datetime.datetime(2024, 3, 1, tzinfo=datetime.timezone.utc)
    address = {"province": "Zhejiang", "city": "Hangzhou", "area": "Xihu", "addr": "1 Lake Rd",
               "contact": "Li", "phone": "13800000000", "defualt": 1}
    for i in range(ORDERS):
        s = SUPPLIERS[i % len(SUPPLIERS)]
        db.order.insert_one({
            "userId": customer, "supplyId": s, "address": address, "deliveryMethod": "express",
            "status": [-1, 1, 2, 3][i % 4], "isCancel": 1,
            "createTime": t0 + datetime.timedelta(hours=i),
            "products": [{"id": ObjectId(), "productId": ObjectId(), "supplyId": s,
                          "name": "Product %d" % n, "size": 40, "color": "red", "unit": "piece",
                          "cover": "/c/%d.jpg" % n, "status": [-1, 1, 2, 3][i % 4]}
                         for n in range(2)]})
    for i in range(ADDRESSES):
        db.address.insert_one(dict(address, userId=customer, addr="%d Lake Rd" % i,
                                   defualt=1 if i == 0 else -1,
                                   createTime=t0 + datetime.timedelta(days=i)))
    for i in range(FAVOURITES):
        s = SUPPLIERS[i % len(SUPPLIERS)]
        product = db.product.insert_one({"supplyId": s, "name": "Product %d" % i, "unit": "piece",
                                         "cover": "/c/%d.jpg" % i, "price": 10.5, "status": 1,
                                         "createTime": t0}).inserted_id
        db.collect.insert_one({"userId": customer, "supplyId": s, "productId": product,
                               "createTime": t0 + datetime.timedelta(minutes=i)})
    # Other customers' documents, which every answer's conditions pass over.
    for i in range(ORDERS):
        other = ObjectId()
        db.order.insert_one({"userId": other, "supplyId": SUPPLIERS[0], "status": -1,
                             "createTime": t0})
        db.address.insert_one(dict(address, userId=other))
        db.collect.insert_one({"userId": other, "supplyId": SUPPLIERS[0],
                               "productId": ObjectId()})


def page(collection, project, sort=None):
    """The two requests of a list route's page: the first ten, and the count of all."""
    options = {"skip": 0, "limit": 10}
    if project:
        options["projection"] = {k: 1 for k in project}
    if sort:
        options["sort"] = sort
    user = {"userId": oid(CUSTOMER)}
    return [{"find": collection, "filter": user, "options": options},
            {"count": collection, "filter": user}]


def supplier_lookup(project=None):
    step = {"lookup": "users", "db": "supply-user", "key": "supplyId", "batched": True}
    if project:
        step["options"] = {"projection": {k: 1 for k in project}}
    return step


ROUTES = [
    ("order/list", "/order/list", {"steps": page(
        "order", ["createTime", "userId", "supplyId", "products", "status"],
        {"createTime": -1}) + [supplier_lookup()]}, CUSTOMER),
    ("order/count", "/order/count", {"steps": [
        {"count": "order", "filter": {"userId": oid(CUSTOMER), "status": s}}
        for s in (-1, 1, 2, 3)]}, CUSTOMER),
    ("address/list", "/address/list", {"steps": page(
        "address", ["province", "city", "area", "addr", "contact", "phone", "defualt",
                    "createTime"])}, CUSTOMER),
    ("collect/list", "/collect/list", {"steps": page("collect", []) + [
        {"lookup": "product", "key": "productId", "batched": True,
         "options": {"projection": {"name": 1, "unit": 1, "cover": 1}}},
        supplier_lookup(["name", "avatar", "email"])]}, CUSTOMER),
]

if __name__ == "__main__":
    storebench.main(seed=seed, routes=ROUTES, description=__doc__)
