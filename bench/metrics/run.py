#!/usr/bin/env python3
"""Requests per second and p99 latency of a trivial route with the answers counted for
/metrics and without, measured as bench/http measures: both servers pinned to the same cores
(one loaded at a time), wrk pinned to other cores, rounds alternating which goes first;
prints every round, the medians and the ratio counted/plain with its spread. See README.md."""
import argparse
import os
import signal
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(TOP, "bench", "http"))
from run import cpu_list, free_port, pinned_cpus, spread, wait_port, wrk  # noqa: E402  (bench/http/run.py)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", default=os.path.join(TOP, "build", "release"))
    parser.add_argument("--cores", type=int, default=2, help="cores of the servers")
    parser.add_argument("--wrk-cores", type=int, default=4, help="cores of wrk (one thread each)")
    parser.add_argument("--first-cpu", type=int, default=None,
                        help="first CPU of the servers' cores (default: the first allowed)")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--duration", type=int, default=8, help="seconds per wrk run")
    parser.add_argument("--connections", type=int, default=64)
    args = parser.parse_args()
    server_cpus, wrk_cpus = pinned_cpus(args, ("wrk", "taskset"))

    server_bin = os.path.join(args.build_dir, "bench", "metrics", "metrics_http_server")
    devnull = open(os.devnull, "w")
    servers, urls = [], {}
    try:
        for mode in ("count", "plain"):
            port = free_port()
            servers.append(subprocess.Popen(
                ["taskset", "-c", cpu_list(server_cpus), server_bin, str(port), mode],
                stdout=devnull, stderr=devnull))
            wait_port(port)
            urls[mode] = "http://127.0.0.1:%d/zarn/bench/open" % port
        results = {mode: [] for mode in urls}
        for r in range(args.rounds):
            modes = list(urls) if r % 2 == 0 else list(reversed(urls))
            for mode in modes:
                rps, p99 = wrk(urls[mode], args, "", args.connections, wrk_cpus)
                results[mode].append((rps, p99))
                print("round %d %-5s %10.0f req/s  p99 %7.2f ms" % (r + 1, mode, rps, p99),
                      flush=True)
        print("%d cores, wrk -t%d -c%d -d%ds, %d rounds, medians (spread min-max):" % (
            args.cores, len(wrk_cpus), args.connections, args.duration, args.rounds))
        for mode, rounds in results.items():
            rps = [x[0] for x in rounds]
            p99 = [x[1] for x in rounds]
            print("  %-5s %10.0f req/s (%.0f-%.0f)  p99 %7.2f ms (%s)" % (
                mode, statistics.median(rps), min(rps), max(rps), statistics.median(p99),
                spread(p99)))
        ratios = [c[0] / p[0] for c, p in zip(results["count"], results["plain"])]
        print("  ratio count/plain: median %.3f, spread %s" % (statistics.median(ratios),
                                                            spread(ratios)))
    finally:
        for server in servers:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=10)


if __name__ == "__main__":
    main()
