#!/usr/bin/env bash
# Builds everything and starts the interactive PC-98 console with TOKIPOP.EXE on drive A:.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
if [ -x build/console ]; then exec build/console "$@"; fi
exec build/pc98sim "$@"
