#!/usr/bin/env bash
# Builds the release into build/release: TOKIPOP.EXE, its manual TOKIPOP.DOC, the sample HOLIDAY.TBL, the
# floppy image TOKIPOP.HDM (PC-98 2HD) holding the three, and TOKIPOP.ZIP of the same three.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target release
ls -l build/release
