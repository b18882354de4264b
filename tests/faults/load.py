"""A mixed load of storefront requests by several customers at once, every answer recorded
with its time, for tests that take the store away in the middle of it.

Each customer puts lines of two suppliers into the cart, orders lines reserved for it (one
request per supplier) and cancels its newest order, while it reads its cart (paged and grouped),
its orders and the products. Cart-line names are unique, so that the store can be searched
afterwards for what became of every line that was sent to be ordered."""
import json
import os
import subprocess
import sys
import threading
import time
import urllib.parse
import uuid
from dataclasses import dataclass, field

from stack import http

HERE = os.path.dirname(os.path.abspath(__file__))


@dataclass
class Answer:
    route: str
    start: float
    end: float
    status: int = 0  # 0: no HTTP answer at all
    body: object = None  # the decoded envelope, else the raw bytes or the exception's text

    @property
    def seconds(self):
        return self.end - self.start

    @property
    def envelope(self):
        return isinstance(self.body, dict) and list(self.body) == ["errorNo", "result",
                                                                   "errorDesc"]

    @property
    def ok(self):
        return self.status == 200 and self.envelope and self.body["errorNo"] == 200


@dataclass
class OrderCall:
    """One order creation: the cart lines (their names) of each request, and its answer."""
    user: str
    requests: list  # [(supplier id, [line name, ...]), ...]
    answer: Answer = None


@dataclass
class Customer:
    user: str
    token: str
    # Cart lines put into the store for this customer before the load, to be ordered: a list
    # of sets, each {supplier id: [(line id, name), ...]}.
    reserve: list = field(default_factory=list)


def reads(supplier):
    """The read routes and their parameters; the product list is of one supplier."""
    return [("/shopCart/list", "?page=1&size=20"), ("/shopCart/groupList", ""),
            ("/order/list", "?page=1&size=5"), ("/order/count", ""),
            ("/product/list", "?page=1&size=10&query=" + urllib.parse.quote(
                json.dumps({"supplyId": supplier})))]


READ_PERIOD = 0.1  # seconds between two requests of one read route
# Per read route. With the writers and orderers, the requests in flight stay well below the
# service's 100 handler slots: once all slots wait on the store, /printr waits for a slot too.
READERS_IN_FLIGHT = 10


class MixedLoad:
    def __init__(self, base, customers, suppliers, routes, timeout=30):
        """`routes`: the storefront routes this build registers (paths without the group)."""
        self.base = base
        self.customers = customers
        self.suppliers = suppliers
        self.routes = routes
        self.timeout = timeout
        self.answers = []
        self.orders = []
        self._mu = threading.Lock()
        self._stop = threading.Event()
        self._threads = []

    def call(self, customer, method, route, body=None, rest=""):
        """Calls `route` + `rest` (path parameters, the query) and records the answer under
        the route."""
        headers = {}
        if customer is not None:
            headers["Authorization"] = "Bearer " + customer.token
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        answer = Answer(route, time.time(), 0)
        try:
            answer.status, _, raw = http(method, self.base + route + rest, headers=headers,
                                         body=data, timeout=self.timeout)
            try:
                answer.body = json.loads(raw)
            except ValueError:
                answer.body = raw
        except Exception as e:  # no answer: refused, reset, timed out
            answer.body = "%s: %s" % (type(e).__name__, e)
        answer.end = time.time()
        with self._mu:
            self.answers.append(answer)
        return answer

    def _order_lines(self, c, lines_by_supplier):
        requests, body = [], []
        for supplier, lines in lines_by_supplier.items():
            requests.append((supplier, [name for _, name in lines]))
            body.append({"supply": {"_id": supplier}, "deliveryMethod": "express",
                         "address": {"name": "Ada", "phone": "13800000000"},
                         "products": [{"_id": line_id, "supplyId": supplier, "name": name,
                                       "productId": "64b7f0c2a1b2c3d4e5f6aaaa", "size": 38,
                                       "color": "red", "unit": "pcs", "cover": "c.png"}
                                      for line_id, name in lines]})
        call = OrderCall(c.user, requests)
        call.answer = self.call(c, "POST", "/order/createBatch", body)
        with self._mu:
            self.orders.append(call)

    def _writer(self, c):
        """Lines into the cart and the cancellation of the newest order, a few times a
        second."""
        while not self._stop.is_set():
            for supplier in self.suppliers:
                self.call(c, "POST", "/shopCart/create", {
                    "supplyId": supplier, "productId": "64b7f0c2a1b2c3d4e5f6aaaa",
                    "name": "line-" + uuid.uuid4().hex, "size": 38, "color": "red",
                    "unit": "pcs", "cover": "c.png"})
            if "/order/cancelOrComplete" in self.routes:
                self._cancel_newest(c)
            self._stop.wait(0.1)

    def _orderer(self, c):
        """Orders of the customer's reserved cart lines, one set after another whatever the
        store does, so that orders are made while it goes away too. Each set is sent once,
        whatever the answer: what became of its lines is read from the store at the end."""
        while not self._stop.is_set() and c.reserve:
            self._order_lines(c, c.reserve.pop())
            self._stop.wait(0.2)

    def _cancel_newest(self, c):
        """Cancels the customer's newest order when it is still placed."""
        a = self.call(c, "GET", "/order/list", rest="?page=1&size=1")
        if a.ok and a.body["result"]["list"]:
            order = a.body["result"]["list"][0]
            if order.get("status") == -1:
                self.call(c, "POST", "/order/cancelOrComplete", rest="/" + order["_id"])

    def _reader(self, route, rest):
        """Requests of the route at a steady pace, each on a thread of its own and by the next
        customer, whether or not the earlier ones have been answered: a request held up by the
        store holds up no later one."""
        turn = 0
        in_flight = []
        while not self._stop.is_set():
            in_flight = [t for t in in_flight if t.is_alive()]
            if len(in_flight) < READERS_IN_FLIGHT:
                c = self.customers[turn % len(self.customers)]
                turn += 1
                t = threading.Thread(target=self.call, args=(c, "GET", route, None, rest),
                                     daemon=True)
                t.start()
                in_flight.append(t)
            self._stop.wait(READ_PERIOD)
        for t in in_flight:
            t.join(timeout=2 * self.timeout)

    def _printr(self):
        """/printr from a process of its own (prober.py): its answer times are the service's,
        not the waits of this busy process."""
        prober = subprocess.Popen([sys.executable, os.path.join(HERE, "prober.py"),
                                   self.base + "/printr"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        threading.Thread(target=lambda: (self._stop.wait(), prober.stdin.close()),
                         daemon=True).start()
        for line in prober.stdout:
            start, seconds, status, body = line.rstrip("\n").split(" ", 3)
            answer = Answer("/printr", float(start), float(start) + float(seconds), int(status))
            try:
                answer.body = json.loads(body)
            except ValueError:
                answer.body = body
            with self._mu:
                self.answers.append(answer)
        prober.wait()

    def start(self):
        """One writer per customer, and a reader per read route."""
        targets = [(self._printr, ())] + [(self._writer, (c,)) for c in self.customers]
        if "/order/createBatch" in self.routes:
            targets += [(self._orderer, (c,)) for c in self.customers]
        targets += [(self._reader, read) for read in reads(self.suppliers[0])
                    if read[0] in self.routes]
        for target, args in targets:
            t = threading.Thread(target=target, args=args, daemon=True)
            t.start()
            self._threads.append(t)

    def stop(self):
        self._stop.set()
        for t in self._threads:
            t.join(timeout=2 * self.timeout)
        assert not any(t.is_alive() for t in self._threads), "a load thread did not end"
