// readLine and fileDateTimeText in the real program: the compiled callers' arguments handed to the
// assembly routines (runtime/files.S) as their words, through callTransient.
#include <cstdint>

#include "platform/real/transientcall.h"
#include "runtime/files.h"

extern "C" const char readLineRoutine[] asm("readLine");
extern "C" const char fileDateTimeTextRoutine[] asm("fileDateTimeText");

uint16_t readLine(char* buffer, uint16_t size, uint16_t handle) {
    return callRoutine(readLineRoutine, {nearOffset(buffer), size, handle});
}

uint16_t fileDateTimeText(const char* path, char* out) {
    return callRoutine(fileDateTimeTextRoutine, {nearOffset(path), nearOffset(out)});
}
