#!/usr/bin/env python3
"""Requests per second and p99 latency of the service's trivial routes against nginx serving a
small static file, measured fairly: the service and nginx pinned to the same cores (nginx with
one worker per core and no limit on requests per kept-alive connection), wrk pinned to other
cores, rounds alternating which server goes first; prints every round, the medians, the ratio
service/nginx and its spread. A second case times a route whose handler waits 10 ms against
what the handler slots allow: min(connections, slots) / 10 ms. See README.md."""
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
WAIT_MS = 10  # what /zarn/bench/wait and /zarn/bench/sleep wait

NGINX_CONF = """
worker_processes {workers};
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 4096; }}
http {{
  access_log {dir}/access.log;
  keepalive_requests 2147483647;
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


def cpu_list(cpus):
    return ",".join(str(c) for c in cpus)


def wrk(url, args, token, connections, cpus):
    out = subprocess.run(["taskset", "-c", cpu_list(cpus), "wrk", "-t", str(len(cpus)),
                          "-c", str(connections), "-d", "%ds" % args.duration, "--latency",
                          "-H", "Authorization: Bearer " + token, url],
                         capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)\b", out)
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if errors:
        sys.exit("%s answered %s non-2xx responses:\n%s" % (url, errors.group(1), out))
    return rps, to_ms(*p99.groups())


def spread(values):
    return "%.2f-%.2f" % (min(values), max(values))


def pinned_cpus(args, tools):
    """The servers' CPUs and wrk's, from --first-cpu, --cores and --wrk-cores; ends the run
    when a tool is missing or there are not enough CPUs."""
    for tool in tools:
        if not shutil.which(tool):
            sys.exit("%s is missing: scripts/install-deps.sh installs it" % tool)
    allowed = sorted(os.sched_getaffinity(0))
    start = allowed.index(args.first_cpu) if args.first_cpu is not None else 0
    if start + args.cores + args.wrk_cores > len(allowed):
        sys.exit("%d cores for the servers and %d for wrk: only %d allowed" % (
            args.cores, args.wrk_cores, len(allowed)))
    server_cpus = allowed[start:start + args.cores]
    wrk_cpus = allowed[start + args.cores:start + args.cores + args.wrk_cores]
    print("servers on CPUs %s, wrk on CPUs %s" % (cpu_list(server_cpus), cpu_list(wrk_cpus)))
    return server_cpus, wrk_cpus


def trivial_case(args, token, targets, wrk_cpus):
    """Alternating rounds of the service's routes and nginx; the ratio of each route to nginx."""
    results = {name: [] for name in targets}
    for r in range(args.rounds):
        names = list(targets)
        if r % 2:
            names.reverse()  # neither side always runs on a machine the other has warmed
        for name in names:
            rps, p99 = wrk(targets[name], args, token, args.connections, wrk_cpus)
            results[name].append((rps, p99))
            print("round %d %-8s %10.0f req/s  p99 %7.2f ms" % (r + 1, name, rps, p99), flush=True)
    print("%d cores, wrk -t%d -c%d -d%ds, %d rounds, medians (spread min-max):" % (
        args.cores, len(wrk_cpus), args.connections, args.duration, args.rounds))
    for name, rounds in results.items():
        rps = [x[0] for x in rounds]
        p99 = [x[1] for x in rounds]
        print("  %-8s %10.0f req/s (%.0f-%.0f)  p99 %7.2f ms (%s)" % (
            name, statistics.median(rps), min(rps), max(rps), statistics.median(p99), spread(p99)))
    nginx = [x[0] for x in results["nginx"]]
    for name in targets:
        if name == "nginx":
            continue
        ratios = [s[0] / n for s, n in zip(results[name], nginx)]
        print("  ratio %s/nginx: median %.2f, spread %s (goal >= 0.8, p99 < 5 ms)" % (
            name, statistics.median(ratios), spread(ratios)))


def wait_case(args, token, url, wrk_cpus):
    """The route that waits: answers per second against what the slots allow."""
    expected = min(args.wait_connections, args.slots) * 1000.0 / WAIT_MS
    fractions = []
    for r in range(args.rounds):
        rps, p99 = wrk(url, args, token, args.wait_connections, wrk_cpus)
        fractions.append(rps / expected)
        print("round %d wait     %10.0f req/s  p99 %7.2f ms  %.2f of %.0f" % (
            r + 1, rps, p99, rps / expected, expected), flush=True)
    print("  wait %d ms at %d connections, %d slots: median %.2f of min(connections, slots)/%d ms,"
          " spread %s (goal >= 0.9)" % (WAIT_MS, args.wait_connections, args.slots,
                                        statistics.median(fractions), WAIT_MS, spread(fractions)))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", default=os.path.join(TOP, "build", "release"))
    parser.add_argument("--cores", type=int, default=2, help="cores of the service and of nginx")
    parser.add_argument("--wrk-cores", type=int, default=4, help="cores of wrk (one thread each)")
    parser.add_argument("--first-cpu", type=int, default=None,
                        help="first CPU of the servers' cores (default: the first allowed)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--duration", type=int, default=8, help="seconds per wrk run")
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--wait-connections", type=int, default=256)
    parser.add_argument("--wait-route", choices=["wait", "sleep"], default="wait",
                        help="wait: for a socket, as a store call does; sleep: blocking unseen")
    parser.add_argument("--slots", type=int, default=100, help="the service's handler slots")
    parser.add_argument("--case", choices=["trivial", "wait", "all"], default="all")
    parser.add_argument("--server-bin", default=None,
                        help="the service's binary (default: the build folder's)")
    args = parser.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)
    server_cpus, wrk_cpus = pinned_cpus(args, ("wrk", "nginx", "taskset"))

    server_bin = args.server_bin or os.path.join(args.build_dir, "bench", "http",
                                                 "http_bench_server")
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
            f.write(NGINX_CONF.format(dir=d, port=nginx_port, workers=args.cores))
        devnull = open(os.devnull, "w")
        env = dict(os.environ, ZARN_HTTP_HANDLER_SLOTS=str(args.slots))
        pin = ["taskset", "-c", cpu_list(server_cpus)]
        service = subprocess.Popen(pin + [server_bin, str(service_port), KEY], stdout=devnull,
                                   stderr=devnull, cwd=d, env=env)
        nginx = subprocess.Popen(pin + ["nginx", "-c", os.path.join(d, "nginx.conf"), "-p", d],
                                 stdout=devnull, stderr=devnull)
        try:
            wait_port(service_port)
            wait_port(nginx_port)
            base = "http://127.0.0.1:%d/zarn/bench" % service_port
            targets = {"token": base + "/ping", "open": base + "/open",
                       "nginx": "http://127.0.0.1:%d/ping.json" % nginx_port}
            for url in targets.values():  # warm-up
                subprocess.run(["taskset", "-c", cpu_list(wrk_cpus), "wrk", "-t", "2", "-c", "16",
                                "-d", "2s", "-H", "Authorization: Bearer " + token, url],
                               capture_output=True, check=True)
            if args.case in ("trivial", "all"):
                trivial_case(args, token, targets, wrk_cpus)
            if args.case in ("wait", "all"):
                wait_case(args, token, base + "/" + args.wait_route, wrk_cpus)
        finally:
            service.send_signal(signal.SIGTERM)
            nginx.send_signal(signal.SIGQUIT)
            service.wait(timeout=10)
            nginx.wait(timeout=10)


if __name__ == "__main__":
    main()
