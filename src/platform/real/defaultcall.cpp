// frameSet, loadDefaults and fillCopyFrom in the real program: the compiled callers' arguments handed to
// the assembly routines (config/default.S) as their words, through callTransient.
#include <cstdint>

#include "config/default.h"
#include "resident/residentblock.h"

extern "C" uint16_t callTransient(uint16_t routine, const uint16_t* words, uint16_t count);
extern "C" const char frameSetRoutine[] asm("frameSet");
extern "C" const char loadDefaultsRoutine[] asm("loadDefaults");
extern "C" const char fillCopyFromRoutine[] asm("fillCopyFrom");

namespace {

uint16_t nearOffset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

const uint16_t* frameSet(uint8_t frameType) {
    const uint16_t words[] = {frameType};
    // Offset 0, the routine's "none", is the null pointer of the tiny model.
    return reinterpret_cast<const uint16_t*>(uintptr_t{callTransient(nearOffset(frameSetRoutine), words, 1)});
}

int16_t loadDefaults() {
    return static_cast<int16_t>(callTransient(nearOffset(loadDefaultsRoutine), nullptr, 0));
}

void fillCopyFrom(SettingsArea& area, const DisplayForm& form, uint8_t toggleWanted) {
    const uint16_t words[] = {nearOffset(&area), nearOffset(&form), toggleWanted};
    callTransient(nearOffset(fillCopyFromRoutine), words, 3);
}
