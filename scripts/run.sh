#!/usr/bin/env bash
# Builds everything and starts the PC-98 with TOKIPOP.EXE on drive A:: in a window (pc98window) where a
# display exists, otherwise, or when the window cannot open, in the interactive text console.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  status=0
  build/pc98window "$@" || status=$?
  # 69: no display or no fonts; the window said why, and nothing of the machine was changed
  [ "$status" -ne 69 ] && exit "$status"
fi
echo "run: no window (no display, or see the message above); the text console instead"
# The console takes the same options except the window's scale.
console=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) shift; [ $# -gt 0 ] && shift ;;
    --scale=*) shift ;;
    *) console+=("$1"); shift ;;
  esac
done
exec build/console "${console[@]}"
