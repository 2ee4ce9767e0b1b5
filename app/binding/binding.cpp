#include "app/binding/binding.h"

#include <array>
#include <utility>

#include "runtime/entries.h"
#include "sim/core/machine.h"

namespace tokipop {

namespace {

// A routine entered as its entry's rule says: a hardware interrupt's routine works on a copy, so nothing of
// it or of the handlers it chains to reaches the interrupted code; a service keeps its caller's flags.
template <uint16_t index>
void enterByRule(platform::Regs& r) {
    switch (programRoutineRules[index]) {
    case EntryRule::hardware: {
        platform::Regs own = r;
        programRoutines[index](own);
        return;
    }
    case EntryRule::service: {
        const uint16_t callerFlags = r.flags;
        programRoutines[index](r);
        r.flags = callerFlags;
        return;
    }
    case EntryRule::call:
        programRoutines[index](r);
    }
}

template <uint16_t... index>
constexpr std::array<platform::Routine, programRoutineCount>
entries(std::integer_sequence<uint16_t, index...>) {
    return {enterByRule<index>...};
}

} // namespace

void bindToMachine() {
    static constexpr std::array<platform::Routine, programRoutineCount> entered =
        entries(std::make_integer_sequence<uint16_t, programRoutineCount>{});
    static const char* const names[programRoutineCount] = {
        "TOKIPOP keyboardHandler",  "TOKIPOP vsyncHandler",   "TOKIPOP crtBiosHandler",
        "TOKIPOP timerBiosHandler", "TOKIPOP idleHandler",    "TOKIPOP multiplexHandler",
        "TOKIPOP stopKeyHandler",   "TOKIPOP fkeyReturnHook", "TOKIPOP holidayReturnHook",
        "TOKIPOP checkHoliday",     "TOKIPOP programEntry",
    };
    for (uint16_t i = 0; i < programRoutineCount; ++i)
        sim::registerNative(static_cast<sim::NativeId>(sim::nativeIds::programBase + i), entered[i],
                            names[i]);
}

} // namespace tokipop
