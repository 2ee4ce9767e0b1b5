#!/usr/bin/env bash
# Makes the README's screenshots (docs/screenshots/*.png) with pc98sim: the built TOKIPOP.EXE on a drive
# with a holiday table, the hotkey held, the screen written as it is shown. Run again after a change.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
out=docs/screenshots
mkdir -p "$out"
drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
cp build/TOKIPOP.EXE "$drive"/
# Japanese holidays of 2027, a line per month
printf '1 1 11\r\n2 11 23\r\n3 21\r\n4 29\r\n5 3 4 5\r\n6\r\n7 19\r\n8 11\r\n9 20 23\r\n10 11\r\n11 3 23\r\n12\r\n' \
  >"$drive"/holiday.tbl
printf 'Tokipop: hold CTRL+GRPH+Q to see the clock.\r\n' >"$drive"/README.TXT
touch -d 2026-12-20T09:00:00 "$drive"/*

# shot NAME STEP...: the steps, then the clock popped up and the screen written to NAME.png
shot() {
  local name=$1
  shift
  build/pc98sim --drive "$drive" --no-repeat "$@" "press CTRL+GRPH+Q" "wait 500ms" "png $out/$name.png" \
    "release CTRL+GRPH+Q" >/dev/null
  echo "screenshots: $out/$name.png"
}
shot popup-over-dir "time 2026-12-20T12:34:56" "exec TOKIPOP" "exec DIR"
shot form-7 "time 2026-12-21T18:05:30" "exec TOKIPOP -T7" "exec VER"
shot holiday-form-10 "time 2027-11-03T09:41:07" "exec TOKIPOP -T10"
