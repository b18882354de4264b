#!/usr/bin/env bash
# Runs the service with its local stack in the foreground (Ctrl-C stops everything).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"
cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc)"
echo "The local stack and the service start here; this comes with the start-up issue." >&2
exit 1
