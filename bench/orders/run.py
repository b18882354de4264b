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
    # Other customers' orders, which every answer's conditions pass over.
    for i in range(ORDERS):
        db.order.insert_one({"userId": ObjectId(), "supplyId": SUPPLIERS[0], "status": -1,
                             "createTime": t0})


def page(collection, project, sort=None):
    options = {"skip": 0, "limit": 10, "projection": {k: 1 for k in project}}
    if sort:
        options["sort"] = sort
    user = {"userId": oid(CUSTOMER)}
    return [{"find": collection, "filter": user, "options": options},
            {"count": collection, "filter": user}]


def supplier_lookup(project=None):
    step = {"lookup": "users", "db": "supply-user", "key": "supplyId"}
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
]

if __name__ == "__main__":
    storebench.main(seed=seed, routes=ROUTES, description=__doc__)
