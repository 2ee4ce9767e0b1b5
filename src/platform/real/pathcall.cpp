// findFileOnPath in the real program: the compiled callers' arguments handed to the assembly routine
// (runtime/files.S) as its words, through callTransient.
#include <cstdint>

#include "platform/real/transientcall.h"
#include "runtime/files.h"

extern "C" const char findFileOnPathRoutine[] asm("findFileOnPath");

int16_t findFileOnPath(const char* fileName, const char* variable, char* out, uint16_t outSize) {
    return static_cast<int16_t>(callRoutine(
        findFileOnPathRoutine, {nearOffset(fileName), nearOffset(variable), nearOffset(out), outSize}));
}
