#!/usr/bin/env bash
# A long soak: HOURS hours of the machine's virtual time (fractions allowed) of a user's day with TOKIPOP
# resident, played from SEED (default: a new seed from the clock, printed so that the run can be repeated),
# with the program file PROGRAM (default: build/TOKIPOP.EXE). A broken promise is reported with the pc98sim
# command lines that replay it.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/soak.sh HOURS [SEED [PROGRAM]]
  HOURS    virtual time to play, more than 0 (fractions allowed: 0.1 is six minutes)
  SEED     a whole number (default: a new one from the clock)
  PROGRAM  the program file to install (default: build/TOKIPOP.EXE, the real program)"
refuse() {
  echo "soak: $1" >&2
  echo "$usage" >&2
  exit 64
}
[ $# -ge 1 ] && [ $# -le 3 ] || refuse "expected one to three arguments, got $#"
hours=$1
seed=${2:-$(date +%s)}
program=${3:-build/TOKIPOP.EXE}
[[ $hours =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ ]] && [[ $hours =~ [1-9] ]] ||
  refuse "HOURS \"$hours\" is not a number of hours more than 0"
[[ $seed =~ ^[0-9]{1,19}$ ]] || refuse "SEED \"$seed\" is not a whole number"
# The default program is built below; one given must be there already.
[ $# -lt 3 ] || [ -f "$program" ] || refuse "PROGRAM \"$program\" is no file"
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
program=$(realpath "$program")
echo "soak: $hours hours of virtual time from seed $seed with $program"
TOKIPOP_SOAK_HOURS=$hours TOKIPOP_SOAK_SEED=$seed TOKIPOP_SOAK_PROGRAM=$program \
  exec build/test_soak --gtest_filter=SoakRun.AsLongAsAsked
