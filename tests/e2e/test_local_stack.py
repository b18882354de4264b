"""The run command's stack, started in a temporary folder: the service answers, a token
request is checked, the README's product list answers the demo supplier's products, the token
key is on no command line and the files holding secrets are the owner's only, and SIGINT leaves
no process behind."""
import datetime
import json
import os
import signal
import stat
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


def recording_build_dir(folder, log):
    """A build folder whose programs write their command lines to `log` and run the real ones."""
    for program in ("zarn", "tools/configer/configer", "tools/token/token"):
        path = os.path.join(folder, program)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\nexec "%s" "$@"\n'
                    % (log, os.path.join(BINARY_DIR, program)))
        os.chmod(path, 0o755)
    return folder


def test_local_stack_serves_and_stops_cleanly():
    with tempfile.TemporaryDirectory() as state, tempfile.TemporaryDirectory() as build:
        ports = {name: free_port() for name in ("HTTP", "NATS", "MONGO", "REDIS")}
        command_lines = os.path.join(build, "command-lines")
        # Files of an earlier run, readable by everyone: the stack must not keep their mode.
        for name in ("app.yaml", "configer.yaml"):
            with open(os.path.join(state, name), "w") as f:
                f.write("old\n")
            os.chmod(os.path.join(state, name), 0o644)
        env = dict(os.environ, ZARN_STATE_DIR=state,
                   ZARN_BUILD_DIR=recording_build_dir(build, command_lines),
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

            # The demo token that the stack printed is made with the same key.
            with open(os.path.join(state, "stack.out")) as f:
                printed = f.read().split("demo token (24 h):\n", 1)[1].split()[0]
            status, _, body = http("GET", url, headers={"Authorization": "Bearer " + printed})
            assert json.loads(body)["errorNo"] == 200, body
            with open(command_lines) as f:
                lines = f.read()
            assert "-conf" in lines, lines
            assert "e2e-signing-key" not in lines, lines
            for name in ("app.yaml", "configer.yaml"):
                mode = stat.S_IMODE(os.stat(os.path.join(state, name)).st_mode)
                assert mode == 0o600, "%s has mode %o" % (name, mode)
            with open(os.path.join(state, "app.yaml")) as f:
                assert 'Key: "e2e-signing-key"' in f.read()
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
