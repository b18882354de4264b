#!/usr/bin/env python3
"""The soak: the service under a mixed storefront load of many customers for a long time
(30 minutes by default). Prints the resident memory over the run and its growth after the
warm-up, the answers other than the expected ones, and the open file descriptors before and
after the load. See README.md."""
import argparse
import datetime
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))

ROUTES = ["/shopCart/create", "/shopCart/list", "/shopCart/groupList", "/order/createBatch",
          "/order/list", "/order/count", "/product/list", "/address/list", "/collect/list"]


def cpus(text):
    out = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def open_fds(pid, store_port):
    """Open file descriptors, and how many of them are connections to the store (the driver's
    pool keeps one per handler that ran at once, for the life of the process)."""
    sockets = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            sockets.add(target[8:-1])
    store = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                cols = line.split()
                if cols[9] in sockets and int(cols[2].rsplit(":", 1)[1], 16) == store_port:
                    store += 1
    return len(os.listdir("/proc/%d/fd" % pid)), store


def registered(svc, token):
    out = []
    for route in ROUTES:
        call = svc.post if route.endswith(("create", "createBatch")) else svc.get
        if call(route, user=token)[0] != 404:
            out.append(route)
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build-dir", default=os.path.join(TOP, "build", "release"))
    p.add_argument("--minutes", type=float, default=30)
    p.add_argument("--warm-minutes", type=float, default=5)
    p.add_argument("--customers", type=int, default=500)
    p.add_argument("--connections", type=int, default=32, help="also wrk's threads")
    p.add_argument("--zarn-cpus", default="0-3")
    p.add_argument("--wrk-cpus", default="4-7")
    p.add_argument("--sample-seconds", type=float, default=10)
    p.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                   help="set in the service's environment (MALLOC_ARENA_MAX=2, say)")
    args = p.parse_args()
    os.environ["ZARN_BINARY_DIR"] = os.path.abspath(args.build_dir)
    from service import Service  # reads ZARN_BINARY_DIR

    # The service and its configuration service inherit these cores.
    os.sched_setaffinity(0, cpus(args.zarn_cpus))
    extra_env = dict(item.split("=", 1) for item in args.env)
    with Service(extra_env=extra_env) as svc, tempfile.TemporaryDirectory() as work:
        pid = svc.proc.pid
        subprocess.run([sys.executable, os.path.join(TOP, "tools", "seed", "seed.py"),
                        svc.bed["ZARN_TEST_MONGO_URI"], svc.database], check=True,
                       stdout=subprocess.DEVNULL)
        suppliers = [str(u["_id"]) for u in svc.users.find({}, {"_id": 1})]
        users = ["65%022x" % i for i in range(args.customers)]
        tokens_file = os.path.join(work, "tokens")
        with open(tokens_file, "w") as f:
            for user in users:
                f.write(svc.token(user, hours=48) + "\n")
        routes = registered(svc, svc.token(users[0]))
        print("soak: routes", " ".join(["/printr"] + routes), flush=True)
        print("soak: %d customers, %d suppliers, %d connections, %.0f minutes (warm-up %.0f)"
              % (len(users), len(suppliers), args.connections, args.minutes,
                 args.warm_minutes), flush=True)
        store_port = int(svc.bed["ZARN_TEST_MONGO_URI"].rsplit(":", 1)[1].strip("/"))
        fds_before = open_fds(pid, store_port)
        fds_warm = []

        samples = []  # (seconds since the start, RSS KiB)
        stop = threading.Event()

        def sample():
            t0 = time.time()
            while not stop.is_set():
                samples.append((time.time() - t0, rss_kib(pid)))
                if not fds_warm and time.time() - t0 >= args.warm_minutes * 60:
                    fds_warm.append(open_fds(pid, store_port))
                stop.wait(args.sample_seconds)

        def tidy():
            # No route deletes an order, and lines of orders that failed stay in carts: the
            # store is kept about the same size, so that the last minutes ask the service for
            # the same work as the first.
            while not stop.wait(30):
                svc.db.order.delete_many({})
                svc.db.shopCart.delete_many({"createTime": {"$lt": datetime.datetime.now(
                    datetime.timezone.utc) - datetime.timedelta(minutes=2)}})

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        janitor = threading.Thread(target=tidy, daemon=True)
        janitor.start()
        wrk = subprocess.run(
            ["taskset", "-c", args.wrk_cpus, "wrk", "-t%d" % args.connections,
             "-c%d" % args.connections, "-d%ds" % int(args.minutes * 60), "--timeout", "10s",
             "-s", os.path.join(HERE, "mix.lua"), svc.base, "--", tokens_file,
             ",".join(suppliers), ",".join(routes)],
            capture_output=True, text=True)
        stop.set()
        sampler.join()
        janitor.join()
        time.sleep(5)  # the service closes the load's connections
        fds_after = open_fds(pid, store_port)
        alive = svc.proc.poll() is None
        print(wrk.stdout, end="")
        if wrk.returncode != 0:
            print(wrk.stderr)

        warm = [kib for t, kib in samples if t >= args.warm_minutes * 60]
        at_warm = statistics.median(warm[:6]) if warm else float("nan")
        at_end = statistics.median(warm[-6:]) if warm else float("nan")
        print("soak: resident memory (MiB) every 5 minutes:",
              " ".join("%.1f" % (kib / 1024) for t, kib in samples
                       if int(t) % 300 < args.sample_seconds), flush=True)
        print("soak: resident memory after the warm-up %.1f MiB, at the end %.1f MiB, "
              "growth %+.2f %% (goal under 5 %%; medians of one minute)"
              % (at_warm / 1024, at_end / 1024, 100 * (at_end - at_warm) / at_warm))
        print("soak: file descriptors (of them store connections): before the load %d (%d), "
              "after the warm-up %d (%d), after the load %d (%d)"
              % (fds_before + (fds_warm or [(-1, -1)])[0] + fds_after))
        print("soak: service %s" % ("still running" if alive else "ENDED"))
        errors = re.search(r"Socket errors: .*", wrk.stdout)
        non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", wrk.stdout)
        print("soak: wrk socket errors: %s; non-2xx answers: %s"
              % (errors.group(0) if errors else "none", non2xx.group(1) if non2xx else "0"))


if __name__ == "__main__":
    main()
