// attachFkeyDriver in the real program: the compiled caller's call handed to the assembly routine
// (fkey/klinectl.S) through callTransient.
#include <cstdint>

#include "fkey/klinectl.h"
#include "platform/real/transientcall.h"

extern "C" const char attachFkeyDriverRoutine[] asm("attachFkeyDriver");

int16_t attachFkeyDriver() {
    return static_cast<int16_t>(callRoutine(attachFkeyDriverRoutine));
}
