// printFormattedArgs in the real program: the compiled callers' argument list handed to the assembly
// routine (runtime/printf.S) as its words, through callTransient.
#include <cstdint>

#include "platform/real/transientcall.h"
#include "runtime/printf.h"

extern "C" const char printFormattedRoutine[] asm("printFormatted");

uint16_t printFormattedArgs(uint16_t handle, const char* format, const FormatArg* list, uint8_t count) {
    // The handle, the format, then every argument word; the words past the list stay 0, so that an
    // argument the format asks for and the caller left out reads as 0 or as a null string.
    uint16_t words[2 + 2 * formatArgLimit] = {handle, nearOffset(format)};
    uint16_t* next = words + 2;
    for (uint8_t i = 0; i < count; ++i) {
        const FormatArg& a = list[i];
        if (a.kind == FormatArg::word) {
            *next++ = a.value;
        } else if (a.kind == FormatArg::nearText) {
            *next++ = nearOffset(a.text);
        } else {
            *next++ = a.far.off;
            *next++ = a.far.seg;
        }
    }
    return callRoutine(printFormattedRoutine, words);
}
