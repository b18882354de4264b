"""The store stopped in the middle of a mixed load of storefront requests and started again on
the same port and data: every request is answered while it is away (an error envelope within
the store's time-out, /printr at once), answers succeed again soon after it is back, and no
order creation or cancellation is left half-done."""
import time
import uuid

import pytest
from bson import ObjectId

from load import Customer, MixedLoad
from servers import OwnMongo
from service import Service

STORE_TIMEOUT = 3.0  # the connection and server-selection time-outs of the connection string
MARGIN = 1.5  # the handler's own work, and a slow sanitizer build
RECOVERY = 5.0
CUSTOMERS = ["64b7f0c2a1b2c3d4e5f6%04x" % i for i in range(6)]
ROUTES = ["/shopCart/create", "/shopCart/list", "/shopCart/groupList", "/order/createBatch",
          "/order/list", "/order/count", "/order/cancelOrComplete", "/product/list"]


def registered_routes(svc, token):
    """The routes this build has; a storefront route not yet built answers 404."""
    out = []
    for route in ROUTES:
        if route == "/order/cancelOrComplete":
            answer = svc.post(route + "/" + "0" * 24, user=token)
        elif route.endswith(("create", "createBatch")):
            answer = svc.post(route, user=token)
        else:
            answer = svc.get(route, user=token)
        if answer[0] != 404:
            out.append(route)
    return out


def reserve_lines(svc, user, suppliers, sets=60):
    """Cart lines of one customer to be ordered during the load: one per supplier in each
    set, enough for the whole load."""
    reserve = []
    for _ in range(sets):
        one = {}
        for supplier in suppliers:
            name = "line-" + uuid.uuid4().hex
            line_id = svc.db.shopCart.insert_one({
                "userId": ObjectId(user), "supplyId": ObjectId(supplier), "name": name,
                "productId": ObjectId(), "size": 38}).inserted_id
            one[supplier] = [(str(line_id), name)]
        reserve.append(one)
    return reserve


@pytest.fixture(scope="module")
def outage():
    """Runs the load: 3 s with the store, 7 s without it, 8 s with it again."""
    with OwnMongo() as store, Service(bed={"ZARN_TEST_MONGO_URI": store.uri}) as svc:
        routes = registered_routes(svc, svc.token(CUSTOMERS[0]))
        if "/shopCart/create" not in routes:
            pytest.skip("this build has no cart routes yet")
        suppliers = [str(svc.users.insert_one({"name": n, "avatar": n + ".png",
                                               "email": n + "@x.cn"}).inserted_id)
                     for n in ("lumen", "ferro")]
        customers = [Customer(u, svc.token(u), reserve_lines(svc, u, suppliers))
                     for u in CUSTOMERS]
        load = MixedLoad(svc.base, customers, suppliers, routes)
        load.start()
        time.sleep(3)
        store.stop()
        down_at = time.time()
        time.sleep(7)
        store.start()
        up_at = time.time()
        time.sleep(8)
        load.stop()
        load.routes, load.down_at, load.up_at = routes, down_at, up_at
        load.stored_orders = list(svc.db.order.find({}))
        load.stored_lines = list(svc.db.shopCart.find({}))
        load.output = svc.output()
        assert svc.proc.poll() is None, "the service ended:\n" + load.output[-3000:]
        yield load


def describe(answers):
    return "\n".join("%-20s %6.2fs %s %s" % (a.route, a.seconds, a.status, str(a.body)[:160])
                     for a in answers[:20])


def test_every_request_is_answered_with_an_envelope(outage):
    bad = [a for a in outage.answers if not (a.status == 200 and a.envelope)]
    assert not bad, describe(bad)


def test_the_load_ran_before_during_and_after(outage):
    """Each route answered with success before the outage, so that the faults seen later are
    the outage's."""
    before = {a.route for a in outage.answers if a.end < outage.down_at and a.ok}
    assert before >= set(outage.routes) | {"/printr"}, before
    during = [a for a in outage.answers if a.start > outage.down_at + 0.5 and a.end < outage.up_at
              and a.route != "/printr"]
    assert any(not a.ok for a in during), "no request met the stopped store"


@pytest.mark.parametrize("route", [
    pytest.param(r, marks=pytest.mark.skip(reason="made only after an order list that succeeded"))
    if r == "/order/cancelOrComplete" else r for r in ROUTES])
def test_requests_meet_the_stopped_store_with_an_error_within_the_time_out(outage, route):
    """A request made while the store is away fails (never an answer of success made of
    nothing) and fails within the store's time-out."""
    if route not in outage.routes:
        pytest.skip("this build has no %s yet" % route)
    away = [a for a in outage.answers if a.start > outage.down_at and a.end < outage.up_at
            and a.route == route]
    assert away, "no %s request met the stopped store" % route
    slow = [a for a in away if a.seconds > STORE_TIMEOUT + MARGIN]
    assert not slow, describe(sorted(slow, key=lambda a: -a.seconds))
    succeeded = [a for a in away if a.ok]
    assert not succeeded, describe(succeeded)


def test_printr_answers_at_once_throughout(outage):
    printr = [a for a in outage.answers if a.route == "/printr"]
    assert len(printr) > 50
    late = [a for a in printr if a.seconds > 1.0 or not a.ok]
    assert not late, describe(late)


def test_answers_succeed_again_soon_after_the_store_is_back(outage):
    after = [a for a in outage.answers if a.start > outage.up_at + RECOVERY]
    assert after, "no request after the recovery time"
    failed = [a for a in after if not a.ok]
    assert not failed, describe(failed)
    assert {a.route for a in after} >= set(outage.routes)


def test_no_order_creation_is_half_done(outage):
    """Each request of an order creation ends with its order stored and its cart lines gone,
    or with no order and every line still in the cart."""
    if "/order/createBatch" not in outage.routes:
        pytest.skip("this build has no order routes yet")
    in_cart = {line["name"] for line in outage.stored_lines}
    ordered = {}
    for order in outage.stored_orders:
        for line in order.get("products", []):
            ordered.setdefault(line["name"], []).append(order["_id"])
    half_done = []
    for call in outage.orders:
        for supplier, names in call.requests:
            orders = {o for n in names for o in ordered.get(n, [])}
            kept = [n for n in names if n in in_cart]
            whole_order = len(orders) == 1 and all(len(ordered.get(n, [])) == 1 for n in names)
            if not ((whole_order and not kept) or (not orders and len(kept) == len(names))):
                half_done.append("%s supplier %s: %d orders, %d of %d lines left in the cart, "
                                 "answer %s" % (call.user, supplier, len(orders), len(kept),
                                                len(names), call.answer.body))
    assert outage.orders and any(c.answer.ok for c in outage.orders)
    assert not half_done, "\n".join(half_done)


def test_no_cancellation_is_half_done(outage):
    """An order and its lines are cancelled together or not at all: a stored order's lines
    all have the order's status."""
    if "/order/cancelOrComplete" not in outage.routes:
        pytest.skip("this build has no order routes yet")
    cancels = [a for a in outage.answers if a.route == "/order/cancelOrComplete"]
    assert any(a.ok for a in cancels), "no order was cancelled"
    mixed = ["order %s status %s, lines %s" % (o["_id"], o.get("status"),
                                               [line.get("status") for line in o["products"]])
             for o in outage.stored_orders if o.get("products")
             and any(line.get("status") != o.get("status") for line in o["products"])]
    assert not mixed, "\n".join(mixed)
