#include "app/binding/binding.h"

#include "runtime/entries.h"
#include "sim/core/machine.h"

namespace tokipop {

void bindToMachine() {
    static const char* const names[programRoutineCount] = {
        "TOKIPOP keyboardHandler",  "TOKIPOP vsyncHandler",   "TOKIPOP crtBiosHandler",
        "TOKIPOP timerBiosHandler", "TOKIPOP idleHandler",    "TOKIPOP multiplexHandler",
        "TOKIPOP stopKeyHandler",   "TOKIPOP fkeyReturnHook", "TOKIPOP holidayReturnHook",
        "TOKIPOP checkHoliday",     "TOKIPOP programEntry",
    };
    for (uint16_t i = 0; i < programRoutineCount; ++i)
        sim::registerNative(static_cast<sim::NativeId>(sim::nativeIds::programBase + i), programRoutines[i],
                            names[i]);
}

} // namespace tokipop
