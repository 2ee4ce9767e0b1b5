// getEnv in the real program: the compiled callers' name handed to the assembly routine (runtime/files.S)
// as its word, through callTransient, and the copy it answers with as a pointer.
#include <cstdint>

#include "platform/real/transientcall.h"
#include "runtime/files.h"

extern "C" const char getEnvRoutine[] asm("getEnv");

char* getEnv(const char* name) {
    return nearPointer<char>(callRoutine(getEnvRoutine, {nearOffset(name)}));
}
