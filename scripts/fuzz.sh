#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of seconds (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${1:-60}
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt"
ls fuzz/*.cpp >/dev/null 2>&1 || { echo "fuzz: no targets"; exit 0; }
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTOKIPOP_FUZZ=ON -DTOKIPOP_BENCH=OFF >/dev/null
for f in fuzz/*.cpp; do
  name=$(basename "$f" .cpp)
  cmake --build build-fuzz --target fuzz_"$name"
  mkdir -p build-fuzz/corpus-"$name"
  echo "fuzz: $name for ${seconds}s"
  build-fuzz/fuzz_"$name" -max_total_time="$seconds" -print_final_stats=0 build-fuzz/corpus-"$name"
done
