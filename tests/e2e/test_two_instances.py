"""Two zarn instances on one store and one bus behind nginx (started here, with its own
configuration and prefix in a temporary folder, on free ports), configured as
config/nginx-zarn.conf: a mixed load of reads and creations, order creations from prepared
carts among them, while one instance stops in the middle. Every answer received is correct,
no POST is sent to both instances, every order creation answered with success is stored
exactly once, and one answered with a gateway error is stored at most once, with the cart
lines of whatever was not stored still in the cart."""
import collections
import concurrent.futures
import datetime
import json
import os
import random
import re
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse
import uuid

import pytest
from bson import ObjectId

from servers import wait_port
from service import Service
from stack import SOURCE_DIR, free_port, http, stop_process

CUSTOMERS = 60   # each places the orders of a prepared cart once
WORKERS = 16
LOAD_SECONDS = 8  # one instance stops after a quarter of it

NGINX_MAIN = """
worker_processes 2;
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/error.log info;
events {{ worker_connections 1024; }}
http {{
  log_format upstreams '$request_method $uri $status "$upstream_addr"';
  access_log {dir}/access.log upstreams;
  client_body_temp_path {dir}/tmp;
  proxy_temp_path {dir}/tmp;
  fastcgi_temp_path {dir}/tmp;
  uwsgi_temp_path {dir}/tmp;
  scgi_temp_path {dir}/tmp;
  include {dir}/zarn.conf;
}}
"""


