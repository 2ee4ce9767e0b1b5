// TOKIPOP's routines made known to the machine under their native ids.
#pragma once

namespace tokipop {
// Registers every routine of programRoutines under nativeIds::programBase + its index (idempotent).
void bindToMachine();
} // namespace tokipop
