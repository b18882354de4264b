#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test against real servers started by the
# test bed. Presets to run: arguments, else $ZARN_TEST_PRESETS, else "debug asan-ubsan fuzz"
# (fuzz: the fuzz targets, built with clang, each run for a bounded time).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || read -r -a presets <<< "${ZARN_TEST_PRESETS:-debug asan-ubsan fuzz}"
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs"
done
