"""The token tool: what it prints is an HS256 token under the key it was given (flag,
environment or configuration file), with the claims and lifetime asked for; bad input ends
with status 2 and nothing on standard output."""
import base64
import hashlib
import hmac
import json
import os
import subprocess
import tempfile
import time

import pytest

from stack import BINARY_DIR

TOOL = os.path.join(BINARY_DIR, "tools", "token", "token")


def run(args, env=None):
    full_env = dict(os.environ)
    full_env.pop("ZARN_JWT_KEY", None)
    full_env.update(env or {})
    return subprocess.run([TOOL] + args, capture_output=True, text=True, env=full_env)


def unb64(segment):
    return base64.urlsafe_b64decode(segment + "=" * (-len(segment) % 4))


def claims_under(token, key):
    """The claims when the token is HS256 under key; fails the test otherwise."""
    header, payload, signature = token.split(".")
    assert json.loads(unb64(header))["alg"] == "HS256"
    expected = hmac.new(key.encode(), (header + "." + payload).encode(), hashlib.sha256).digest()
    assert hmac.compare_digest(unb64(signature), expected), "not signed with %r" % key
    return json.loads(unb64(payload))


@pytest.fixture
def conf_file():
    with tempfile.NamedTemporaryFile("w", suffix=".yaml", delete=False) as f:
        f.write("Name: zarn\nJwt:\n  Key: file-key\n  TimeoutHour: 3\n")
    yield f.name
    os.unlink(f.name)


IDENTITY = ["-id", "5f1a2b3c4d5e6f7a8b9c0d1e", "-phone", "13800000000", "-role", "user",
            "-parent", "5f1a2b3c4d5e6f7a8b9c0d00"]


@pytest.mark.parametrize("args, env, key, hours, state", [
    (["-key", "flag-key", "-hours", "24"] + IDENTITY, {}, "flag-key", 24, 1),
    (["--key=flag-key", "-state=2"] + IDENTITY, {}, "flag-key", 1, 2),
    (IDENTITY, {"ZARN_JWT_KEY": "env-key"}, "env-key", 1, 1),
    (["-conf", "CONF"] + IDENTITY, {}, "file-key", 3, 1),
    (["-conf", "CONF", "-hours", "5"] + IDENTITY, {"ZARN_JWT_KEY": "env-key"}, "env-key", 5, 1),
    (["-conf", "CONF", "-key", "flag-key"] + IDENTITY, {"ZARN_JWT_KEY": "env-key"}, "flag-key", 3, 1),
])
def test_mints_tokens_the_service_accepts(conf_file, args, env, key, hours, state):
    args = [conf_file if a == "CONF" else a for a in args]
    before = int(time.time())
    out = run(args, env)
    assert out.returncode == 0, out.stderr
    token = out.stdout.strip()
    assert out.stdout == token + "\n"
    claims = claims_under(token, key)
    assert claims["id"] == "5f1a2b3c4d5e6f7a8b9c0d1e"
    assert claims["phone"] == "13800000000"
    assert claims["role"] == "user"
    assert claims["parent"] == "5f1a2b3c4d5e6f7a8b9c0d00"
    assert claims["state"] == state
    assert before <= claims["orig_iat"] <= int(time.time())
    assert claims["exp"] - claims["orig_iat"] == hours * 3600
    assert "expires " in out.stderr


@pytest.mark.parametrize("args", [
    IDENTITY,                          # no key anywhere
    ["-key", "k", "-hours", "-1"],
    ["-key", "k", "-state", "x"],
    ["-key", "k", "-colour", "red"],
    ["-key"],
    ["-key", "k", "stray"],
])
def test_bad_input_ends_with_status_2(args):
    out = run(args)
    assert out.returncode == 2
    assert out.stdout == ""
    assert "usage: token" in out.stderr
