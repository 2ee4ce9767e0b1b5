// allocOrDie and fatalStartError in the real program: the compiled callers' arguments handed to the
// assembly routines (runtime/startup.S) as their words, through callTransient. heapAlloc has no compiled
// caller left there: the assembly calls it directly.
#include <cstdint>

#include "platform/real/transientcall.h"
#include "runtime/startup.h"

extern "C" const char allocOrDieRoutine[] asm("allocOrDie");
extern "C" const char fatalStartErrorRoutine[] asm("fatalStartError");

uint16_t allocOrDie(uint16_t size) {
    return callRoutine(allocOrDieRoutine, {size});
}

void fatalStartError(const char* text, uint16_t length) {
    callRoutine(fatalStartErrorRoutine, {nearOffset(text), length});
    __builtin_unreachable(); // the routine ends the process
}
