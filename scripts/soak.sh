#!/usr/bin/env bash
# A long soak: HOURS hours of the machine's virtual time (fractions allowed) of a user's day with TOKIPOP
# resident, played from SEED (default: a new seed from the clock, printed so that the run can be repeated).
# A broken promise is reported with the pc98sim command lines that replay it.
set -euo pipefail
cd "$(dirname "$0")/.."
hours=${1:?usage: scripts/soak.sh HOURS [SEED]}
seed=${2:-$(date +%s)}
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
echo "soak: $hours hours of virtual time from seed $seed"
TOKIPOP_SOAK_HOURS=$hours TOKIPOP_SOAK_SEED=$seed exec build/test_soak --gtest_filter=SoakRun.AsLongAsAsked
