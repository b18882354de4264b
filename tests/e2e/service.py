"""A running zarn on the test bed's servers, for end-to-end tests of the storefront routes.

Each `Service` gets a database of its own on the test bed's MongoDB-compatible server, its own
configuration service on the test bed's bus (answering `sorvak-mongo` and `sorvak-redis`), and a
zarn process started in the zone Asia/Shanghai, so that local-time forms are really exercised.
Tests seed and read the store directly through `service.db` (pymongo) and call the routes with
`service.get` / `service.post`, as a customer whose token `service.token(user_id)` mints.

    @pytest.fixture(scope="module")
    def svc():
        with Service() as s:
            yield s
"""
import json
import os
import subprocess
import tempfile
import time
import uuid

import pymongo

from stack import BINARY_DIR, free_port, http, stop_process, wait_for_json

JWT_KEY = "e2e-storefront-signing-key"
ZONE = "Asia/Shanghai"


def testbed_env():
    """The test bed's addresses: from the environment, else from the file the ctest fixture
    wrote for the ctest process that started this test."""
    names = ("ZARN_TEST_NATS_URL", "ZARN_TEST_MONGO_URI", "ZARN_TEST_REDIS_ADDR")
    found = {n: os.environ[n] for n in names if os.environ.get(n)}
    if len(found) < len(names):
        path = "/tmp/zarn-testbed-%d/env" % os.getppid()
        if os.path.exists(path):
            with open(path) as f:
                for line in f:
                    key, _, value = line.strip().partition("=")
                    found.setdefault(key, value)
    missing = [n for n in names if n not in found]
    if missing:
        raise RuntimeError("test bed not running (missing %s); run under ctest or "
                           "scripts/testbed.sh run -- ..." % ", ".join(missing))
    return found


def wait_for_line(path, text, proc, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        with open(path, errors="replace") as f:
            if text in f.read():
                return
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    with open(path, errors="replace") as f:
        raise AssertionError("no %r from %s:\n%s" % (text, proc.args[0], f.read()))


class Service:
    """zarn on its own database; use as a context manager."""

    def __init__(self, name="zarn", extra_env=None, bed=None, jwt_key=JWT_KEY, mongo_options="",
                 redis_value=None, database=None):
        """`bed` replaces test bed addresses (a server of the test's own); `mongo_options` are
        added to the query of the connection string; `redis_value` replaces the Redis
        configuration string (address#db); `database` names another instance's database, to
        share it."""
        self.name = name
        self.extra_env = extra_env or {}
        self.bed = dict(testbed_env(), **(bed or {}))
        self.jwt_key = jwt_key
        self.mongo_options = mongo_options
        self.redis_value = redis_value or "%s#0" % self.bed["ZARN_TEST_REDIS_ADDR"]
        self.database = database or "e2e_" + uuid.uuid4().hex[:12]
        self.mongo = pymongo.MongoClient(self.bed["ZARN_TEST_MONGO_URI"])
        self.db = self.mongo[self.database]
        self.users = self.mongo["supply-user"]["users"]
        self.port = free_port()
        self.base = "http://127.0.0.1:%d/%s" % (self.port, name) if name else \
            "http://127.0.0.1:%d" % self.port
        self._dir = tempfile.TemporaryDirectory()
        self.workdir = self._dir.name  # zarn's working directory; its static/ is served under /public
        self._procs = []

    # -- life ---------------------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for proc in reversed(self._procs):
            stop_process(proc)
        self.mongo.drop_database(self.database)
        self.mongo.close()
        self._dir.cleanup()
        return False

    def _start(self):
        d = self._dir.name
        # Every configuration service on the test bed's bus answers the same subject, and test
        # modules run at once: the MONGO variable, which replaces whatever string the answer
        # holds, keeps this process on its own database.
        mongo_uri = "%s/%s?connectTimeoutMS=3000&serverSelectionTimeoutMS=3000%s" % (
            self.bed["ZARN_TEST_MONGO_URI"].rstrip("/"), self.database,
            "&" + self.mongo_options if self.mongo_options else "")
        values = os.path.join(d, "values.yaml")
        with open(values, "w") as f:
            f.write("sorvak-mongo: %s\nsorvak-redis: %s\n" % (
                json.dumps(mongo_uri), json.dumps(self.redis_value)))
        configer_out = os.path.join(d, "configer.out")
        self._spawn([os.path.join(BINARY_DIR, "tools", "configer", "configer"),
                     "-nats", self.bed["ZARN_TEST_NATS_URL"], "-file", values], configer_out)
        wait_for_line(configer_out, "configer: ready", self._procs[-1], 30)

        conf = os.path.join(d, "app.yaml")
        with open(conf, "w") as f:
            f.write("\n".join([
                "Name: %s" % json.dumps(self.name),
                "Port: %d" % self.port,
                "Jwt:", "  Realm: zarn", "  Key: %s" % json.dumps(self.jwt_key), "  TimeoutHour: 24",
                "Log:", "  FileName: %s" % os.path.join(d, "zarn.log"), "  Level: 0",
                "  ServiceName: zarn",
                "Nats:", "  Url: %s" % self.bed["ZARN_TEST_NATS_URL"], "  MaxReconnect: 60",
                "  ReconnDelaySecond: 1", ""]))
        self.out_path = os.path.join(d, "zarn.out")
        env = {"TZ": ZONE, "MONGO": mongo_uri}
        env.update(self.extra_env)
        self._spawn([os.path.join(BINARY_DIR, "zarn"), "-conf", conf], self.out_path, env)
        self.mongo_uri = mongo_uri
        self.proc = self._procs[-1]
        wait_for_json(self.base + "/printr", timeout=60)

    def _spawn(self, args, out_path, env=None):
        full_env = dict(os.environ)
        for var in ("NATS", "MONGO", "REDIS"):
            full_env.pop(var, None)
        full_env.update(env or {})
        out = open(out_path, "w")
        self._procs.append(subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT,
                                            env=full_env, cwd=self._dir.name))
        out.close()

    def output(self):
        """What zarn printed to standard output and standard error so far."""
        with open(self.out_path, errors="replace") as f:
            return f.read()

    # -- callers ------------------------------------------------------------------------------

    def token(self, user_id, phone="13800000000", role="user", hours=1):
        return subprocess.run(
            [os.path.join(BINARY_DIR, "tools", "token", "token"), "-key", self.jwt_key, "-id", user_id,
             "-phone", phone, "-role", role, "-hours", str(hours)],
            capture_output=True, text=True, check=True).stdout.strip()

    def call(self, method, path, user=None, body=None, params=None, raw=False, timeout=10):
        """Calls a route of the group; `user` is a customer id (a token is minted for it) or a
        ready token. Answers (HTTP status, decoded JSON or the raw bytes)."""
        url = self.base + path
        if params:
            from urllib.parse import urlencode
            url += "?" + urlencode(params)
        headers = {}
        if user:
            tok = user if "." in user else self.token(user)
            headers["Authorization"] = "Bearer " + tok
        data = None
        if body is not None:
            data = body if isinstance(body, (bytes, str)) else json.dumps(body)
            data = data.encode() if isinstance(data, str) else data
            headers["Content-Type"] = "application/json"
        status, _, answer = http(method, url, headers=headers, body=data, timeout=timeout)
        if raw:
            return status, answer
        try:
            return status, json.loads(answer)
        except ValueError:
            return status, answer

    def get(self, path, user=None, **kw):
        return self.call("GET", path, user=user, **kw)

    def post(self, path, user=None, body=None, **kw):
        return self.call("POST", path, user=user, body=body, **kw)
