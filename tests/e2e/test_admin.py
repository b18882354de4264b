"""The admin listener of a running zarn: off unless ZARN_ADMIN_PORT names a port and apart from
the API's routes; /healthz; /readyz failing while the store or the bus is down and succeeding
again once it is back (servers of the test's own: the shared test bed's are never stopped);
/metrics counting the requests made by route and code."""
import concurrent.futures
import re
import subprocess
import time

import pytest

from servers import OwnMongo, OwnNats
from service import Service
from stack import free_port, http


def listening_ports(pid):
    out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True, check=True).stdout
    return {int(line.split()[3].rsplit(":", 1)[1]) for line in out.splitlines()
            if "pid=%d," % pid in line}


def samples(text):
    """The Prometheus text format's samples by series."""
    out = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            series, value = line.rsplit(" ", 1)
            out[series] = float(value)
    return out


def wait_until(what, timeout=30):
    deadline = time.time() + timeout
    while True:
        value = what()
        if value or time.time() > deadline:
            return value
        time.sleep(0.2)


@pytest.fixture(scope="module")
def own():
    """zarn with an admin port, on a store and a bus of the test's own."""
    with OwnMongo() as store, OwnNats() as bus:
        admin_port = free_port()
        s = Service(extra_env={"ZARN_ADMIN_PORT": str(admin_port)},
                    bed={"ZARN_TEST_MONGO_URI": store.uri, "ZARN_TEST_NATS_URL": bus.url})
        with s:
            s.admin = "http://127.0.0.1:%d" % admin_port
            yield s, {"store": store, "bus": bus}


def ready(svc):
    status, _, body = http("GET", svc.admin + "/readyz", timeout=10)
    return status, body.decode()


def test_admin_off_by_default_and_apart_from_the_routes():
    with Service() as svc:
        assert listening_ports(svc.proc.pid) == {svc.port}
        for path in ("/healthz", "/readyz", "/metrics"):
            assert http("GET", "http://127.0.0.1:%d%s" % (svc.port, path))[0] == 404
    with Service(extra_env={"ZARN_ADMIN_PORT": "not-a-port"}) as svc:
        assert listening_ports(svc.proc.pid) == {svc.port}


@pytest.mark.parametrize("part, down_text", [("store", "store: "), ("bus", "bus: not connected")])
def test_readyz_fails_while_a_part_is_down_and_recovers(own, part, down_text):
    svc, servers = own
    assert ready(svc) == (200, "ready\n")
    servers[part].stop()
    try:
        status, body = wait_until(lambda: (lambda r: r if r[0] == 503 else None)(ready(svc)))
        assert status == 503 and down_text in body, body
        # The process is up all the while, and readiness answers at once however many ask.
        assert http("GET", svc.admin + "/healthz")[:1] == (200,)
        started = time.time()
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            answers = list(pool.map(lambda _: ready(svc), range(32)))
        assert {a[0] for a in answers} == {503}
        assert time.time() - started < 10
        if part == "store":
            # Requests waiting for the store hold their handler slots and store clients. The
            # first request after the store went may fail at once and make the driver notice;
            # the later ones wait for the store (3 s, the connection string's time-out).
            assert svc.get("/supply/list")[1]["errorNo"] == 500
            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                waiting = [pool.submit(svc.get, "/supply/list") for _ in range(4)]

                def held():
                    m = samples(http("GET", svc.admin + "/metrics")[2].decode())
                    return (m["zarn_http_handler_slots_in_use"] >= 4 and
                            m["zarn_store_clients_in_use"] >= 4)

                assert wait_until(held, timeout=2.5), "the waiting requests were not counted"
                assert [w.result()[1]["errorNo"] for w in waiting] == [500] * 4
    finally:
        servers[part].start()
    assert wait_until(lambda: ready(svc)[0] == 200, timeout=60), ready(svc)
    assert svc.get("/supply/list")[1]["errorNo"] == 200
    metrics = samples(http("GET", svc.admin + "/metrics")[2].decode())
    assert metrics["zarn_bus_connected"] == 1
    if part == "bus":
        assert metrics["zarn_bus_reconnections_total"] >= 1
    assert svc.proc.poll() is None


def test_metrics_count_the_requests_by_route_and_code(own):
    svc, _ = own
    before = samples(http("GET", svc.admin + "/metrics")[2].decode())
    calls = [("GET", "/printr", "GET /zarn/printr")] * 3 + [
        ("GET", "/supply/list", "GET /zarn/supply/list"),
        ("GET", "/product/detail/5f1a2b3c4d5e6f7a8b9c0a01", "GET /zarn/product/detail/:id"),
        ("GET", "/product/detail/5f1a2b3c4d5e6f7a8b9c0a02", "GET /zarn/product/detail/:id"),
        ("POST", "/printr", "unmatched"),
        ("GET", "/no/such/route", "unmatched"),
    ]
    seen = {}
    for method, path, route in calls:
        status = svc.call(method, path)[0]
        seen[(route, str(status))] = seen.get((route, str(status)), 0) + 1
    assert seen[("unmatched", "404")] == 2  # the wrong method and the unknown path

    text = http("GET", svc.admin + "/metrics")[2].decode()
    after = samples(text)
    for (route, code), n in seen.items():
        series = 'zarn_http_requests_total{code="%s",route="%s"}' % (code, route)
        assert after[series] - before.get(series, 0) == n, (series, text)
        count = 'zarn_http_request_duration_seconds_count{route="%s"}' % route
        assert after[count] - before.get(count, 0) >= n
    assert "# TYPE zarn_http_request_duration_seconds histogram" in text
    assert after['zarn_http_request_duration_seconds_bucket{route="GET /zarn/printr",le="+Inf"}'] \
        == after['zarn_http_request_duration_seconds_count{route="GET /zarn/printr"}']
    assert after["zarn_http_handler_slots"] == 100
    assert 0 <= after["zarn_http_handler_slots_in_use"] <= 100
    assert after["zarn_store_clients"] >= 100
    assert after["zarn_store_clients_in_use"] >= 0
    assert after["zarn_bus_connected"] == 1
    # The admin listener prints no access line; the API's lines are as they were.
    out = svc.output()
    assert "/metrics" not in out and "/readyz" not in out and "/healthz" not in out
    assert re.search(r"\[HTTP\] .* \| 200 \| .* \| GET /zarn/printr", out)
