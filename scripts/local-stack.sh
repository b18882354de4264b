#!/usr/bin/env bash
# Starts the service's local stack and then the service, in the foreground:
#   nats-server with JetStream, the MongoDB-compatible server keeping its data in an H2 file,
#   redis-server, the configuration service (tools/configer) answering sorvak-mongo and
#   sorvak-redis, demo data when the database is empty, and zarn itself.
# Ctrl-C (or the end of zarn) stops everything it started.
#
# Settings (environment):
#   ZARN_STATE_DIR   where data, logs and generated files live (default: <repo>/.state)
#   ZARN_BUILD_DIR   where the built binaries are (default: <repo>/build/release)
#   ZARN_HTTP_PORT, ZARN_NATS_PORT, ZARN_MONGO_PORT, ZARN_REDIS_PORT
#                    loopback ports (defaults 8080, 14222, 27117, 16379)
#   ZARN_JWT_KEY     the token signing key (default: a random key kept in STATE/jwt.key)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
state=${ZARN_STATE_DIR:-$top/.state}
build=${ZARN_BUILD_DIR:-$top/build/release}
http_port=${ZARN_HTTP_PORT:-8080}
nats_port=${ZARN_NATS_PORT:-14222}
mongo_port=${ZARN_MONGO_PORT:-27117}
redis_port=${ZARN_REDIS_PORT:-16379}
database=zarn

mkdir -p "$state"/{nats,redis,log,mongo}
state=$(cd "$state" && pwd)

# shellcheck source=lib/processes.sh
. "$top/scripts/lib/processes.sh"

# write_private FILE: writes standard input to FILE, readable by its owner only from the first
# byte on (a file left by an earlier run is replaced, not truncated with its old mode).
write_private() {
  rm -f "$1"
  (umask 077 && cat > "$1")
}

pids=()
cleanup() {
  trap - INT TERM EXIT
  stop_pids "${pids[@]}"
  echo "local stack stopped"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for port in "$http_port" "$nats_port" "$mongo_port" "$redis_port"; do
  if port_open "$port"; then
    echo "port $port is already in use; set ZARN_*_PORT to other ports" >&2
    exit 1
  fi
done

nats-server -js -a 127.0.0.1 -p "$nats_port" -sd "$state/nats" > "$state/log/nats.log" 2>&1 &
pids+=($!)
redis-server --bind 127.0.0.1 --port "$redis_port" --dir "$state/redis" > "$state/log/redis.log" 2>&1 &
pids+=($!)
mongo_lib="$top/.deps/mongo-server"
java -XX:+UseSerialGC -cp "$mongo_lib/classes:$mongo_lib/lib/*" MongoLauncher \
  127.0.0.1 "$mongo_port" "$state/mongo/data.h2" > "$state/log/mongo.log" 2>&1 &
pids+=($!)
wait_port "$nats_port" nats-server || exit 1
wait_port "$redis_port" redis-server || exit 1
wait_port "$mongo_port" mongo-compatible-server || exit 1

mongo_uri="mongodb://127.0.0.1:$mongo_port/$database?connectTimeoutMS=5000"
write_private "$state/configer.yaml" <<YAML
# Configuration values served over the bus to the local zarn.
sorvak-mongo: "$mongo_uri"
sorvak-redis: "127.0.0.1:$redis_port#0"
YAML
"$build/tools/configer/configer" -nats "nats://127.0.0.1:$nats_port" -file "$state/configer.yaml" \
  > "$state/log/configer.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 300); do
  grep -q "configer: ready" "$state/log/configer.log" 2>/dev/null && break
  kill -0 "${pids[-1]}" 2>/dev/null || { echo "configer ended (see $state/log/configer.log)" >&2; exit 1; }
  sleep 0.1
done
grep -q "configer: ready" "$state/log/configer.log" || { echo "configer is not answering" >&2; exit 1; }

/usr/bin/python3 "$top/tools/seed/seed.py" "mongodb://127.0.0.1:$mongo_port" "$database"

if [ -n "${ZARN_JWT_KEY:-}" ]; then
  jwt_key=$ZARN_JWT_KEY
else
  [ -s "$state/jwt.key" ] || (umask 077; head -c 24 /dev/urandom | base64 | tr -d '/+=' > "$state/jwt.key")
  jwt_key=$(cat "$state/jwt.key")
fi
# Filled in by the shell itself: the key never appears on a command line, where any user of the
# machine could read it (ps). Quoted replacements are taken literally ("&" and "\" included).
conf=$(< "$top/config/app.example.yaml")
conf=${conf//@STATE@/"$state"}
conf=${conf//@HTTP_PORT@/"$http_port"}
conf=${conf//@NATS_PORT@/"$nats_port"}
conf=${conf//@JWT_KEY@/"$jwt_key"}
printf '%s\n' "$conf" | write_private "$state/app.yaml"

token=$("$build/tools/token/token" -conf "$state/app.yaml" -id 5f1a2b3c4d5e6f7a8b9c0d1e -phone 13800000000 -role user -hours 24)
base="http://127.0.0.1:$http_port/zarn"
cat <<TXT

zarn is starting at $base   (state in $state)
demo token (24 h):
  $token
try:
  curl -s $base/printr
  curl -s -G -H "Authorization: Bearer $token" "$base/product/list" -d page=1 -d size=10 \\
       --data-urlencode 'query={"supplyId":"5f1a2b3c4d5e6f7a8b9c0a01"}'
API reference: http://127.0.0.1:$http_port/public/openapi.yaml
Ctrl-C stops everything.

TXT

# zarn serves the folder static of its working directory under /public, and only what lies
# inside that folder's real path: the working directory is the state folder, whose static is
# the checkout's api/ folder, so /public/openapi.yaml is the API reference as it stands.
ln -sfn "$top/api" "$state/static"
zarn_bin=$(cd "$build" && pwd)/zarn
(cd "$state" && exec "$zarn_bin" -conf "$state/app.yaml") &
zarn_pid=$!
pids+=($zarn_pid)
set +e
wait "$zarn_pid"
rc=$?
set -e
exit $rc
