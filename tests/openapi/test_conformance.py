"""The running service against its API reference: schemathesis generates requests from the
document that the service itself serves under /public (valid and invalid ones, for every
operation, and sequences that follow the document's links), sends them with a customer's
token to a service holding the demo data, and checks that every answer is one the document
describes (status, content type, headers, body) and that none is a server error. The service
must still answer afterwards and must have printed no sanitizer report.

Run by ctest with the test tools' environment (.deps/pytools); ZARN_SCHEMATHESIS_EXAMPLES and
ZARN_SCHEMATHESIS_SEED change how much is generated and from which seed.
"""
import datetime
import os
import subprocess
import sys

from bson import ObjectId

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from service import Service  # noqa: E402
from stack import SOURCE_DIR, http  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "seed"))
import seed  # noqa: E402

DOCUMENT = os.path.join(SOURCE_DIR, "api", "openapi.yaml")
VENV_BIN = os.path.dirname(sys.executable)

# The customer of the document's examples (and of the local stack's demo token), and the
# documents its examples name, so that the examples find what they show.
CUSTOMER = "5f1a2b3c4d5e6f7a8b9c0d1e"
SUPPLIER = ObjectId("5f1a2b3c4d5e6f7a8b9c0a01")  # the first demo supplier
PRODUCT = ObjectId("65f1a2b3c4d5e6f708192b01")
ASSET = ObjectId("65f1a2b3c4d5e6f708192c01")
ADDRESS = ObjectId("65f1a2b3c4d5e6f708192d01")
CART_LINE = ObjectId("65f1a2b3c4d5e6f708192e01")
ORDER = ObjectId("65f1a2b3c4d5e6f708192f01")
ORDER_LINE = ObjectId("65f1a2b3c4d5e6f708193101")
FAVOURITE = ObjectId("65f1a2b3c4d5e6f708193001")

CHECKS = ",".join([
    "not_a_server_error",
    "status_code_conformance",
    "content_type_conformance",
    "response_headers_conformance",
    "response_schema_conformance",
])


def store_examples(svc):
    """The documents that the document's examples name, shaped as the demo data."""
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    customer = ObjectId(CUSTOMER)
    svc.users.replace_one({"_id": SUPPLIER}, {
        "_id": SUPPLIER, "name": "Northwind Outfitters", "avatar": "/public/demo/avatar-0.png",
        "email": "northwind@example.com", "createTime": "2025-01-20 10:00:00",
        "updateTime": "2025-01-20 10:00:00"}, upsert=True)
    svc.db["assets"].insert_one({
        "_id": ASSET, "supplyId": SUPPLIER, "name": "Trail jacket 360", "createTime": now,
        "thumbnail": "/public/demo/asset-0.jpg",
        "groups": [{"id": "g0", "groupName": "ring 0", "name": "Trail jacket ring 0",
                    "imagesPath": "/public/demo/360/%s/0/" % ASSET, "imageWidth": 1024,
                    "imageHeight": 768, "url": "/public/demo/360/%s/0/index.json" % ASSET,
                    "state": "ready"}]})
    svc.db["product"].insert_one({
        "_id": PRODUCT, "supplyId": SUPPLIER, "assetId": ASSET, "name": "Trail jacket",
        "type": "apparel", "unit": "piece", "price": 129.0, "cover": "/public/demo/cover-0.jpg",
        "color": ["red", "navy"], "size": [38, 40, 42],
        "thumbnail": ["/public/demo/thumb-0-a.jpg", "/public/demo/thumb-0-b.jpg"],
        "status": 1, "onsaleTime": now - datetime.timedelta(days=1), "createTime": now})
    address = {"province": "Zhejiang", "city": "Hangzhou", "area": "Xihu",
               "addr": "18 Lingyin Road", "contact": "Li Wei", "phone": "13800000000"}
    svc.db["address"].insert_one(dict(address, _id=ADDRESS, userId=customer, defualt=1,
                                      createTime=now))
    line = {"supplyId": SUPPLIER, "productId": PRODUCT, "name": "Trail jacket", "size": 40,
            "color": "red", "unit": "piece", "cover": "/public/demo/cover-0.jpg"}
    svc.db["shopCart"].insert_one(dict(line, _id=CART_LINE, userId=customer, createTime=now))
    svc.db["order"].insert_one({
        "_id": ORDER, "userId": customer, "supplyId": SUPPLIER, "address": address,
        "products": [dict(line, id=ORDER_LINE, status=-1)], "deliveryMethod": "express",
        "remark": "please ring twice", "status": -1, "isCancel": 1, "createTime": now})
    svc.db["collect"].insert_one({"_id": FAVOURITE, "userId": customer, "supplyId": SUPPLIER,
                                  "productId": PRODUCT, "createTime": now})


def faults_by_route(output):
    """How many requests of each path ended in the handler's fault guard: each fault report
    is followed by the group's access line of its request (one request at a time here)."""
    counts, pending = {}, 0
    for line in output.splitlines():
        if line == "recover success.":
            pending += 1
        elif pending and "=> /" in line:
            path = line.split("=> ", 1)[1]
            counts[path] = counts.get(path, 0) + pending
            pending = 0
    return counts


def test_every_answer_matches_the_document(tmp_path):
    with Service() as svc:
        os.symlink(os.path.dirname(DOCUMENT), os.path.join(svc.workdir, "static"))
        served_url = "http://127.0.0.1:%d/public/openapi.yaml" % svc.port
        status, headers, served = http("GET", served_url)
        assert status == 200
        assert headers["Content-Type"] == "application/yaml"
        with open(DOCUMENT, "rb") as f:
            assert served == f.read()

        seed.seed(svc.bed["ZARN_TEST_MONGO_URI"], svc.database)
        store_examples(svc)
        run = subprocess.run(
            [os.path.join(VENV_BIN, "schemathesis"), "run", served_url,
             "--url", "http://127.0.0.1:%d" % svc.port,
             "--header", "Authorization: Bearer " + svc.token(CUSTOMER, hours=2),
             "--checks", CHECKS,
             "--max-examples", os.environ.get("ZARN_SCHEMATHESIS_EXAMPLES", "40"),
             "--seed", os.environ.get("ZARN_SCHEMATHESIS_SEED", "15"),
             # One worker: Debian's Python 3.11.2 fails when threads parse source at once,
             # which the generator's workers do.
             "--workers", "1", "--request-timeout", "30",
             "--generation-database", "none", "--no-color",
             "--report", "junit", "--report-dir", str(tmp_path)],
            capture_output=True, text=True, timeout=900, cwd=str(tmp_path))
        print(run.stdout[-20000:])
        print(run.stderr[-5000:], file=sys.stderr)
        assert run.returncode == 0, "schemathesis found answers that the document does not describe"

        assert svc.proc.poll() is None, "zarn ended during the run:\n" + svc.output()[-5000:]
        status, _, _ = http("GET", svc.base + "/printr")
        assert status == 200
        output = svc.output()
        for report in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
            assert report not in output, output[output.index(report) - 2000:][:6000]
        print("fault reports (answered 系统异常, as documented), by route:", faults_by_route(output))
