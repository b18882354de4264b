"""A registration of the test's own on a bus (bus_probe): one stream watcher and one responder
under a name no other test uses."""
import os
import subprocess
import tempfile
import time
import uuid

from stack import BINARY_DIR, stop_process

PROGRAM = os.environ.get("ZARN_BUS_PROBE", os.path.join(BINARY_DIR, "tests", "faults_bus_probe"))


def wait_until(check, timeout, step=0.05):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if check():
            return True
        time.sleep(step)
    return check()


class Probe:
    def __init__(self, url):
        self.url = url
        self.name = "probe-" + uuid.uuid4().hex[:10]
        self._dir = tempfile.TemporaryDirectory()
        self.out_path = os.path.join(self._dir.name, "probe.out")
        self.proc = None

    def __enter__(self):
        out = open(self.out_path, "w")
        self.proc = subprocess.Popen([PROGRAM, "serve", self.url, self.name], stdout=out,
                                     stderr=subprocess.STDOUT)
        out.close()
        return self

    def __exit__(self, *exc):
        stop_process(self.proc)
        self._dir.cleanup()
        return False

    def output(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def count(self, text):
        return self.output().count(text)

    def wait_count(self, text, times, timeout=20):
        assert wait_until(lambda: self.count(text) >= times, timeout), \
            "probe printed %r fewer than %d times:\n%s" % (text, times, self.output())

    def _run(self, mode, value):
        return subprocess.run([PROGRAM, mode, self.url, self.name, value], capture_output=True,
                              text=True, timeout=30)

    def answers(self, value):
        """Whether the responder echoes `value` (a JSON text)."""
        run = self._run("ask", value)
        return run.returncode == 0 and "probe: answer " + value in run.stdout.splitlines()

    def push(self, value):
        run = self._run("push", value)
        assert run.returncode == 0, run.stdout + run.stderr
