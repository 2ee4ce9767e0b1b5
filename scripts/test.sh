#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize: the same in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (folder build-sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/test.sh [--sanitize]"
dir=build; flags=()
case "$#:${1:-}" in
  0:) ;;
  1:--sanitize)
    dir=build-sanitize; flags=(-DTOKIPOP_SANITIZE=ON -DTOKIPOP_BENCH=OFF)
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0" ;;
  1:-h | 1:--help) echo "$usage"; exit 0 ;;
  *) echo "test: unexpected arguments: $*" >&2; echo "$usage" >&2; exit 64 ;;
esac
bash scripts/setup.sh
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
