"""The run command's stack, started in a temporary folder: the service answers, a token
request is checked, and SIGINT leaves no process behind."""
import datetime
import json
import os
import signal
import subprocess
import tempfile
import time
import urllib.parse

from stack import BINARY_DIR, SOURCE_DIR, free_port, http, wait_for_json


# The first supplier of tools/seed/seed.py.
DEMO_SUPPLIER = "5f1a2b3c4d5e6f7a8b9c0a01"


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

            token = subprocess.run(
                [os.path.join(BINARY_DIR, "tools", "token", "token"), "-key", "e2e-signing-key",
                 "-id", "5f1a2b3c4d5e6f7a8b9c0d1e", "-hours", "1"],
                capture_output=True, text=True, check=True).stdout.strip()
            # The README's second example: the demo supplier's products, newest first.
            url = base + "/product/list?" + urllib.parse.urlencode(
                {"page": 1, "size": 10, "query": json.dumps({"supplyId": DEMO_SUPPLIER})})
            status, _, body = http("GET", url, headers={"Authorization": "Bearer " + token})
            assert status == 200, body
            answer = json.loads(body)
            assert answer["errorNo"] == 200 and answer["errorDesc"] == "", answer
            page = answer["result"]
            assert (page["page"], page["size"], len(page["list"])) == (1, 10, 10), page
            assert page["total"] >= 10
            assert {p["supplyId"] for p in page["list"]} == {DEMO_SUPPLIER}
            assert all(p["status"] == 1 and isinstance(p["isCollect"], bool)
                       for p in page["list"])
            onsale = [datetime.datetime.fromisoformat(p["onsaleTime"]) for p in page["list"]]
            assert onsale == sorted(onsale, reverse=True)
            status, _, body = http("GET", url, headers={"Authorization": "Bearer " + token + "x"})
            assert status == 200 and json.loads(body)["errorNo"] == 401, body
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
