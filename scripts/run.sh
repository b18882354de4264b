#!/usr/bin/env bash
# Runs the service with its local stack in the foreground (Ctrl-C stops everything): installs
# what is missing, builds the release binaries, then scripts/local-stack.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"
cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc)"
exec "$top/scripts/local-stack.sh"
