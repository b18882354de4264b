#!/usr/bin/python3
"""Two zarn builds or settings against each other on one route, in alternating rounds.

    /usr/bin/python3 bench/store_raw/ab.py BENCH ROUTE A B [options]

BENCH is a store benchmark (catalogue or orders), whose stack, seed and route ROUTE are used.
A side is a zarn binary, optionally followed by ":" and NAME=VALUE settings separated by
commas, for example build/release/zarn:ZARN_HTTP_IO_LOOPS=4. Each measurement starts that
zarn afresh on the service cores, warms it with wrk for 2 s, then measures answers/s, p99 and
zarn's CPU per answer; which side goes first alternates by round. It prints each round, the
medians, and B over A per round. The bare driver is not run: this compares two services on
one store, not a service and the store. The options are those of the store benchmarks
(storebench.py).
"""
import argparse
import importlib.util
import os
import statistics
import sys
import tempfile

import storebench


def side(text):
    """(binary, environment) from "BINARY[:NAME=VALUE,...]"."""
    binary, _, settings = text.partition(":")
    env = dict(pair.split("=", 1) for pair in settings.split(",") if pair)
    return os.path.abspath(binary), env


def benchmark(name):
    path = os.path.join(storebench.TOP, "bench", name, "run.py")
    spec = importlib.util.spec_from_file_location("bench_" + name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("bench")
    parser.add_argument("route")
    parser.add_argument("a", type=side)
    parser.add_argument("b", type=side)
    storebench.add_run_arguments(parser)
    args = storebench.parse_run_arguments(parser)
    bench = benchmark(args.bench)
    found = [r for r in bench.ROUTES if r[0] == args.route]
    if not found:
        sys.exit("%s has no route %s" % (args.bench, args.route))
    _, path, _, user = found[0]
    sides = {"A": args.a, "B": args.b}

    results = {"A": [], "B": []}
    with tempfile.TemporaryDirectory() as folder, storebench.Stack(args, folder) as stack:
        storebench.seeded(stack, bench.seed)
        token = stack.token(user)
        stack.stop_service()
        for r in range(args.rounds):
            line = []
            for label in ("A", "B") if r % 2 == 0 else ("B", "A"):
                binary, env = sides[label]
                stack.start_service(binary, env)
                storebench.check_answer(stack, path, token)
                storebench.wrk(args, stack.url(path), token, 2)  # warm-up
                cpu0 = storebench.cpu_seconds(stack.service_pid)
                answers, p99 = storebench.wrk(args, stack.url(path), token, args.duration)
                cpu = storebench.cpu_seconds(stack.service_pid) - cpu0
                stack.stop_service()
                per_answer = 1e6 * cpu / (answers * args.duration)
                results[label].append((answers, p99, per_answer))
                line.append("%s %8.0f answers/s p99 %7.2f ms cpu/answer %5.0f us" % (
                    label, answers, p99, per_answer))
            print("round %d: %s" % (r + 1, " | ".join(line)), flush=True)

    print("wrk -t%d -c%d -d%ds, %d rounds (store on cores %s, zarn on %s, wrk on %s), route %s:" % (
        args.threads, args.connections, args.duration, args.rounds, args.store_cores,
        args.service_cores, args.load_cores, path))
    for label in ("A", "B"):
        binary, env = sides[label]
        rows = results[label]
        print("  %s %s %s: median %.0f answers/s, p99 %.2f ms, cpu/answer %.0f us" % (
            label, binary, " ".join("%s=%s" % kv for kv in env.items()),
            statistics.median(x[0] for x in rows), statistics.median(x[1] for x in rows),
            statistics.median(x[2] for x in rows)))
    pairs = list(zip(results["A"], results["B"]))
    print("  B / A per round: answers/s %s; cpu/answer %s" % (
        " ".join("%.2f" % (b[0] / a[0]) for a, b in pairs),
        " ".join("%.2f" % (b[2] / a[2]) for a, b in pairs)))


if __name__ == "__main__":
    main()
