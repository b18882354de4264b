# Shell helpers shared by the test bed and the local stack (sourced, not run).

# port_open PORT: whether something accepts connections on 127.0.0.1:PORT.
port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# wait_port PORT NAME: waits up to 30 s for PORT to accept connections.
wait_port() {
  local _
  for _ in $(seq 1 300); do
    port_open "$1" && return 0
    sleep 0.1
  done
  echo "$2 did not accept connections on port $1" >&2
  return 1
}

# stop_pids PID...: asks the processes to end, waits up to 5 s, then kills what is left.
stop_pids() {
  local pid _ alive
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 50); do
    alive=0
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && return 0
    sleep 0.1
  done
  for pid in "$@"; do kill -9 "$pid" 2>/dev/null || true; done
}
