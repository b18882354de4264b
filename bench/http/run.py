#!/usr/bin/env python3
"""Requests per second of the service's token route against nginx serving a small static
file, with the same wrk settings, in alternating rounds of one run; prints the medians, the
ratio service/nginx and the p99 latencies. See README.md."""
import argparse
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", ".."))
KEY = "bench-signing-key"

NGINX_CONF = """
worker_processes auto;
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 4096; }}
http {{
  access_log {dir}/access.log;
  client_body_temp_path {dir}/tmp;
  proxy_temp_path {dir}/tmp;
  fastcgi_temp_path {dir}/tmp;
  uwsgi_temp_path {dir}/tmp;
  scgi_temp_path {dir}/tmp;
  server {{
    listen 127.0.0.1:{port};
    root {dir}/www;
    location / {{ default_type application/json; }}
  }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    sys.exit("nothing listens on port %d" % port)


def to_ms(value, unit):
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]


def wrk(url, args, token):
    out = subprocess.run(["wrk", "-t", str(args.threads), "-c", str(args.connections),
                          "-d", "%ds" % args.duration, "--latency",
                          "-H", "Authorization: Bearer " + token, url],
                         capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)\b", out)
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if errors:
        sys.exit("%s answered %s non-2xx responses:\n%s" % (url, errors.group(1), out))
    return rps, to_ms(*p99.groups())


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", default=os.path.join(TOP, "build", "release"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--duration", type=int, default=8, help="seconds per wrk run")
    parser.add_argument("--threads", type=int, default=4, help="wrk threads")
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--path", default="/zarn/bench/ping",
                        help="the service's route (a token route that touches no store)")
    args = parser.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)
    for tool in ("wrk", "nginx"):
        if not shutil.which(tool):
            sys.exit("%s is missing: scripts/install-deps.sh installs it" % tool)

    server_bin = os.path.join(args.build_dir, "bench", "http", "http_bench_server")
    token_bin = os.path.join(args.build_dir, "tools", "token", "token")
    token = subprocess.run([token_bin, "-key", KEY, "-id", "5f1a2b3c4d5e6f7a8b9c0d1e",
                            "-phone", "13800000000", "-role", "user", "-hours", "2"],
                           capture_output=True, text=True, check=True).stdout.strip()

    with tempfile.TemporaryDirectory() as d:
        os.chmod(d, 0o755)  # nginx's workers may run as another user
        os.makedirs(os.path.join(d, "www"))
        os.makedirs(os.path.join(d, "tmp"))
        body = '{"errorNo":200,"result":"pong","errorDesc":""}'
        with open(os.path.join(d, "www", "ping.json"), "w") as f:
            f.write(body)
        service_port, nginx_port = free_port(), free_port()
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write(NGINX_CONF.format(dir=d, port=nginx_port))
        devnull = open(os.devnull, "w")
        service = subprocess.Popen([server_bin, str(service_port), KEY], stdout=devnull,
                                   stderr=devnull, cwd=d)
        nginx = subprocess.Popen(["nginx", "-c", os.path.join(d, "nginx.conf"), "-p", d],
                                 stdout=devnull, stderr=devnull)
        try:
            wait_port(service_port)
            wait_port(nginx_port)
            targets = {"service": "http://127.0.0.1:%d%s" % (service_port, args.path),
                       "nginx": "http://127.0.0.1:%d/ping.json" % nginx_port}
            results = {name: [] for name in targets}
            for name, url in targets.items():  # warm-up
                subprocess.run(["wrk", "-t", "2", "-c", "16", "-d", "2s",
                                "-H", "Authorization: Bearer " + token, url],
                               capture_output=True, check=True)
            for r in range(args.rounds):
                for name, url in targets.items():
                    rps, p99 = wrk(url, args, token)
                    results[name].append((rps, p99))
                    print("round %d %-7s %10.0f req/s  p99 %7.2f ms" % (r + 1, name, rps, p99))
        finally:
            service.send_signal(signal.SIGTERM)
            nginx.send_signal(signal.SIGQUIT)
            service.wait(timeout=10)
            nginx.wait(timeout=10)

    med = {name: (statistics.median(x[0] for x in v), statistics.median(x[1] for x in v))
           for name, v in results.items()}
    ratios = [s[0] / n[0] for s, n in zip(results["service"], results["nginx"])]
    print("wrk -t%d -c%d -d%ds, %d rounds, medians:" % (args.threads, args.connections,
                                                       args.duration, args.rounds))
    print("  service %10.0f req/s  p99 %7.2f ms   (%s)" % (med["service"][0], med["service"][1], args.path))
    print("  nginx   %10.0f req/s  p99 %7.2f ms   (static file)" % med["nginx"])
    print("  ratio service/nginx: %.2f (median of rounds %.2f; goal >= 0.5)" % (
        med["service"][0] / med["nginx"][0], statistics.median(ratios)))


if __name__ == "__main__":
    main()
