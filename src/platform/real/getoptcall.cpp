// The command line's readers in the real program: the compiled callers' arguments handed to the assembly
// routines (config/getopt.S) as their words, through callTransient.
#include <cstdint>

#include "config/getopt.h"
#include "platform/real/transientcall.h"

extern "C" const char toUpperAsciiRoutine[] asm("toUpperAscii");
extern "C" const char readDecimalRoutine[] asm("readDecimal");

void toUpperAscii(char* text) {
    callRoutine(toUpperAsciiRoutine, {nearOffset(text)});
}

const char* readDecimal(const char* text, uint32_t& value) {
    return nearPointer<const char>(callRoutine(readDecimalRoutine, {nearOffset(text), nearOffset(&value)}));
}
