"""The run command's stack, started in a temporary folder: the service answers, a token
request is checked, and SIGINT leaves no process behind."""
import os
import signal
import subprocess
import tempfile
import time

from stack import BINARY_DIR, SOURCE_DIR, free_port, http, wait_for_json


def session_processes(sid):
    out = subprocess.run(["pgrep", "-s", str(sid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def test_local_stack_serves_and_stops_cleanly():
    with tempfile.TemporaryDirectory() as state:
        ports = {name: free_port() for name in ("HTTP", "NATS", "MONGO", "REDIS")}
        env = dict(os.environ, ZARN_STATE_DIR=state, ZARN_BUILD_DIR=BINARY_DIR,
                   ZARN_JWT_KEY="e2e-signing-key",
                   **{"ZARN_%s_PORT" % k: str(v) for k, v in ports.items()})
        for var in ("NATS", "MONGO", "REDIS"):
            env.pop(var, None)
        log = open(os.path.join(state, "stack.out"), "w+")
        proc = subprocess.Popen([os.path.join(SOURCE_DIR, "scripts", "local-stack.sh")],
                                env=env, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        try:
            base = "http://127.0.0.1:%d/zarn" % ports["HTTP"]
            assert wait_for_json(base + "/printr", timeout=90) == {
                "errorNo": 200, "result": "", "errorDesc": ""}
            # The API reference of the checkout, served from the stack's working directory.
            status, _, body = http("GET", "http://127.0.0.1:%d/public/openapi.yaml" % ports["HTTP"])
            with open(os.path.join(SOURCE_DIR, "api", "openapi.yaml"), "rb") as f:
                assert (status, body) == (200, f.read())

            token = subprocess.run(
                [os.path.join(BINARY_DIR, "tools", "token", "token"), "-key", "e2e-signing-key",
                 "-id", "5f1a2b3c4d5e6f7a8b9c0d1e", "-hours", "1"],
                capture_output=True, text=True, check=True).stdout.strip()
            status, _, body = http("GET", base + "/product/detail/not-hex",
                                   headers={"Authorization": "Bearer " + token})
            assert status in (200, 404), body
            assert b'"errorNo":401' not in body
            status, _, body = http("GET", base + "/product/detail/not-hex",
                                   headers={"Authorization": "Bearer " + token + "x"})
            assert status in (200, 404), body
        finally:
            # Ctrl-C in a terminal reaches the whole process group.
            os.killpg(proc.pid, signal.SIGINT)
            try:
                proc.wait(timeout=30)
            finally:
                deadline = time.time() + 10
                while session_processes(proc.pid) and time.time() < deadline:
                    time.sleep(0.2)
                left = session_processes(proc.pid)
                if left:
                    os.killpg(proc.pid, signal.SIGKILL)
                log.seek(0)
                output = log.read()
        assert not left, "processes left behind: %s\n%s" % (left, output)
        assert "zarn is starting at" in output
