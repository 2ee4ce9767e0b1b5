// TOKIPOP's transient program made known to the machine: the host-bound program file (TOKIHOST.EXE) enters
// the native program entry through a thunk; its resident part is the real code, as in TOKIPOP.EXE.
#pragma once

#include "sim/core/machine.h"

namespace tokipop {
// The native id of the program entry's thunk in TOKIHOST.EXE.
inline constexpr sim::NativeId programEntryId = sim::nativeIds::programBase;
// Registers the program entry under programEntryId (idempotent).
void bindToMachine();
} // namespace tokipop
