// placeResident and freeKeptEnvironment in the real program: the compiled callers' arguments handed to the
// assembly routines (runtime/memory.S) as their words, through callTransient.
#include <cstdint>

#include "platform/real/transientcall.h"
#include "runtime/memory.h"

extern "C" const char placeResidentRoutine[] asm("placeResident");
extern "C" const char freeKeptEnvironmentRoutine[] asm("freeKeptEnvironment");

void placeResident(uint16_t strategy) {
    callRoutine(placeResidentRoutine, {strategy});
}

void freeKeptEnvironment(uint16_t psp) {
    callRoutine(freeKeptEnvironmentRoutine, {psp});
}
