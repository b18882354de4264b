#!/usr/bin/env bash
# The test bed: real NATS (JetStream), Redis and MongoDB-compatible servers on free loopback
# ports, each with a fresh temporary data directory.
#
#   testbed.sh run -- CMD...   start the servers, run CMD with their addresses in the
#                              environment, stop them afterwards (also on failure or Ctrl-C)
#   testbed.sh start [OWNER]   start them for the process OWNER (default: the caller's parent,
#                              which is ctest when run as a CTest fixture); they are stopped by
#                              `testbed.sh stop OWNER` or as soon as OWNER is gone
#   testbed.sh stop [OWNER]
#
# Addresses go to the tests as ZARN_TEST_NATS_URL, ZARN_TEST_REDIS_ADDR and ZARN_TEST_MONGO_URI.
# A variable that is already set names a server to use instead, which is then not started.
# The fixture form also writes them to /tmp/zarn-testbed-OWNER/env, where tests started by
# that ctest find them (tests/support reads it, keyed by the test's parent process).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/processes.sh
. "$top/scripts/lib/processes.sh"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# start_servers DIR: starts what is missing, writes DIR/env and DIR/pids.
start_servers() {
  local dir=$1
  mkdir -p "$dir"
  : > "$dir/pids"
  : > "$dir/env"
  if [ -z "${ZARN_TEST_NATS_URL:-}" ]; then
    local p; p=$(free_port)
    mkdir -p "$dir/nats"
    nats-server -js -a 127.0.0.1 -p "$p" -sd "$dir/nats" > "$dir/nats.log" 2>&1 &
    echo $! >> "$dir/pids"
    wait_port "$p" nats-server
    ZARN_TEST_NATS_URL="nats://127.0.0.1:$p"
  fi
  if [ -z "${ZARN_TEST_REDIS_ADDR:-}" ]; then
    local p; p=$(free_port)
    mkdir -p "$dir/redis"
    redis-server --bind 127.0.0.1 --port "$p" --save "" --appendonly no --dir "$dir/redis" \
      > "$dir/redis.log" 2>&1 &
    echo $! >> "$dir/pids"
    wait_port "$p" redis-server
    ZARN_TEST_REDIS_ADDR="127.0.0.1:$p"
  fi
  if [ -z "${ZARN_TEST_MONGO_URI:-}" ]; then
    "$top/scripts/mongo-server/prepare.sh" >/dev/null
    local p; p=$(free_port)
    local m="$top/.deps/mongo-server"
    java -Xss1m -XX:+UseSerialGC -cp "$m/classes:$m/lib/*" MongoLauncher 127.0.0.1 "$p" \
      > "$dir/mongo.log" 2>&1 &
    echo $! >> "$dir/pids"
    wait_port "$p" mongo-compatible-server
    ZARN_TEST_MONGO_URI="mongodb://127.0.0.1:$p"
  fi
  {
    echo "ZARN_TEST_NATS_URL=$ZARN_TEST_NATS_URL"
    echo "ZARN_TEST_REDIS_ADDR=$ZARN_TEST_REDIS_ADDR"
    echo "ZARN_TEST_MONGO_URI=$ZARN_TEST_MONGO_URI"
  } > "$dir/env"
  export ZARN_TEST_NATS_URL ZARN_TEST_REDIS_ADDR ZARN_TEST_MONGO_URI
}

stop_servers() {
  local dir=$1
  [ -f "$dir/pids" ] || return 0
  local pids
  mapfile -t pids < "$dir/pids"
  [ ${#pids[@]} -eq 0 ] || stop_pids "${pids[@]}"
  rm -rf "$dir"
}

cmd=${1:-}
shift || true
case "$cmd" in
  run)
    [ "${1:-}" = "--" ] && shift
    dir=$(mktemp -d /tmp/zarn-testbed-run.XXXXXX)
    trap 'stop_servers "$dir"' EXIT
    trap 'exit 130' INT TERM
    start_servers "$dir"
    set +e
    "$@"
    rc=$?
    set -e
    exit $rc
    ;;
  start)
    owner=${1:-$PPID}
    dir="/tmp/zarn-testbed-$owner"
    [ -d "$dir" ] && stop_servers "$dir"
    start_servers "$dir"
    # A watchdog stops the servers when the owner ends without running the cleanup
    # (an interrupted ctest, say).
    (
      trap '' INT HUP
      while kill -0 "$owner" 2>/dev/null && [ -f "$dir/pids" ]; do sleep 1; done
      stop_servers "$dir"
    ) > /dev/null 2>&1 < /dev/null &
    disown
    cat "$dir/env"
    ;;
  stop)
    owner=${1:-$PPID}
    stop_servers "/tmp/zarn-testbed-$owner"
    ;;
  *)
    sed -n '2,16p' "$0" >&2
    exit 2
    ;;
esac
