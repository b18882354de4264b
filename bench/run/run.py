#!/usr/bin/python3
"""bench/run: the whole service under the storefront's mix of reads and writes, against the
bare C driver making the same store requests at the same concurrency. See README.md.

One command: builds the release targets it needs, starts the stack (bench/store_raw/storebench.py:
the MongoDB-compatible server, NATS, the configuration service, zarn), seeds the data set of
dataset.py, and for each number of connections runs, in alternating rounds, the mix under wrk
(one wrk per route, all at once, the connections shared out by the route's weight) and the
same mix through store_raw (each route's store requests on as many threads as the route has
connections). It prints per route answers/s, p50/p99, store requests per answer and the ratio
to the bare driver, and zarn's idle and peak resident memory and threads.
"""
import argparse
import concurrent.futures
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "store_raw"))
import storebench  # noqa: E402
import dataset  # noqa: E402

TOP = storebench.TOP
PREFIX = "/zarn"
# Each route's share of the connections: browsing first, then the customer's own lists, then
# the writes (one cycle of cart and order writes, see write.lua).
WEIGHTS = [
    ("product/list", 20), ("product/detail", 20), ("supply/list", 5), ("shopCart/list", 8),
    ("shopCart/groupList", 8), ("order/list", 8), ("order/count", 6), ("address/list", 5),
    ("collect/list", 8), ("writes", 12),
]
READS = [name for name, _ in WEIGHTS if name != "writes"]
TARGETS = ["zarn", "token", "configer", "store_raw"]


def parse_cpus(text):
    out = []
    for part in text.split(","):
        a, _, b = part.partition("-")
        out.extend(range(int(a), int(b or a) + 1))
    return out


def cpu_text(cpus):
    return ",".join(str(c) for c in cpus)


def layout(cpus):
    """(store, service, load) CPUs: disjoint where there are three or more, about 2:1.5:1.5.
    On two the servers share the first and wrk has the second; on one all share it."""
    n = len(cpus)
    if n == 1:
        return cpus, cpus, cpus
    if n == 2:
        return cpus[:1], cpus[:1], cpus[1:]
    store = max(1, round(n * 0.4))
    service = max(1, round(n * 0.3))
    if store + service >= n:
        store, service = n - 2, 1
    return cpus[:store], cpus[store:store + service], cpus[store + service:]


def share(connections):
    """Connections per route, by weight, each at least one (largest remainders)."""
    total = sum(w for _, w in WEIGHTS)
    if connections < len(WEIGHTS):
        sys.exit("at least %d connections: one per route" % len(WEIGHTS))
    exact = {name: max(1.0, connections * w / total) for name, w in WEIGHTS}
    out = {name: int(v) for name, v in exact.items()}
    left = connections - sum(out.values())
    for name in sorted(exact, key=lambda k: exact[k] - out[k], reverse=True)[:max(0, left)]:
        out[name] += 1
    return out


