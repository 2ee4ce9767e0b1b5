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
  # A target's own libFuzzer flags, one a line, in fuzz/NAME.flags ("#" starts a comment line).
  flags=()
  [ ! -f fuzz/"$name".flags ] || mapfile -t flags < <(grep -v '^#' fuzz/"$name".flags)
  echo "fuzz: $name for ${seconds}s"
  # The corpus grows in build-fuzz; fuzz/seeds/NAME (if any) holds inputs it starts from.
  seeds=()
  [ ! -d fuzz/seeds/"$name" ] || seeds=(fuzz/seeds/"$name")
  build-fuzz/fuzz_"$name" -max_total_time="$seconds" -print_final_stats=0 "${flags[@]}" build-fuzz/corpus-"$name" \
    "${seeds[@]}"
done
