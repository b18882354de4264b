"""No secret in what the service writes: after a run against servers that ask for passwords (the
store's in its connection string, the bus's in its URL, Redis's in its configuration value) and
with a token key of its own, in which tokens travel in the header, the query and the cookie,
bad tokens are refused, the bus and the store go away and come back, and two starts fail on a
refused password, the service's standard output, standard error and log files hold no password,
no key and no token.

Every secret is made of distinctive pieces joined by characters that addresses treat specially,
so that a secret printed in part (cut at one of them) is found as well."""
import base64
import glob
import hmac
import json
import os
import re
import time
import urllib.parse

import pytest

from probe import wait_until
from servers import OwnMongo, OwnNats, OwnRedis
from service import ZONE, Service
from stack import BINARY_DIR, http

MONGO_USER = "zarnshop"
MONGO_PASSWORD = "M0ngoQk?Wv7Tx2#Rt2Hn5,Yx9Pa3@Lp4Bs8%Hz6Ke1"
NATS_USER = "zarnbus"
NATS_PASSWORD = "N4tsJdG?h3KcW5#Vb8QmT1,Xs2LrA7@Fe9PuC4%Ny6Dw"
# The Redis value separates its fields with "#", so its password cannot hold one.
REDIS_PASSWORD = "R3disTyP?n6DkW2,Wf7EjX4@Gc5HbM8%Qa9Ls"
JWT_KEY = "J7wtKeyM?r4ZqP8#Ub3NcR6,Lg5VhS2@Dt9WkE1%Bo3"
# Passwords that the servers refuse, in the two starts that fail.
WRONG_NATS_PASSWORD = "Wr0ngNatsA?b3CdEf#5GhIj7,KlMn9@OpQr1%StUv"
WRONG_MONGO_PASSWORD = "Wr0ngMongoW?x2YzAb#4CdEf6,GhIj8@KlMn0%OpQr"
CUSTOMER = "64b7f0c2a1b2c3d4e5f60c03"
OTHER = "64b7f0c2a1b2c3d4e5f60d04"


def pieces(secret):
    """The parts of a secret between the special characters, each long enough to be found
    nowhere by chance; and the whole secret, as it stands and percent-encoded."""
    return [p for p in re.split(r"[?#,@%]", secret) if len(p) >= 6] + [
        secret, urllib.parse.quote(secret, safe="")]


def written_files(folder):
    """Everything the service and its configuration service wrote: standard output and error,
    the log file and its rotated files. The configuration files hold the secrets by design."""
    return [p for p in glob.glob(os.path.join(folder, "**"), recursive=True)
            if os.path.isfile(p) and os.path.basename(p) not in ("app.yaml", "values.yaml")]


