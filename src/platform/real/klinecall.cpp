// attachFkeyDriver in the real program: the compiled caller's call handed to the assembly routine
// (fkey/klinectl.S) through callTransient.
#include <cstdint>

#include "fkey/klinectl.h"

extern "C" uint16_t callTransient(uint16_t routine, const uint16_t* words, uint16_t count);
extern "C" const char attachFkeyDriverRoutine[] asm("attachFkeyDriver");

int16_t attachFkeyDriver() {
    const auto routine = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(attachFkeyDriverRoutine));
    return static_cast<int16_t>(callTransient(routine, nullptr, 0));
}
