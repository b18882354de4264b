"""Servers of a test's own, which it may stop and start again on the same port and data: the
shared test bed's servers are never stopped. Each one is a context manager."""
import os
import socket
import subprocess
import tempfile
import time
import urllib.parse

from stack import SOURCE_DIR, free_port, stop_process


def port_open(port):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_port(port, proc, log_path, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if port_open(port):
            return
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    with open(log_path, errors="replace") as f:
        raise AssertionError("%s does not listen on %d:\n%s" % (proc.args[0], port, f.read()))


class OwnServer:
    """One server process on a fixed port; `stop` ends it as an operator would (SIGTERM),
    `start` brings it back on the same port and data folder."""

    def __init__(self):
        self.port = free_port()
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name
        self.proc = None
        self.log_path = os.path.join(self.dir, "server.log")

    def args(self):
        raise NotImplementedError

    def env(self):
        return None

    def start(self):
        log = open(self.log_path, "a")
        env = dict(os.environ, **self.env()) if self.env() else None
        self.proc = subprocess.Popen(self.args(), stdout=log, stderr=subprocess.STDOUT, env=env,
                                     cwd=self.dir)
        log.close()
        wait_port(self.port, self.proc, self.log_path)

    def stop(self):
        if self.proc:
            stop_process(self.proc, timeout=15)
        deadline = time.time() + 10
        while port_open(self.port) and time.time() < deadline:
            time.sleep(0.05)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        self._dir.cleanup()
        return False


class OwnMongo(OwnServer):
    """The MongoDB-compatible server with a file-backed store, so that what was written before
    a stop is there after the start; with `user` it asks for the password."""

    def __init__(self, user=None, password=None):
        super().__init__()
        self.user, self.password = user, password

    def args(self):
        m = os.path.join(SOURCE_DIR, ".deps", "mongo-server")
        return ["java", "-Xss1m", "-XX:+UseSerialGC",
                "-cp", "%s/classes:%s/lib/*" % (m, m), "MongoLauncher", "127.0.0.1",
                str(self.port), os.path.join(self.dir, "data.h2")]

    def env(self):
        if not self.user:
            return None
        return {"MONGO_AUTH_USER": self.user, "MONGO_AUTH_PASSWORD": self.password}

    @property
    def uri(self):
        if not self.user:
            return "mongodb://127.0.0.1:%d" % self.port
        return "mongodb://%s:%s@127.0.0.1:%d" % (
            urllib.parse.quote(self.user, safe=""), urllib.parse.quote(self.password, safe=""),
            self.port)


class OwnNats(OwnServer):
    """nats-server with JetStream, optionally with a user and password."""

    def __init__(self, user=None, password=None):
        super().__init__()
        self.user, self.password = user, password

    def args(self):
        args = ["nats-server", "-js", "-a", "127.0.0.1", "-p", str(self.port),
                "-sd", os.path.join(self.dir, "js")]
        if self.user:
            args += ["--user", self.user, "--pass", self.password]
        return args

    @property
    def url(self):
        if not self.user:
            return "nats://127.0.0.1:%d" % self.port
        return "nats://%s:%s@127.0.0.1:%d" % (
            urllib.parse.quote(self.user, safe=""), urllib.parse.quote(self.password, safe=""),
            self.port)


class OwnRedis(OwnServer):
    def __init__(self, password):
        super().__init__()
        self.password = password

    def args(self):
        return ["redis-server", "--bind", "127.0.0.1", "--port", str(self.port), "--save", "",
                "--appendonly", "no", "--dir", self.dir, "--requirepass", self.password]