def expired_token(user):
    """A token of the key whose "exp" has passed (the token tool makes none)."""
    def part(data):
        return base64.urlsafe_b64encode(data).rstrip(b"=").decode()
    head = part(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    claims = part(json.dumps({"id": user, "exp": int(time.time()) - 3600}).encode())
    signature = hmac.new(JWT_KEY.encode(), ("%s.%s" % (head, claims)).encode(), "sha256")
    return "%s.%s.%s" % (head, claims, part(signature.digest()))


def exercise(svc, tokens):
    """Routes with the token in each of its three places, refused tokens, handler errors."""
    good, other, expired = tokens
    return {
        "printr": svc.get("/printr"),
        "header": svc.post("/shopCart/create", user=good, body={
            "name": "lamp", "size": 38, "supplyId": "64b7f0c2a1b2c3d4e5f6aaaa"}),
        "query": svc.get("/shopCart/list", params={"token": good, "page": 1, "size": 5}),
        "cookie": http("GET", svc.base + "/shopCart/groupList", headers={"Cookie": "jwt=" + good}),
        "bad body": svc.post("/shopCart/create", user=good, body="{not json"),
        "bad signature": svc.get("/shopCart/list", user=other + "x"),
        "expired": svc.get("/shopCart/list", user=expired),
        "cut": svc.get("/shopCart/list", params={"token": good[:-3]}),
        "products": svc.get("/product/list", user=good, params={"page": 1, "size": 5}),
        "orders": svc.get("/order/list", user=good),
        "no orders": svc.post("/order/createBatch", user=good, body=[]),
    }


def refused_starts(svc, nats, mongo):
    """The service started with a bus password, then a store password, that the server
    refuses: each start fails, and writes why to its output and the log file."""
    wrong_bus = "nats://%s:%s@127.0.0.1:%d" % (NATS_USER, WRONG_NATS_PASSWORD, nats.port)
    wrong_store = svc.mongo_uri.replace(urllib.parse.quote(MONGO_PASSWORD, safe=""),
                                        urllib.parse.quote(WRONG_MONGO_PASSWORD, safe=""))
    assert wrong_store != svc.mongo_uri
    for name, env in (("wrong-bus", {"NATS": wrong_bus, "MONGO": svc.mongo_uri}),
                      ("wrong-store", {"MONGO": wrong_store})):
        svc._spawn([os.path.join(BINARY_DIR, "zarn"), "-conf",
                    os.path.join(svc._dir.name, "app.yaml")],
                   os.path.join(svc._dir.name, name + ".out"), dict(env, TZ=ZONE))
        assert svc._procs[-1].wait(timeout=60) != 0, name


@pytest.fixture(scope="module")
def run():
    with OwnMongo(MONGO_USER, MONGO_PASSWORD) as mongo, \
            OwnNats(NATS_USER, NATS_PASSWORD) as nats, OwnRedis(REDIS_PASSWORD) as redis:
        # The bus client takes the URL's password as it stands: percent-encoded it is refused.
        nats_url = "nats://%s:%s@127.0.0.1:%d" % (NATS_USER, NATS_PASSWORD, nats.port)
        redis_value = "127.0.0.1:%d#0#default#%s" % (redis.port, REDIS_PASSWORD)
        svc = Service(bed={"ZARN_TEST_MONGO_URI": mongo.uri, "ZARN_TEST_NATS_URL": nats_url},
                      jwt_key=JWT_KEY, redis_value=redis_value)
        with svc:
            tokens = [svc.token(CUSTOMER), svc.token(OTHER), expired_token(CUSTOMER)]
            answers = exercise(svc, tokens)
            for case in ("printr", "header", "query"):
                assert answers[case][1]["errorNo"] == 200, (case, answers[case])
            assert b'"errorNo":200' in answers["cookie"][2], answers["cookie"]
            assert answers["expired"][1]["errorNo"] == 401, answers["expired"]

            nats.stop()
            assert wait_until(lambda: " Got disconnected! Reason: " in svc.output(), 15)
            nats.start()
            assert wait_until(lambda: " Got reconnected to " in svc.output(), 20), svc.output()

            mongo.stop()
            exercise(svc, tokens)
            mongo.start()
            assert wait_until(
                lambda: svc.get("/shopCart/list", user=tokens[0])[1]["errorNo"] == 200, 15)
            exercise(svc, tokens)

            svc.proc.terminate()
            svc.proc.wait(timeout=15)
            refused_starts(svc, nats, mongo)
            texts = {}
            for path in written_files(svc._dir.name):
                with open(path, "rb") as f:
                    texts[os.path.relpath(path, svc._dir.name)] = f.read().decode(
                        "utf-8", "replace")
            yield texts, tokens


def test_the_run_wrote_its_output_and_log(run):
    texts, _ = run
    assert "conning to nats" in texts["zarn.out"]
    assert "config mongodns" in texts["zarn.out"]
    assert any(name.startswith("zarn.log") for name in texts), sorted(texts)
    assert "conn to nats failed" in texts["wrong-bus.out"]
    assert "mongo ping" in texts["wrong-store.out"]
    assert "the zarn service start fail" in texts["zarn.log"], "the failed start is logged"


@pytest.mark.parametrize("what,secret", [
    ("store password", MONGO_PASSWORD),
    ("bus password", NATS_PASSWORD),
    ("Redis password", REDIS_PASSWORD),
    ("token key", JWT_KEY),
    ("refused bus password", WRONG_NATS_PASSWORD),
    ("refused store password", WRONG_MONGO_PASSWORD),
])
def test_no_secret_is_written(run, what, secret):
    texts, _ = run
    found = ["%s: %r at %r" % (name, piece, text[max(0, text.find(piece) - 60):
                                                 text.find(piece) + 60])
             for name, text in texts.items() for piece in pieces(secret) if piece in text]
    assert not found, "the %s is written:\n%s" % (what, "\n".join(found))


def test_no_token_is_written(run):
    texts, tokens = run
    secrets = tokens + [tokens[1] + "x", tokens[0][:-3]]
    found = ["%s holds a token" % name for name, text in texts.items() for t in secrets
             if t in text or t.rsplit(".", 1)[-1] in text]
    assert not found, "\n".join(found)
