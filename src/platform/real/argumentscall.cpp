// The argument walk in the real program: the compiled command flow's call handed to the assembly routine
// (config/getopt.S) through callTransient.
#include <cstdint>

#include "config/getopt.h"
#include "platform/real/transientcall.h"

extern "C" const char parseArgumentsRoutine[] asm("parseArguments");

int16_t parseArguments() {
    return static_cast<int16_t>(callRoutine(parseArgumentsRoutine));
}
