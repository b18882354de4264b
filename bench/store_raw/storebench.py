"""The method of the store benchmarks, shared by every route benchmark under bench/.

One run starts, each on cores of its own (taskset): the MongoDB-compatible server (the test
bed's mongo-java-server, in memory), zarn (release build) with its bus and configuration
service, and the load (wrk). For each route, in alternating rounds, it measures

  - answers/s of the route under wrk at C connections, and
  - store requests/s of the bare C driver (store_raw, on zarn's cores, C threads) making the
    same store requests that one answer of the route makes (a plan),

and reports ratio = answers/s x store requests per answer / raw requests/s: how close the
service gets to what the store gives a bare client at the same concurrency (1.0: the service
costs the store nothing extra). Medians of the rounds; the ratio of each round is taken
within that round, so that the noise of a shared machine falls on both sides alike.

It also reports how many of its cores the store kept busy under each side. The raw figure is
the store's capacity only when the store is busy under the raw driver; when it is not, the raw
driver's own cores were the limit, and the ratio compares the service's CPU per answer with
the bare driver's instead.

For the latency goal it reports the raw driver's own p99, and its mean time per answer at its
rate (C / its answers per second, Little's law), and names the routes on which the raw driver
misses the p99 goal itself. Where the store was the limit, that mean is a floor: a client with
C requests in flight waits that long on average whatever it does between them.

A benchmark module gives `seed(db, users)` and its routes (name, path, plan, user id):

    import storebench
    storebench.main(seed=seed, routes=ROUTES, description=__doc__)
"""
import argparse
import json
import os
import re
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

P99_GOAL_MS = 10

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", ".."))
KEY = "bench-signing-key"
DATABASE = "bench"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, what, timeout=60, output=None):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    said = ""
    if output:
        with open(output, errors="replace") as f:
            said = ":\n" + f.read()[-4000:]
    sys.exit("%s does not listen on port %d%s" % (what, port, said))