class Nginx:
    """nginx with the repository's example configuration, the ports made the test's own."""

    def __init__(self, instance_ports):
        self.port = free_port()
        self._dir = tempfile.TemporaryDirectory()
        d = self._dir.name
        os.chmod(d, 0o755)  # the workers may run as another user
        os.makedirs(os.path.join(d, "tmp"), mode=0o777)
        with open(os.path.join(SOURCE_DIR, "config", "nginx-zarn.conf")) as f:
            conf = f.read()
        for example, port in zip((8081, 8082), instance_ports):
            conf = conf.replace("127.0.0.1:%d" % example, "127.0.0.1:%d" % port)
        conf = conf.replace("listen 8080;", "listen 127.0.0.1:%d;" % self.port)
        with open(os.path.join(d, "zarn.conf"), "w") as f:
            f.write(conf)
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write(NGINX_MAIN.format(dir=d))
        self.access_log = os.path.join(d, "access.log")

    def __enter__(self):
        d = self._dir.name
        self.proc = subprocess.Popen(["nginx", "-p", d, "-c", os.path.join(d, "nginx.conf")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        wait_port(self.port, self.proc, os.path.join(d, "error.log"))
        return self

    def __exit__(self, *exc):
        stop_process(self.proc, signal.SIGQUIT)  # this nginx only: the master we started
        self._dir.cleanup()
        return False

    def log(self):
        with open(self.access_log) as f:
            return [re.match(r'(\S+) (\S+) (\d+) "(.*)"', line).groups() for line in f]


def seed(svc, tag):
    """Two suppliers with a product each, customers with a cart of both, a customer whose
    cart and orders stay as they are."""
    s1, s2 = ObjectId(), ObjectId()
    svc.users.insert_many([{"_id": s, "name": "%s-%d" % (tag, i), "createTime": "2024-01-02 03:04:05"}
                           for i, s in enumerate((s1, s2))])
    product = svc.db.product.insert_one({
        "supplyId": s1, "name": tag + "-product", "status": 1,
        "onsaleTime": datetime.datetime(2024, 1, 2)}).inserted_id

    def cart(user):
        lines = [{"_id": ObjectId(), "userId": user, "supplyId": s, "productId": ObjectId(),
                  "name": "%s-%d" % (tag, n), "size": n, "color": "red", "unit": "piece",
                  "createTime": datetime.datetime.now(datetime.timezone.utc)}
                 for n, s in enumerate((s1, s1, s2))]
        svc.db.shopCart.insert_many(lines)
        return lines

    customers = [ObjectId() for _ in range(CUSTOMERS)]
    carts = {c: cart(c) for c in customers}
    still = ObjectId()
    cart(still)
    svc.db.order.insert_one({"userId": still, "supplyId": s2, "status": 1, "isCancel": 1,
                             "createTime": datetime.datetime(2024, 1, 3)})
    return {"suppliers": (s1, s2), "product": product, "carts": carts, "still": still}


def order_body(lines):
    groups = collections.OrderedDict()
    for line in lines:
        groups.setdefault(line["supplyId"], []).append(line)
    return [{"supply": {"_id": str(s)}, "deliveryMethod": "express", "remark": "",
             "products": [{k: (str(v) if isinstance(v, ObjectId) else v)
                           for k, v in line.items() if k != "createTime"} for line in group]}
            for s, group in groups.items()]


class Load:
    """What the workers send: reads, with the creations spread evenly over the first three
    quarters of the load's time, until the time is up and every creation has been sent."""

    def __init__(self, creations, reads, seconds):
        self._creations = creations
        self._reads = reads
        self._seconds = seconds
        self._taken = 0
        self._start = time.time()
        self._random = random.Random(11)
        self._lock = threading.Lock()

    def next(self):
        with self._lock:
            elapsed = time.time() - self._start
            due = min(len(self._creations),
                      int(len(self._creations) * elapsed / (self._seconds * 0.75)) + 1)
            if self._taken < due:
                self._taken += 1
                return self._creations[self._taken - 1]
            if elapsed > self._seconds:
                return None
            return ("read", self._random.choice(self._reads))


class Client:
    """Calls through nginx; records what came back."""

    def __init__(self, base, tokens):
        self.base = base
        self.tokens = tokens

    def call(self, method, path, user=None, body=None):
        headers = {}
        if user is not None:
            headers["Authorization"] = "Bearer " + self.tokens[user]
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        status, _, answer = http(method, self.base + path, headers=headers, body=data, timeout=60)
        try:
            return status, json.loads(answer)
        except ValueError:
            return status, answer


@pytest.fixture
def two():
    a = Service()
    b = Service(database=a.database)
    with a, b, Nginx((a.port, b.port)) as nginx:
        yield a, b, nginx


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGKILL], ids=["SIGTERM", "SIGKILL"])
def test_mixed_load_while_one_instance_stops(two, stop):
    a, b, nginx = two
    tag = "two-" + uuid.uuid4().hex[:10]
    data = seed(a, tag)
    s1, s2 = data["suppliers"]
    still = data["still"]
    users = list(data["carts"]) + [still]
    tokens = {u: a.token(str(u)) for u in users}
    client = Client("http://127.0.0.1:%d/zarn" % nginx.port, tokens)

    # The reads and what each must answer, taken from one instance before the load.
    reads = {
        "printr": ("GET", "/printr", None),
        "detail": ("GET", "/product/detail/%s" % data["product"], still),
        "cart": ("GET", "/shopCart/groupList", still),
        "count": ("GET", "/order/count", still),
        "orders": ("GET", "/order/list", still),
        "supply": ("GET", "/supply/list?" + urllib.parse.urlencode(
            {"query": json.dumps({"name": tag + "-0"})}), None),
    }
    direct = Client("http://127.0.0.1:%d/zarn" % b.port, tokens)
    expected = {name: direct.call(*call) for name, call in reads.items()}
    for name, (status, body) in expected.items():
        assert status == 200 and body["errorNo"] == 200, (name, body)
    assert expected["count"][1]["result"] == {"-1": 0, "1": 1, "2": 0, "3": 0}
    assert len(expected["cart"][1]["result"]) == 2

    creations = [("order", c) for c in data["carts"]]
    creations += [("address", uuid.uuid4().hex) for _ in range(CUSTOMERS)]
    random.Random(7).shuffle(creations)
    load = Load(creations, list(reads), LOAD_SECONDS)
    answers = []  # (task, status, body, when it was sent)

    def worker():
        while (task := load.next()) is not None:
            kind, what = task
            sent = time.time()
            if kind == "read":
                answer = client.call(*reads[what])
            elif kind == "order":
                answer = client.call("POST", "/order/createBatch", what,
                                     order_body(data["carts"][what]))
            else:
                answer = client.call("POST", "/address/create", still,
                                     {"addr": what, "contact": "Li", "phone": "13800000000"})
            answers.append((task, *answer, sent))

    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        workers = [pool.submit(worker) for _ in range(WORKERS)]
        time.sleep(LOAD_SECONDS / 4)
        a.proc.send_signal(stop)
        stopped_at = time.time()
        assert a.proc.wait(timeout=10) == (1 if stop == signal.SIGTERM else -signal.SIGKILL)
        gone_at = time.time()
        for w in workers:
            w.result()
    assert b.proc.poll() is None
    assert any(sent < stopped_at for (kind, _), _, _, sent in answers if kind == "order")
    assert any(sent > gone_at + 1 for (kind, _), _, _, sent in answers if kind == "order")

    # Every answer received is correct; the only failures are gateway errors of POSTs that
    # were in flight on the stopped instance, which nginx does not send again.
    unanswered = collections.Counter()
    for (kind, what), status, body, _ in answers:
        if kind == "read":
            assert (status, body) == expected[what], (what, status, body)
        elif status == 502:
            unanswered[kind] += 1
        else:
            assert status == 200 and body["errorNo"] == 200, (kind, status, body)
    assert sum(unanswered.values()) <= WORKERS, unanswered

    log = nginx.log()
    assert len(log) >= len(answers)
    served = collections.Counter()
    for method, uri, status, upstreams in log:
        tried = [u.strip() for u in upstreams.split(",")]
        if method == "POST":
            assert len(tried) == 1, (method, uri, status, upstreams)
        served[tried[-1]] += 1
    assert served["127.0.0.1:%d" % a.port] > 0 and served["127.0.0.1:%d" % b.port] > 0

    # Order creations: stored exactly once when answered with success, at most once per
    # supplier otherwise, and a cart line leaves the cart only when its order is stored.
    outcome = {c: (status, body) for (kind, c), status, body, _ in answers if kind == "order"}
    placed = 0
    for customer, lines in data["carts"].items():
        status, body = outcome[customer]
        orders = list(a.db.order.find({"userId": customer}))
        by_supplier = collections.Counter(o["supplyId"] for o in orders)
        left = {d["_id"] for d in a.db.shopCart.find({"userId": customer})}
        if status == 200:
            assert body["result"] is True
            assert by_supplier == {s1: 1, s2: 1}, orders
            assert left == set()
            names = sorted(p["name"] for o in orders for p in o["products"])
            assert names == sorted(line["name"] for line in lines)
            placed += 1
        else:
            assert max(by_supplier.values(), default=0) <= 1, orders
            for line in lines:
                if by_supplier[line["supplyId"]] == 0:
                    assert line["_id"] in left, (customer, line)
    assert placed >= CUSTOMERS - WORKERS
    retried = sum(1 for m, _, _, u in log if "," in u)
    print("%s: %d requests, %d passed on to the other instance, unanswered %s, served %s, "
          "%d of %d carts ordered" % (signal.Signals(stop).name, len(log), retried,
                                      dict(unanswered), dict(served), placed, CUSTOMERS))

    # Address creations likewise: each created address is stored once.
    addresses = collections.Counter(d["addr"] for d in a.db.address.find({"userId": still}))
    for (kind, what), status, body, _ in answers:
        if kind == "address":
            assert addresses[what] == (1 if status == 200 else addresses[what]), what
            assert addresses[what] <= 1, what
