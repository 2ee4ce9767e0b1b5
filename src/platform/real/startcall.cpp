// startUp in the real program: the compiled command flow's call handed to the assembly routine
// (runtime/startup.S) through callTransient.
#include "platform/real/transientcall.h"
#include "runtime/startup.h"

extern "C" const char startUpRoutine[] asm("startUp");

void startUp() {
    callRoutine(startUpRoutine);
}