def wait_line(path, text, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        with open(path, errors="replace") as f:
            if text in f.read():
                return
        time.sleep(0.1)
    with open(path, errors="replace") as f:
        sys.exit("no %r in %s:\n%s" % (text, path, f.read()))


def oid(hex_id):
    return {"$oid": hex_id}


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Stack:
    """The servers of one run; a context manager that stops what it started."""

    def __init__(self, args, folder):
        self.args = args
        self.dir = folder
        self.procs = []

    def spawn(self, cores, argv, name, env=None):
        out = open(os.path.join(self.dir, name + ".out"), "w")
        full_env = dict(os.environ)
        for var in ("NATS", "MONGO", "REDIS"):
            full_env.pop(var, None)
        full_env.update(env or {})
        proc = subprocess.Popen(["taskset", "-c", cores] + argv, stdout=out,
                                stderr=subprocess.STDOUT, env=full_env, cwd=self.dir)
        out.close()
        self.procs.append(proc)
        return os.path.join(self.dir, name + ".out")

    def __enter__(self):
        a = self.args
        subprocess.run([os.path.join(TOP, "scripts", "mongo-server", "prepare.sh")], check=True,
                       stdout=subprocess.DEVNULL)
        m = os.path.join(TOP, ".deps", "mongo-server")
        mongo_port, nats_port, self.http_port = free_port(), free_port(), free_port()
        self.spawn(a.store_cores, ["java", "-cp", "%s/classes:%s/lib/*" % (m, m), "MongoLauncher",
                                   "127.0.0.1", str(mongo_port)], "mongo")
        self.spawn(a.service_cores, ["nats-server", "-a", "127.0.0.1", "-p", str(nats_port)],
                   "nats")
        wait_port(mongo_port, "the MongoDB-compatible server")
        wait_port(nats_port, "nats-server")
        self.mongo_uri = "mongodb://127.0.0.1:%d" % mongo_port
        # The service reads the database between the last "/" and the "?".
        uri = "%s/%s?serverSelectionTimeoutMS=5000" % (self.mongo_uri, DATABASE)
        values = os.path.join(self.dir, "values.yaml")
        with open(values, "w") as f:
            f.write("sorvak-mongo: %s\nsorvak-redis: \"127.0.0.1:1#0\"\n" % json.dumps(uri))
        nats = "nats://127.0.0.1:%d" % nats_port
        wait_line(self.spawn(a.service_cores, [os.path.join(a.build_dir, "tools", "configer",
                                                            "configer"), "-nats", nats,
                                               "-file", values], "configer"), "configer: ready")
        self.service_uri = uri
        self.conf = os.path.join(self.dir, "app.yaml")
        with open(self.conf, "w") as f:
            f.write("\n".join([
                "Name: zarn", "Port: %d" % self.http_port,
                "Jwt:", "  Realm: zarn", "  Key: %s" % KEY, "  TimeoutHour: 24",
                "Log:", "  FileName: %s" % os.path.join(self.dir, "zarn.log"), "  Level: 0",
                "  ServiceName: zarn", "Nats:", "  Url: %s" % nats, ""]))
        self.store_pid = self.procs[0].pid
        self.start_service()
        return self

    def start_service(self, binary=None, env=None):
        """Starts zarn: the run's, or `binary`, with `env` added to its environment."""
        a = self.args
        # The access lines go to a file, as an operator's would.
        # A benchmark may name another zarn, or a profiler to run it under.
        binary = binary or getattr(a, "zarn", None) or os.path.join(a.build_dir, "zarn")
        out = self.spawn(a.service_cores, getattr(a, "service_wrapper", []) + [
            binary, "-conf", self.conf], "zarn",
                         env=dict({"TZ": "Asia/Shanghai", "MONGO": self.service_uri}, **(env or {})))
        self.service = self.procs[-1]  # taskset runs zarn in its own process
        wait_port(self.http_port, "zarn", timeout=getattr(a, "start_timeout", 60), output=out)
        # CPU time is counted per answer on both sides: it does not depend on what else the
        # machine runs, as the rates do.
        self.service_pid = self.service.pid

    def stop_service(self):
        self.procs.remove(self.service)
        stop(self.service)

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            stop(proc)
        return False

    def token(self, user_id):
        return subprocess.run([os.path.join(self.args.build_dir, "tools", "token", "token"),
                               "-key", KEY, "-id", user_id, "-hours", "4"],
                              capture_output=True, text=True, check=True).stdout.strip()

    def url(self, path):
        return "http://127.0.0.1:%d/zarn%s" % (self.http_port, path)


def wrk(args, url, token, seconds):
    """Answers/s and the p99 latency in ms."""
    out = subprocess.run(["taskset", "-c", args.load_cores, "wrk", "-t", str(args.threads),
                          "-c", str(args.connections), "-d", "%ds" % seconds, "--latency",
                          "-H", "Authorization: Bearer " + token, url],
                         capture_output=True, text=True, check=True).stdout
    if re.search(r"Non-2xx or 3xx responses: (\d+)", out):
        sys.exit("%s answered non-2xx responses:\n%s" % (url, out))
    value, unit = re.search(r"99%\s+([\d.]+)(us|ms|s)\b", out).groups()
    p99 = float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)), p99


def cpu_seconds(pid):
    """The user and system CPU time of a process, all its threads, so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def first_core(cores):
    """The first core of a taskset list such as "0-3,8"."""
    return int(cores.split(",")[0].partition("-")[0])


def core_count(cores):
    """The number of cores in a taskset list such as "0-3,8"."""
    count = 0
    for part in cores.split(","):
        first, _, last = part.partition("-")
        count += int(last or first) - int(first) + 1
    return count


def wake_times(args):
    """How long a thread on the service's cores takes to run again when woken from the load's
    cores after 1 ms of idleness (bench/wake): the cost of each hop between processes that
    wait for each other, which on a shared virtual machine moves with the host's load."""
    tool = os.path.join(args.build_dir, "bench", "wake", "wake_latency")
    if not os.path.exists(tool):
        return "not measured (build the wake_latency target)"
    out = subprocess.run([tool, str(first_core(args.load_cores)),
                          str(first_core(args.service_cores)), "1000"],
                         capture_output=True, text=True, check=True).stdout
    gap = next(line for line in out.splitlines() if "idle gap 1000 us" in line)
    return gap.split(":", 1)[1].strip() + " us"


