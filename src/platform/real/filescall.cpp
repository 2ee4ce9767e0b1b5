// readLine and fileDateTimeText in the real program: the compiled callers' arguments handed to the
// assembly routines (runtime/files.S) as their words, through callTransient.
#include <cstdint>

#include "runtime/files.h"

extern "C" uint16_t callTransient(uint16_t routine, const uint16_t* words, uint16_t count);
extern "C" const char readLineRoutine[] asm("readLine");
extern "C" const char fileDateTimeTextRoutine[] asm("fileDateTimeText");

namespace {

uint16_t nearOffset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

uint16_t readLine(char* buffer, uint16_t size, uint16_t handle) {
    const uint16_t words[] = {nearOffset(buffer), size, handle};
    return callTransient(nearOffset(readLineRoutine), words, 3);
}

uint16_t fileDateTimeText(const char* path, char* out) {
    const uint16_t words[] = {nearOffset(path), nearOffset(out)};
    return callTransient(nearOffset(fileDateTimeTextRoutine), words, 2);
}
