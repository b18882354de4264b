"""`cmake --install` into a temporary prefix: what lands there, that the installed programs
run, that the unit is hardened and names the installed paths (and passes `systemd-analyze
verify` where that is installed), and that the installed service serves the installed API
reference under /public."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import pytest
import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import service  # noqa: E402
from stack import BINARY_DIR, SOURCE_DIR, http  # noqa: E402

CMAKE = os.environ.get("ZARN_CMAKE", "cmake")
PROGRAMS = ("zarn", "zarn-configer", "zarn-token", "zarn-seed", "zarn-pack-proxy")


@pytest.fixture(scope="module")
def prefix():
    with tempfile.TemporaryDirectory() as top:
        where = os.path.join(top, "opt", "zarn")
        run = subprocess.run([CMAKE, "--install", BINARY_DIR, "--prefix", where],
                             capture_output=True, text=True)
        assert run.returncode == 0, run.stdout + run.stderr
        yield where


def unit_settings(path):
    """The unit's settings as (section, key, value), in order; keys may repeat."""
    out, section = [], None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                section = line.strip("[]")
                continue
            key, _, value = line.partition("=")
            out.append((section, key, value))
    return out


def test_programs_reference_and_configuration_land_below_the_prefix(prefix):
    for name in PROGRAMS:
        mode = os.stat(os.path.join(prefix, "bin", name)).st_mode
        assert mode & stat.S_IXOTH, name
    with open(os.path.join(SOURCE_DIR, "api", "openapi.yaml"), "rb") as f:
        reference = f.read()
    with open(os.path.join(prefix, "share", "zarn", "static", "openapi.yaml"), "rb") as f:
        assert f.read() == reference
    for doc in ("README.md", "HACKING.md"):
        assert os.path.isfile(os.path.join(prefix, "share", "doc", "zarn", doc))

    example = os.path.join(prefix, "etc", "zarn", "app.yaml.example")
    with open(example) as f:
        text = f.read()
    assert os.path.join(prefix, "etc", "zarn", "app.yaml") in text
    conf = yaml.safe_load(text)
    assert conf["Name"] == "zarn"
    assert conf["Log"]["FileName"].startswith("/var/log/zarn/")
    # The key is the operator's to set; none is shipped.
    assert conf["Jwt"]["Key"] == ""


def test_installed_programs_run(prefix):
    bin_dir = os.path.join(prefix, "bin")
    usage = subprocess.run([os.path.join(bin_dir, "zarn"), "-h"], capture_output=True, text=True)
    assert usage.returncode == 0 and "-conf" in usage.stdout + usage.stderr
    token = subprocess.run([os.path.join(bin_dir, "zarn-token"), "-key", "k", "-id",
                            "5f1a2b3c4d5e6f7a8b9c0d1e", "-hours", "1"],
                           capture_output=True, text=True, check=True).stdout.strip()
    assert token.count(".") == 2
    proxy = subprocess.run([os.path.join(bin_dir, "zarn-pack-proxy"), "-h"], capture_output=True,
                           text=True)
    assert proxy.returncode == 0 and "-remote" in proxy.stdout + proxy.stderr
    seed_usage = subprocess.run([os.path.join(bin_dir, "zarn-seed")], capture_output=True,
                                text=True)
    assert seed_usage.returncode != 0 and "MONGO_URI" in seed_usage.stderr


def test_unit_is_hardened_and_names_the_installed_paths(prefix):
    unit = os.path.join(prefix, "lib", "systemd", "system", "zarn.service")
    settings = unit_settings(unit)
    service_keys = {}
    for section, key, value in settings:
        if section == "Service":
            service_keys.setdefault(key, []).append(value)
    conf = os.path.join(prefix, "etc", "zarn", "app.yaml")
    expected = {
        "ExecStart": os.path.join(prefix, "bin", "zarn") + " -conf ${CREDENTIALS_DIRECTORY}/app.yaml",
        "LoadCredential": "app.yaml:" + conf,
        "WorkingDirectory": os.path.join(prefix, "share", "zarn"),
        "LogsDirectory": "zarn",
        "DynamicUser": "yes",
        "User": "zarn",
        "NoNewPrivileges": "yes",
        "ProtectSystem": "strict",
        "ProtectHome": "yes",
        "PrivateTmp": "yes",
        "PrivateDevices": "yes",
        "CapabilityBoundingSet": "",
        "RestrictSUIDSGID": "yes",
        "MemoryDenyWriteExecute": "yes",
        "Restart": "always",
    }
    for key, value in expected.items():
        assert service_keys.get(key) == [value], key
    assert ("Install", "WantedBy", "multi-user.target") in settings


@pytest.mark.skipif(shutil.which("systemd-analyze") is None, reason="systemd-analyze not installed")
def test_systemd_analyze_verifies_the_unit(prefix):
    unit = os.path.join(prefix, "lib", "systemd", "system", "zarn.service")
    run = subprocess.run(["systemd-analyze", "verify", unit], capture_output=True, text=True)
    assert run.returncode == 0 and not (run.stdout + run.stderr).strip(), run.stdout + run.stderr


def test_the_installed_service_serves_the_installed_reference(prefix, tmp_path, monkeypatch):
    # The test harness starts zarn and the configuration service from a build folder; here it
    # finds the installed programs instead, and zarn's static folder is the installed one.
    layout = tmp_path / "build"
    (layout / "tools" / "configer").mkdir(parents=True)
    (layout / "tools" / "token").mkdir(parents=True)
    os.symlink(os.path.join(prefix, "bin", "zarn"), layout / "zarn")
    os.symlink(os.path.join(prefix, "bin", "zarn-configer"), layout / "tools" / "configer" / "configer")
    os.symlink(os.path.join(prefix, "bin", "zarn-token"), layout / "tools" / "token" / "token")
    monkeypatch.setattr(service, "BINARY_DIR", str(layout))
    with service.Service() as svc:
        os.symlink(os.path.join(prefix, "share", "zarn", "static"),
                   os.path.join(svc.workdir, "static"))
        status, headers, body = http("GET", "http://127.0.0.1:%d/public/openapi.yaml" % svc.port)
        assert status == 200 and headers["Content-Type"] == "application/yaml"
        with open(os.path.join(SOURCE_DIR, "api", "openapi.yaml"), "rb") as f:
            assert body == f.read()
        status, answer = svc.get("/printr")
        assert (status, answer) == (200, {"errorNo": 200, "result": "", "errorDesc": ""})
