// The options in the real program: the compiled walk's argument handed to the assembly routine
// (config/getopt.S) as its word, through callTransient.
#include <cstdint>

#include "config/getopt.h"
#include "platform/real/transientcall.h"

extern "C" const char parseOptionRoutine[] asm("parseOption");

int16_t parseOption(char* text) {
    return static_cast<int16_t>(callRoutine(parseOptionRoutine, {nearOffset(text)}));
}
