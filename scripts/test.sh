#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize: the same in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (folder build-sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build; flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize; flags=(-DTOKIPOP_SANITIZE=ON -DTOKIPOP_BENCH=OFF)
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt"
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
