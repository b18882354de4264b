#!/usr/bin/python3
"""bench/run/profiles.py: where zarn's work goes in one answer of each route of bench/run's mix.

The stack and the data set are bench/run's. Two profilers:

- callgrind (the default; perf on this machine has no hardware counters: `perf stat -e
  instructions true` says "not supported"): zarn runs under valgrind. Each route in turn is
  asked by wrk for a few seconds (the requests of its file, as in the mix), with the counters
  zeroed before and dumped after, so that each dump holds that route's answers only. It prints
  per route the answers, the instructions and the allocations (calls of malloc, calloc,
  realloc) per answer, and the functions of most instructions of their own; the dumps and
  callgrind_annotate's inclusive listing of each stay in --out.
- --perf: zarn runs as in bench/run, the whole mix at --connections for --seconds, sampled by
  `perf record -e cpu-clock` (a software clock, which needs no hardware counters) with call
  graphs; it prints the shares of user and kernel time and the symbols of most samples, the
  time spent waiting on locks included (futex), which callgrind, running one thread at a
  time, cannot show.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "store_raw"))
import storebench  # noqa: E402
import dataset  # noqa: E402
import run  # noqa: E402

ALLOCATORS = {"malloc", "calloc", "realloc", "aligned_alloc", "posix_memalign", "memalign"}
COST = re.compile(r"^[0-9+*-]")


def dump_costs(path):
    """(instructions, allocation calls, {function: instructions of its own}) of a callgrind
    dump. After a "calls=" line the next cost line is the call's, not the caller's own."""
    names, objects, own = {}, {}, collections.Counter()
    total = allocations = 0
    function, callee, in_call = None, None, False
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("summary:"):
                total = int(line.split()[1])
                continue
            m = re.match(r"^(c?fn|c?ob)=\((\d+)\)(?: (.*))?$", line)
            if m:
                kind, ident, name = m.groups()
                table = names if kind.endswith("fn") else objects
                if name:
                    table[ident] = name
                if kind == "fn":
                    function = names.get(ident)
                elif kind == "cfn":
                    callee = names.get(ident)
                continue
            if line.startswith("calls="):
                if callee is not None and callee.split("'")[0] in ALLOCATORS:
                    allocations += int(line.split("=")[1].split()[0])
                in_call = True
                continue
            if COST.match(line):
                parts = line.split()
                if in_call:
                    in_call = False
                elif len(parts) >= 2:
                    own[function] += int(parts[1])
    return total, allocations, own


def callgrind(args):
    args.service_wrapper = ["valgrind", "--tool=callgrind", "--dump-instr=no",
                            "--callgrind-out-file=" + os.path.join(args.out, "callgrind.out.%p")]
    args.start_timeout = 300
    routes = run.READS + ["writes"]
    if args.only:
        routes = [r for r in routes if r in args.only.split(",")]
    rows = []
    with Started(args) as (stack, bench):
        pid = str(stack.service.pid)
        for route in routes:
            subprocess.run(["callgrind_control", "-z", pid], check=True, stdout=subprocess.DEVNULL)
            results, _ = bench.service({route: args.connections}, args.seconds,
                                       run.Sampler(stack.service.pid))
            bench.reset()
            before = set(os.listdir(args.out))
            name = route.replace("/", "_")
            subprocess.run(["callgrind_control", "-d", name, pid], check=True,
                           stdout=subprocess.DEVNULL)
            dump = os.path.join(args.out, sorted(set(os.listdir(args.out)) - before)[-1])
            answers = sum(r[0] for r in results.values()) * args.seconds
            instructions, allocations, own = dump_costs(dump)
            with open(os.path.join(args.out, name + ".txt"), "w") as f:
                subprocess.run(["callgrind_annotate", "--inclusive=yes", dump], stdout=f,
                               check=True)
            rows.append((route, instructions / answers, allocations / answers, own))
            print("%-19s %6.0f answers %10.0f instructions %7.1f allocations per answer" % (
                route, answers, rows[-1][1], rows[-1][2]), flush=True)
    print("\nzarn under callgrind, %d connections, %d s per route; listings in %s" % (
        args.connections, args.seconds, args.out))
    for route, instructions, allocations, own in rows:
        print("  %-19s %10.0f instructions %7.1f allocations per answer" % (
            route, instructions, allocations))
    total = collections.Counter()
    for *_, own in rows:
        total.update(own)
    everything = sum(total.values())
    print("functions of most instructions of their own, all routes:")
    for function, n in total.most_common(args.top):
        print("  %5.1f%%  %s" % (100 * n / everything, (function or "?")[:110]))


def perf(args):
    data = os.path.join(args.out, "perf.data")
    with Started(args) as (stack, bench):
        conns = run.share(args.connections)
        bench.service(conns, 4, run.Sampler(stack.service.pid))  # warm-up
        bench.reset()
        record = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "999", "-g",
                                   "-o", data, "-p", str(stack.service.pid)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bench.service(conns, args.seconds, run.Sampler(stack.service.pid))
        record.send_signal(2)
        record.wait()
    for sort in ("dso", "sym"):
        out = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "-g",
                              "none", "--percent-limit", "0.7", "--sort", sort],
                             capture_output=True, text=True).stdout
        print("\n".join(l for l in out.splitlines() if l and not l.startswith("#")))
    print("perf data in %s (perf report -i %s)" % (data, data))


class Started:
    """bench/run's stack with the data set seeded and the routes checked."""

    def __init__(self, args):
        self.args = args

    def __enter__(self):
        import pymongo
        self.folder = tempfile.TemporaryDirectory()
        self.stack = storebench.Stack(self.args, self.folder.name).__enter__()
        client = pymongo.MongoClient(self.stack.mongo_uri)
        data = dataset.DataSet()
        data.seed(client[storebench.DATABASE], client["supply-user"]["users"])
        bench = run.Bench(self.args, self.stack, data, self.folder.name)
        bench.db = client[storebench.DATABASE]
        bench.check()
        return self.stack, bench

    def __exit__(self, *exc):
        self.stack.__exit__(*exc)
        self.folder.cleanup()
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(run.TOP, "build", "release"))
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--perf", action="store_true", help="perf record instead of callgrind")
    parser.add_argument("--seconds", type=int, default=8, help="per route (perf: in all)")
    parser.add_argument("--connections", type=int,
                        help="wrk connections: per route (callgrind, 4), or of the mix (perf, 64)")
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "zarn-profile"))
    parser.add_argument("--only", help="callgrind: these routes only, separated by commas")
    parser.add_argument("--top", type=int, default=30, help="callgrind: functions listed")
    args = parser.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)
    args.connections = args.connections or (64 if args.perf else 4)
    os.makedirs(args.out, exist_ok=True)
    store, service, load = run.layout(sorted(os.sched_getaffinity(0)))
    args.store_cores, args.service_cores = run.cpu_text(store), run.cpu_text(service)
    args.load = load
    if not args.no_build:
        subprocess.run(["cmake", "--build", "--preset", "release", "-j8", "--target"] +
                       run.TARGETS, cwd=run.TOP, check=True, stdout=subprocess.DEVNULL)
    if args.perf:
        perf(args)
    else:
        callgrind(args)


if __name__ == "__main__":
    main()
