#!/usr/bin/env bash
# A long soak: HOURS hours of the machine's virtual time (fractions allowed) of a user's day with TOKIPOP
# resident, played from SEED (default: a new seed from the clock, printed so that the run can be repeated),
# with the program file PROGRAM (default: build/TOKIPOP.EXE). A broken promise is reported with the pc98sim
# command lines that replay it.
set -euo pipefail
cd "$(dirname "$0")/.."
hours=${1:?usage: scripts/soak.sh HOURS [SEED [PROGRAM]]}
seed=${2:-$(date +%s)}
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
program=$(realpath "${3:-build/TOKIPOP.EXE}")
echo "soak: $hours hours of virtual time from seed $seed with $program"
TOKIPOP_SOAK_HOURS=$hours TOKIPOP_SOAK_SEED=$seed TOKIPOP_SOAK_PROGRAM=$program \
  exec build/test_soak --gtest_filter=SoakRun.AsLongAsAsked
