// placeResident and freeKeptEnvironment in the real program: the compiled callers' arguments handed to the
// assembly routines (runtime/memory.S) as their words, through callTransient.
#include <cstdint>

#include "runtime/memory.h"

extern "C" uint16_t callTransient(uint16_t routine, const uint16_t* words, uint16_t count);
extern "C" const char placeResidentRoutine[] asm("placeResident");
extern "C" const char freeKeptEnvironmentRoutine[] asm("freeKeptEnvironment");

namespace {

uint16_t nearOffset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

void placeResident(uint16_t strategy) {
    const uint16_t words[] = {strategy};
    callTransient(nearOffset(placeResidentRoutine), words, 1);
}

void freeKeptEnvironment(uint16_t psp) {
    const uint16_t words[] = {psp};
    callTransient(nearOffset(freeKeptEnvironmentRoutine), words, 1);
}