class Sampler:
    """The largest resident memory and thread count of a process while it runs."""

    def __init__(self, pid):
        self.pid, self.rss_kb, self.threads = pid, 0, 0
        self._stop = threading.Event()
        self._thread = None

    def cpu_seconds(self):
        """User and system CPU time of the process so far."""
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rpartition(")")[2].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def read(self):
        values = {}
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                values[key] = value.split()[0] if value.split() else ""
        return int(values["VmRSS"]), int(values["Threads"]), int(values["VmHWM"])

    def __enter__(self):
        self._stop.clear()

        def loop():
            while not self._stop.wait(0.2):
                rss, threads, _ = self.read()
                self.rss_kb, self.threads = max(self.rss_kb, rss), max(self.threads, threads)
        self._thread = threading.Thread(target=loop, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        return False


class Bench:
    def __init__(self, args, stack, data, folder):
        self.args, self.stack, self.data, self.dir = args, stack, data, folder
        self.base = "http://127.0.0.1:%d" % stack.http_port
        self.routes = data.read_routes(batched=args.lookups == "batched")
        self.cycles = data.write_cycle()
        customers = data.customers()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            self.tokens = dict(zip(customers, pool.map(stack.token, customers)))
        for name, answers in self.routes.items():
            with open(self.route_file(name), "w") as f:
                for path, user, _ in answers:
                    f.write("%s%s\t%s\n" % (PREFIX, path, self.tokens[user] if user else ""))
        with open(self.route_file("writes"), "w") as f:
            for (user, supplier, product, cover), _ in self.cycles:
                f.write("\t".join([self.tokens[user], supplier, product, cover]) + "\n")
        self.per_answer = {}  # store requests per answer, from the bare driver's counts

    def route_file(self, name):
        return os.path.join(self.dir, name.replace("/", "_") + ".txt")

    def check(self):
        """Every read route answers errorNo 200 for its first request, or the figures mean
        nothing."""
        for name in READS:
            path, user, _ = self.routes[name][0]
            token = self.tokens[user] if user else ""
            storebench.check_answer(self.stack, path, token)

    def service(self, conns, seconds, sampler):
        """One measurement of the mix under wrk: {route: (answers/s, p50 ms, p99 ms, failed)}."""
        load = cpu_text(self.args.load)
        procs = []
        for name, n in conns.items():
            if name == "writes":
                script, threads, extra = "write.lua", n, [PREFIX, self.route_file(name)]
            else:
                script, threads, extra = "read.lua", max(1, math.ceil(n / 32)), [
                    name, self.route_file(name)]
            procs.append(subprocess.Popen(
                ["taskset", "-c", load, "wrk", "-t", str(threads), "-c", str(n), "-d",
                 "%ds" % seconds, "--timeout", "30s", "--latency", "-s",
                 os.path.join(HERE, script), self.base, "--"] + extra,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
        cpu = sampler.cpu_seconds()
        with sampler:
            outputs = [p.communicate()[0] for p in procs]
        cpu = sampler.cpu_seconds() - cpu
        results = {}
        for p, out in zip(procs, outputs):
            if p.returncode != 0 or "RESULT" not in out:
                sys.exit("wrk failed:\n" + out)
            for line in out.splitlines():
                if line.startswith("RESULT "):
                    _, route, answers, micros, p50, p99, failed = line.split()
                    results[route] = (int(answers) / (int(micros) / 1e6), int(p50) / 1000,
                                      int(p99) / 1000, int(failed))
        answers = sum(r[0] for r in results.values()) * seconds
        return results, cpu / answers * 1000 if answers else 0

    def raw(self, conns, seconds):
        """One measurement of the same mix through the bare driver: {plan: totals}."""
        plans = [{"name": name, "threads": n,
                  "answers": [steps for *_, steps in self.routes[name]] if name != "writes"
                  else [steps for _, steps in self.cycles]} for name, n in conns.items()]
        path = os.path.join(self.dir, "mix.json")
        with open(path, "w") as f:
            json.dump({"db": storebench.DATABASE, "plans": plans}, f)
        out = subprocess.run(["taskset", "-c", cpu_text(self.args.service),
                              os.path.join(self.args.build_dir, "bench", "store_raw", "store_raw"),
                              self.stack.mongo_uri, path, str(seconds)],
                             capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit("store_raw failed:\n" + out.stdout + out.stderr)
        result = {p["name"]: p for p in json.loads(out.stdout)["plans"]}
        for name, p in result.items():
            if p["errors"]:
                sys.exit("the bare driver's requests of %s failed: %s" % (name, p))
        return result

    def reset(self):
        dataset.DataSet.reset_writes(self.db)

    def level(self, connections, sampler):
        conns = share(connections)
        warm = self.args.warmup
        self.service(conns, warm, sampler)
        self.reset()
        self.raw(conns, warm)
        self.reset()
        rounds, cpu = [], []
        for r in range(self.args.rounds):
            # Which side goes first alternates, so that the drift of a shared machine falls on
            # both alike.
            sides = ["service", "raw"] if r % 2 == 0 else ["raw", "service"]
            got = {}
            for side in sides:
                if side == "service":
                    got[side] = self.service(conns, self.args.duration, sampler)
                else:
                    got[side] = self.raw(conns, self.args.duration)
                self.reset()
            service, cpu_ms = got["service"]
            rounds.append(self.ratios(service, got["raw"]))
            cpu.append(cpu_ms)
            print("  round %d: zarn %.3f CPU ms/answer; %s" % (r + 1, cpu_ms, "  ".join(
                "%s %.0f/s %.2f" % (name, row["answers"], row["ratio"])
                for name, row in rounds[-1].items())), flush=True)
        return conns, rounds, statistics.median(cpu)

    def ratios(self, service, raw):
        """Per route: answers/s, p50, p99, failed, store requests per answer, bare driver's
        requests/s for this route's requests, ratio, bare driver's p99 of an answer."""
        rows = {}
        for name in READS:
            answers, p50, p99, failed = service[name]
            bare = raw[name]
            per_answer = bare["requests"] / bare["answers"]
            rows[name] = dict(answers=answers, p50=p50, p99=p99, failed=failed,
                              per_answer=per_answer, raw=bare["requests_per_s"],
                              ratio=answers * per_answer / bare["requests_per_s"],
                              raw_p99=bare["answer_p99_ms"])
        bare = raw["writes"]
        for name, per_cycle, per_answer in dataset.WRITE_ROUTES:
            answers, p50, p99, failed = service[name]
            # The bare driver makes the cycle's requests; this route's are its share of them.
            raw_rps = bare["answers_per_s"] * per_cycle * per_answer
            rows[name] = dict(answers=answers, p50=p50, p99=p99, failed=failed,
                              per_answer=per_answer, raw=raw_rps,
                              ratio=answers * per_answer / raw_rps,
                              raw_p99=bare["answer_p99_ms"])
        return rows


def median_rows(rounds):
    out = {}
    for name in rounds[0]:
        out[name] = {k: statistics.median(r[name][k] for r in rounds) for k in rounds[0][name]}
        out[name]["failed"] = sum(r[name]["failed"] for r in rounds)
    return out


def print_level(connections, conns, rows, memory, cpu_ms):
    print("%d connections:" % connections)
    print("  %-19s %5s %10s %8s %8s %7s %10s %6s %9s %6s" % (
        "route", "conns", "answers/s", "p50 ms", "p99 ms", "req/ans", "raw req/s", "ratio",
        "raw p99", "failed"))
    for name, row in rows.items():
        c = conns["writes"] if name in (w for w, *_ in dataset.WRITE_ROUTES) else conns[name]
        print("  %-19s %5d %10.0f %8.2f %8.2f %7.1f %10.0f %6.2f %9.2f %6d" % (
            name, c, row["answers"], row["p50"], row["p99"], row["per_answer"], row["raw"],
            row["ratio"], row["raw_p99"], row["failed"]))
    print("  zarn: peak RSS %.1f MB, peak threads %d, %.3f CPU ms per answer" % (
        memory["rss_kb"] / 1024, memory["threads"], cpu_ms), flush=True)


def goals(levels, idle):
    print("goals:")
    at64 = levels.get(64)
    if at64:
        reads = {n: r for n, r in at64["rows"].items() if n in READS}
        worst = min(reads, key=lambda n: reads[n]["ratio"])
        slowest = max(reads, key=lambda n: reads[n]["p99"])
        print("  every read route >= 0.8 of the bare driver at 64: lowest %.2f (%s) %s" % (
            reads[worst]["ratio"], worst, "met" if reads[worst]["ratio"] >= 0.8 else "NOT met"))
        print("  read p99 < 10 ms at 64: highest %.2f ms (%s) %s" % (
            reads[slowest]["p99"], slowest, "met" if reads[slowest]["p99"] < 10 else "NOT met"))
    at256 = levels.get(256)
    if at256:
        peak = at256["memory"]["rss_kb"] / 1024
        print("  peak RSS < 100 MB at 256: %.1f MB %s" % (peak, "met" if peak < 100 else "NOT met"))
    print("  idle RSS < 20 MB: %.1f MB %s (%d threads)" % (
        idle["rss_kb"] / 1024, "met" if idle["rss_kb"] < 20 * 1024 else "NOT met",
        idle["threads"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(TOP, "build", "release"))
    parser.add_argument("--no-build", action="store_true", help="use the build as it is")
    parser.add_argument("--connections", default="16,64,256")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--duration", type=int, default=10, help="seconds per measurement")
    parser.add_argument("--warmup", type=int, default=4, help="seconds per side per level")
    parser.add_argument("--cpus", help="the CPUs to share out (default: this process's)")
    parser.add_argument("--store-cores", help="CPUs of the store (default: from --cpus)")
    parser.add_argument("--service-cores", help="CPUs of zarn and of the bare driver")
    parser.add_argument("--load-cores", help="CPUs of wrk")
    parser.add_argument("--json", help="write the medians to this file as well")
    parser.add_argument("--zarn", help="another zarn binary (an older build, to compare)")
    parser.add_argument("--lookups", choices=["batched", "per-item"], default="batched",
                        help="how the bare driver makes a page's supplier and product look-ups:"
                        " as zarn does (batched), or as zarn did before (per-item)")
    args = parser.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)
    cpus = parse_cpus(args.cpus) if args.cpus else sorted(os.sched_getaffinity(0))
    store, service, load = layout(cpus)
    args.store = parse_cpus(args.store_cores) if args.store_cores else store
    args.service = parse_cpus(args.service_cores) if args.service_cores else service
    args.load = parse_cpus(args.load_cores) if args.load_cores else load
    # What storebench.Stack reads.
    args.store_cores, args.service_cores = cpu_text(args.store), cpu_text(args.service)
    if not shutil.which("wrk"):
        sys.exit("wrk is missing: scripts/install-deps.sh installs it")
    if not args.no_build:
        subprocess.run(["cmake", "--preset", "release"], cwd=TOP, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release", "-j8", "--target"] + TARGETS,
                       cwd=TOP, check=True, stdout=subprocess.DEVNULL)
    import pymongo

    levels = {}
    print("store on CPUs %s, zarn and the bare driver on %s, wrk on %s" % (
        args.store_cores, args.service_cores, cpu_text(args.load)), flush=True)
    with tempfile.TemporaryDirectory() as folder, storebench.Stack(args, folder) as stack:
        client = pymongo.MongoClient(stack.mongo_uri)
        data = dataset.DataSet()
        started = time.time()
        data.seed(client[storebench.DATABASE], client["supply-user"]["users"])
        print("seeded in %.0f s" % (time.time() - started), flush=True)
        bench = Bench(args, stack, data, folder)
        bench.db = client[storebench.DATABASE]
        bench.check()
        sampler = Sampler(stack.service.pid)
        rss, threads, _ = sampler.read()
        idle = {"rss_kb": rss, "threads": threads}
        print("zarn idle: RSS %.1f MB, %d threads" % (rss / 1024, threads), flush=True)
        for connections in [int(c) for c in args.connections.split(",")]:
            sampler.rss_kb = sampler.threads = 0
            print("%d connections (%s)" % (connections, ", ".join(
                "%s %d" % kv for kv in share(connections).items())), flush=True)
            conns, rounds, cpu_ms = bench.level(connections, sampler)
            levels[connections] = {"conns": conns, "rows": median_rows(rounds),
                                   "memory": {"rss_kb": sampler.rss_kb,
                                              "threads": sampler.threads},
                                   "cpu_ms": cpu_ms,
                                   "rounds": rounds}
    print()
    print("wrk and the bare driver at the same concurrency, %d rounds of %d s, medians "
          "(store on CPUs %s, zarn and the bare driver on %s, wrk on %s):" % (
              args.rounds, args.duration, args.store_cores, args.service_cores,
              cpu_text(args.load)))
    for connections, level in levels.items():
        print_level(connections, level["conns"], level["rows"], level["memory"], level["cpu_ms"])
    print("  zarn idle: RSS %.1f MB, %d threads" % (idle["rss_kb"] / 1024, idle["threads"]))
    goals(levels, idle)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"idle": idle, "levels": levels, "cpus": {
                "store": args.store, "service": args.service, "load": args.load}}, f, indent=1)


if __name__ == "__main__":
    main()