def children_cpu_seconds():
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


def raw(args, stack, plan, seconds):
    path = os.path.join(stack.dir, "plan.json")
    with open(path, "w") as f:
        json.dump(dict(plan, db=DATABASE), f)
    out = subprocess.run(["taskset", "-c", args.service_cores,
                          os.path.join(args.build_dir, "bench", "store_raw", "store_raw"),
                          stack.mongo_uri, path, str(args.connections), str(seconds)],
                         capture_output=True, text=True, check=True).stdout
    result = json.loads(out)
    if result["errors"]:
        sys.exit("the raw driver's requests failed: %s" % out)
    return result


def check_answer(stack, path, token):
    """The route must answer errorNo 200 with something in it, or the figures mean nothing."""
    import urllib.request
    req = urllib.request.Request(stack.url(path), headers={"Authorization": "Bearer " + token})
    with urllib.request.urlopen(req, timeout=10) as r:
        body = json.loads(r.read())
    if body["errorNo"] != 200 or not body["result"]:
        sys.exit("%s answered %s" % (path, body))
    return body["result"]


def add_run_arguments(parser):
    """The options of a run: where the build is, the rounds, the load and the cores."""
    parser.add_argument("--build-dir", default=os.path.join(TOP, "build", "release"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--duration", type=int, default=5, help="seconds per measurement")
    parser.add_argument("--threads", type=int, default=4, help="wrk threads")
    parser.add_argument("--connections", type=int, default=64,
                        help="wrk connections, and the raw driver's threads")
    parser.add_argument("--store-cores", default="0-5")
    parser.add_argument("--service-cores", default="6-9", help="zarn, and the raw driver")
    parser.add_argument("--load-cores", default="10-13", help="wrk")


def parse_run_arguments(parser):
    args = parser.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)
    if not shutil.which("wrk"):
        sys.exit("wrk is missing: scripts/install-deps.sh installs it")
    return args


def seeded(stack, seed):
    """Seeds the stack's store with a benchmark's documents."""
    import pymongo
    client = pymongo.MongoClient(stack.mongo_uri)
    seed(client[DATABASE], client["supply-user"]["users"])


def main(seed, routes, description):
    parser = argparse.ArgumentParser(description=description,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    add_run_arguments(parser)
    parser.add_argument("--only", help="the route of this name only")
    parser.add_argument("--zarn", help="another zarn binary (an older build, to compare)")
    args = parse_run_arguments(parser)

    chosen = [r for r in routes if not args.only or r[0] == args.only]
    with tempfile.TemporaryDirectory() as folder, Stack(args, folder) as stack:
        seeded(stack, seed)
        tokens = {}
        for name, path, plan, user in chosen:
            tokens[name] = stack.token(user)
            check_answer(stack, path, tokens[name])
            wrk(args, stack.url(path), tokens[name], 2)  # warm-up of both sides
            raw(args, stack, plan, 2)
        rounds = {name: [] for name, *_ in chosen}
        wakes = [wake_times(args)]
        store_cores = core_count(args.store_cores)
        for r in range(args.rounds):
            for name, path, plan, user in chosen:
                store0, service0 = cpu_seconds(stack.store_pid), cpu_seconds(stack.service_pid)
                answers, p99 = wrk(args, stack.url(path), tokens[name], args.duration)
                store1, service1 = cpu_seconds(stack.store_pid), cpu_seconds(stack.service_pid)
                bare_cpu0 = children_cpu_seconds()
                bare = raw(args, stack, plan, args.duration)
                bare_cpu = children_cpu_seconds() - bare_cpu0
                store2 = cpu_seconds(stack.store_pid)
                # The store's busy cores under each side (its CPU over the measured seconds).
                busy = ((store1 - store0) / args.duration, (store2 - store1) / bare["seconds"])
                per_answer = bare["requests"] / bare["answers"]
                ratio = answers * per_answer / bare["requests_per_s"]
                answered = answers * args.duration
                # Microseconds of CPU per answer: the service's and the bare driver's, and the
                # store's under each.
                cpu = (1e6 * (service1 - service0) / answered, 1e6 * bare_cpu / bare["answers"],
                       1e6 * (store1 - store0) / answered, 1e6 * (store2 - store1) / bare["answers"])
                rounds[name].append((answers, per_answer, bare["requests_per_s"], ratio, p99,
                                     bare["answer_p99_ms"]) + cpu + busy)
                print("round %d %-14s %8.0f answers/s x %4.1f = %8.0f store req/s; raw %8.0f "
                      "req/s; ratio %.2f; p99 %.2f ms (raw %.2f ms); cpu/answer %.0f us (raw %.0f "
                      "us), store %.0f us (raw %.0f us); store busy %.1f (raw %.1f) of %d cores" % (
                          (r + 1, name, answers, per_answer, answers * per_answer,
                           bare["requests_per_s"], ratio, p99, bare["answer_p99_ms"]) + cpu + busy
                          + (store_cores,)),
                      flush=True)
        wakes.append(wake_times(args))
    print("wrk -t%d -c%d -d%ds against the raw driver with %d threads, %d rounds, medians "
          "(store on cores %s, zarn and the raw driver on %s, wrk on %s):" % (
              args.threads, args.connections, args.duration, args.connections, args.rounds,
              args.store_cores, args.service_cores, args.load_cores))
    worst, slowest = None, None
    beyond = []  # routes on which the raw driver's own p99 misses the goal
    for name, path, *_ in chosen:
        answers = statistics.median(x[0] for x in rounds[name])
        per_answer = statistics.median(x[1] for x in rounds[name])
        bare = statistics.median(x[2] for x in rounds[name])
        ratio = statistics.median(x[3] for x in rounds[name])
        p99 = statistics.median(x[4] for x in rounds[name])
        raw_p99 = statistics.median(x[5] for x in rounds[name])
        worst = ratio if worst is None else min(worst, ratio)
        slowest = p99 if slowest is None else max(slowest, p99)
        cpu = [statistics.median(x[6 + i] for x in rounds[name]) for i in range(4)]
        print("  %-14s %8.0f answers/s  %4.1f store req/answer  raw %8.0f req/s  ratio %.2f  "
              "p99 %7.2f ms (raw %7.2f ms)  (%s)" % (name, answers, per_answer, bare, ratio, p99,
                                                     raw_p99, path))
        print("  %-14s cpu per answer: service %5.0f us (raw driver %5.0f us), store %5.0f us "
              "(under the raw driver %5.0f us)" % tuple([""] + cpu))
        busy = [statistics.median(x[10 + i] for x in rounds[name]) for i in range(2)]
        print("  %-14s store busy: %.1f of its %d cores under the service, %.1f under the raw "
              "driver" % ("", busy[0], store_cores, busy[1]))
        # Little's law: at the raw driver's rate, its C threads wait C / rate per answer on
        # average. Where the store was the limit, no client at this concurrency does better.
        floor_ms = 1e3 * args.connections / (bare / per_answer)
        print("  %-14s raw driver alone: %.2f ms per answer on average at its rate, p99 %.2f ms"
              % ("", floor_ms, raw_p99))
        if raw_p99 >= P99_GOAL_MS:
            beyond.append(name)
    print("lowest ratio %.2f (goal >= 0.8); highest p99 %.2f ms (goal < %g ms)" % (
        worst, slowest, P99_GOAL_MS))
    print("a thread woken after 1 ms idle, before the rounds: %s; after them: %s" % tuple(wakes))
    if beyond:
        print("the raw driver, making only the store requests, misses the p99 goal too on: %s"
              % ", ".join(beyond))
