// The new copy's installation and residency in the real program (command/tsrmain.S): the compiled command
// flow's calls handed to the assembly through callTransient.
#include "command/tsrmain.h"
#include "platform/real/transientcall.h"

extern "C" const char installCopyRoutine[] asm("installCopy");
extern "C" const char setCopyLabelRoutine[] asm("setCopyLabel");
extern "C" const char goResidentRoutine[] asm("goResident");

void installCopy() {
    callRoutine(installCopyRoutine);
}

void setCopyLabel() {
    callRoutine(setCopyLabelRoutine);
}

void goResident() {
    callRoutine(goResidentRoutine);
    __builtin_unreachable(); // the routine ends the process
}
