"""The bus server stopped and started again on the same port, under a running service and a
registration of the test's own: HTTP is served throughout, the service prints the lost and the
regained connection, and the registration's stream watcher and responder resume."""
import time

from probe import Probe, wait_until
from servers import OwnNats
from service import Service

CUSTOMER = "64b7f0c2a1b2c3d4e5f60718"


def answers_at_once(svc, path, user=None):
    """The route's envelope, which must come within a second."""
    start = time.time()
    status, body = svc.get(path, user=user, timeout=5)
    assert time.time() - start < 1.0, "%s took %.2fs" % (path, time.time() - start)
    assert status == 200 and isinstance(body, dict), (path, status, body)
    return body


def registered(svc, path, user):
    return svc.get(path, user=user)[0] != 404


def test_bus_lost_and_regained():
    with OwnNats() as nats, Service(bed={"ZARN_TEST_NATS_URL": nats.url}) as svc, \
            Probe(nats.url) as probe:
        token = svc.token(CUSTOMER)
        # A store route while the bus is away, once the storefront has one.
        store_route = "/shopCart/list" if registered(svc, "/shopCart/list", token) else None
        probe.wait_count("Watching Stream succ=> " + probe.name, 1)
        assert wait_until(lambda: probe.answers('{"round":1}'), 10)
        probe.push('{"round":1}')
        probe.wait_count('probe: took {"round":1}', 1)

        nats.stop()
        assert wait_until(lambda: " Got disconnected! Reason: " in svc.output(), 15), svc.output()
        outage_end = time.time() + 3
        while time.time() < outage_end:
            assert answers_at_once(svc, "/printr")["errorNo"] == 200
            if store_route:
                assert answers_at_once(svc, store_route, token)["errorNo"] == 200
            time.sleep(0.1)
        assert not probe.answers('{"round":"away"}')

        nats.start()
        reconnected = " Got reconnected to nats://127.0.0.1:%d!" % nats.port
        assert wait_until(lambda: reconnected in svc.output(), 20), svc.output()
        probe.wait_count(" Got reconnected to ", 1)
        probe.wait_count("Watching Stream succ=> " + probe.name, 2)
        assert wait_until(lambda: probe.answers('{"round":2}'), 10), probe.output()
        probe.push('{"round":2}')
        probe.wait_count('probe: took {"round":2}', 1)
        assert answers_at_once(svc, "/printr")["errorNo"] == 200
        assert svc.proc.poll() is None
