#!/usr/bin/env bash
# Runs a fuzz target for a given time on its corpus folder (kept between runs), starting from
# the target's seeds: those in fuzz/seeds/<name>/ (fuzz_<name> being the target), and for the
# HTTP request path requests written here, small ones and ones with fields and bodies past
# 64 KiB. Each target has its dictionary and longest input below.
#
#   fuzz/run.sh FUZZER CORPUS_DIR SECONDS [libFuzzer options...]
set -euo pipefail
fuzzer=$1 corpus=$2 seconds=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$fuzzer")
name=${name#fuzz_}
mkdir -p "$corpus"
if [ -d "$here/seeds/$name" ]; then cp "$here/seeds/$name"/* "$corpus/"; fi

# A seed's first byte is the size of the reads the input is cut into (0: all at once).
seed() { printf '%b' "$2" > "$corpus/seed-$1"; }
http_request_seeds() {
  seed get '\x00GET /zarn/printr HTTP/1.1\r\nHost: t\r\n\r\n'
  seed pipelined '\x07GET /zarn/item/5?page=2 HTTP/1.1\r\nHost: t\r\nCookie: dcsession=x\r\n\r\nGET /public/../a HTTP/1.1\r\nHost: t\r\n\r\n'
  seed chunked '\x03POST /zarn/echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n'
  seed continue '\x00POST /zarn/echo HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nhi'
  seed token '\x00GET /zarn/me HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer a.b.c\r\nOrigin: http://o\r\n\r\n'
  local big
  big=$(head -c 70000 /dev/zero | tr '\0' 'a')
  seed big-field "\\x00GET /zarn/printr HTTP/1.1\\r\\nHost: t\\r\\nX-Big: $big\\r\\n\\r\\n"
  seed big-body "\\xffPOST /zarn/echo HTTP/1.1\\r\\nHost: t\\r\\nContent-Length: 70000\\r\\n\\r\\n$big"
}

case $name in
  http_request) http_request_seeds; options=(-dict="$here/http.dict" -max_len=262144) ;;
  bind_* | query_page_size) options=(-dict="$here/json.dict" -max_len=4096) ;;
  select_time) options=(-max_len=16) ;;
  *) options=() ;;
esac

exec "$fuzzer" "$corpus" "${options[@]}" -max_total_time="$seconds" \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$@"
