"""Helpers for end-to-end tests: free ports, the built binaries, HTTP calls."""
import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

SOURCE_DIR = os.environ.get("ZARN_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BINARY_DIR = os.environ.get("ZARN_BINARY_DIR", os.path.join(SOURCE_DIR, "build", "debug"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_process(proc, sig=signal.SIGTERM, timeout=10):
    """Ends a process this test started: `sig`, then a kill when it is not gone in time."""
    if proc.poll() is not None:
        return
    proc.send_signal(sig)
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def http(method, url, headers=None, body=None, timeout=5):
    """Returns (status, headers, body bytes); HTTP errors are answers too."""
    req = urllib.request.Request(url, method=method, headers=headers or {}, data=body)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


def wait_for_json(url, timeout=60, headers=None):
    """Polls url until it answers 200 with JSON; returns the decoded body."""
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        try:
            status, _, body = http("GET", url, headers=headers, timeout=2)
            if status == 200:
                return json.loads(body)
            last = status
        except OSError as e:
            last = e
        time.sleep(0.2)
    raise AssertionError("no answer from %s within %ss (last: %s)" % (url, timeout, last))
