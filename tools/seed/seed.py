#!/usr/bin/python3
"""Seeds demo data into an empty storefront database, so that a newcomer's first requests
show something: a few suppliers in the supplier directory ("supply-user"."users"), 360-degree
image assets with groups, and listed products (status 1) in the current and two earlier months.

Usage: seed.py MONGO_URI DATABASE
Does nothing when the database already holds products.
"""
import datetime
import sys

from bson import ObjectId
from pymongo import MongoClient

# Fixed identifiers, so that the examples of the README can name the first one.
SUPPLIERS = [
    ("5f1a2b3c4d5e6f7a8b9c0a01", "Northwind Outfitters", "northwind@example.com"),
    ("5f1a2b3c4d5e6f7a8b9c0a02", "Lumen Home", "hello@lumen.example.com"),
    ("5f1a2b3c4d5e6f7a8b9c0a03", "Atelier Verre", "contact@verre.example.com"),
]

PRODUCTS = [
    ("Trail jacket", "apparel", "piece", 129.0, ["red", "navy"], [38, 40, 42]),
    ("Wool beanie", "apparel", "piece", 24.5, ["grey"], [1]),
    ("Desk lamp", "lighting", "piece", 59.9, ["black", "white"], [1]),
    ("Glass vase", "decor", "piece", 42.0, ["clear", "smoke"], [20, 30]),
]


def month_start(now, months_back):
    year, month = now.year, now.month - months_back
    while month <= 0:
        month += 12
        year -= 1
    return datetime.datetime(year, month, 1, tzinfo=datetime.timezone.utc)


def seed(uri, database):
    client = MongoClient(uri)
    db = client[database]
    if db["product"].count_documents({}) > 0:
        print("seed: the database already holds products; nothing seeded")
        return
    now = datetime.datetime.now(datetime.timezone.utc)
    users = client["supply-user"]["users"]
    for s, (hex_id, name, email) in enumerate(SUPPLIERS):
        supply_id = ObjectId(hex_id)
        created = now - datetime.timedelta(days=30 * (len(SUPPLIERS) - s))
        # The directory outlives the storefront's database: a supplier seeded before is kept.
        users.replace_one({"_id": supply_id}, {
            "_id": supply_id,
            "name": name,
            "avatar": "/public/demo/avatar-%d.png" % s,
            "email": email,
            "createTime": created.strftime("%Y-%m-%d %H:%M:%S"),
            "updateTime": created.strftime("%Y-%m-%d %H:%M:%S"),
        }, upsert=True)
        for months_back in range(3):
            for p, (pname, ptype, unit, price, colors, sizes) in enumerate(PRODUCTS):
                asset_id = ObjectId()
                db["assets"].insert_one({
                    "_id": asset_id,
                    "supplyId": supply_id,
                    "name": pname + " 360",
                    "createTime": now,
                    "thumbnail": "/public/demo/asset-%d.jpg" % p,
                    "groups": [{
                        "id": "g%d" % g,
                        "groupName": "ring %d" % g,
                        "name": "%s ring %d" % (pname, g),
                        "imagesPath": "/public/demo/360/%s/%d/" % (asset_id, g),
                        "imageWidth": 1024,
                        "imageHeight": 768,
                        "url": "/public/demo/360/%s/%d/index.json" % (asset_id, g),
                        "state": "ready",
                    } for g in range(2)],
                })
                onsale = month_start(now, months_back) + datetime.timedelta(days=p + 1, hours=9)
                db["product"].insert_one({
                    "supplyId": supply_id,
                    "assetId": asset_id,
                    "name": pname,
                    "type": ptype,
                    "unit": unit,
                    "price": price,
                    "cover": "/public/demo/cover-%d.jpg" % p,
                    "color": colors,
                    "size": sizes,
                    "thumbnail": ["/public/demo/thumb-%d-a.jpg" % p, "/public/demo/thumb-%d-b.jpg" % p],
                    "status": 1,
                    "onsaleTime": onsale,
                    "createTime": now,
                })
    print("seed: %d suppliers, %d products" % (len(SUPPLIERS), db["product"].count_documents({})))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    seed(sys.argv[1], sys.argv[2])
