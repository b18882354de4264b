"""A MongoDB-compatible server or a NATS server of a test's own, which the test may stop and
start again on the same port (the shared test bed's servers are never stopped).

    with OwnMongo() as store:
        store.uri            # mongodb://127.0.0.1:PORT
        store.stop()         # killed: connections refused
        store.start()        # up again on the same port (the in-memory store starts empty)
"""
import os
import socket
import subprocess
import tempfile
import time

from stack import SOURCE_DIR, free_port


def wait_listening(port, proc, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc.poll() is not None:
            raise AssertionError("%s ended with %s" % (proc.args[0], proc.returncode))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise AssertionError("nothing listens on %d after %ss" % (port, timeout))


class OwnServer:
    def __init__(self):
        self.port = free_port()
        self._dir = tempfile.TemporaryDirectory()
        self._proc = None

    def command(self):
        raise NotImplementedError

    def start(self):
        log = open(os.path.join(self._dir.name, "server.log"), "a")
        self._proc = subprocess.Popen(self.command(), stdout=log, stderr=subprocess.STDOUT)
        log.close()
        wait_listening(self.port, self._proc)

    def stop(self):
        if self._proc is not None and self._proc.poll() is None:
            self._proc.kill()
            self._proc.wait()
        self._proc = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        self._dir.cleanup()
        return False


class OwnMongo(OwnServer):
    def command(self):
        subprocess.run([os.path.join(SOURCE_DIR, "scripts", "mongo-server", "prepare.sh")],
                       check=True, stdout=subprocess.DEVNULL)
        m = os.path.join(SOURCE_DIR, ".deps", "mongo-server")
        return ["java", "-Xss1m", "-XX:+UseSerialGC", "-cp",
                "%s/classes:%s/lib/*" % (m, m), "MongoLauncher", "127.0.0.1", str(self.port)]

    @property
    def uri(self):
        return "mongodb://127.0.0.1:%d" % self.port


class OwnNats(OwnServer):
    def command(self):
        return ["nats-server", "-a", "127.0.0.1", "-p", str(self.port)]

    @property
    def url(self):
        return "nats://127.0.0.1:%d" % self.port
