#!/usr/bin/env bash
# Starts a local and a remote nats-server, tools/pack-proxy between them and bench_pack, each
# pinned to cores of its own, and stops them afterwards. See README.md.
#
#   bench/pack/run.sh [bench_pack options]      (-rounds N -seconds S -requesters K)
#
# The programs come from build/release (PACK_BENCH_BUILD names another build folder).
# Cores (taskset lists): PACK_BENCH_LOCAL_CPUS (1), PACK_BENCH_REMOTE_CPUS (2),
# PACK_BENCH_PROXY_CPUS (3-4), PACK_BENCH_LOAD_CPUS (5-8).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/lib/processes.sh
. "$top/scripts/lib/processes.sh"
build=${PACK_BENCH_BUILD:-$top/build/release}
local_cpus=${PACK_BENCH_LOCAL_CPUS:-1}
remote_cpus=${PACK_BENCH_REMOTE_CPUS:-2}
proxy_cpus=${PACK_BENCH_PROXY_CPUS:-3-4}
load_cpus=${PACK_BENCH_LOAD_CPUS:-5-8}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

dir=$(mktemp -d /tmp/zarn-bench-pack.XXXXXX)
pids=()
cleanup() {
  [ ${#pids[@]} -eq 0 ] || stop_pids "${pids[@]}"
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

local_port=$(free_port)
remote_port=$(free_port)
taskset -c "$local_cpus" nats-server -a 127.0.0.1 -p "$local_port" > "$dir/local.log" 2>&1 &
pids+=($!)
taskset -c "$remote_cpus" nats-server -js -a 127.0.0.1 -p "$remote_port" -sd "$dir/js" \
  > "$dir/remote.log" 2>&1 &
pids+=($!)
wait_port "$local_port" "local nats-server"
wait_port "$remote_port" "remote nats-server"
# The proxy prints a line per request; a service's output would go to its log.
taskset -c "$proxy_cpus" "$build/tools/pack-proxy/pack-proxy" \
  -local "nats://127.0.0.1:$local_port" -remote "nats://127.0.0.1:$remote_port" \
  > /dev/null 2> "$dir/proxy.err" &
pids+=($!)
taskset -c "$load_cpus" "$build/bench/pack/bench_pack" \
  -local "nats://127.0.0.1:$local_port" -remote "nats://127.0.0.1:$remote_port" "$@"
echo "cores: local server $local_cpus, remote server $remote_cpus, proxy $proxy_cpus, load $load_cpus"
