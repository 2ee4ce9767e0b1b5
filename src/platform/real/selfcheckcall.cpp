// checkProgramFile and checkTextBlock in the real program: the compiled caller's arguments handed to the
// assembly routines (command/selfcheck.S) as their words, through callTransient.
#include <cstdint>

#include "command/selfcheck.h"
#include "platform/real/transientcall.h"

extern "C" const char checkProgramFileRoutine[] asm("checkProgramFile");
extern "C" const char checkTextBlockRoutine[] asm("checkTextBlock");

int16_t checkProgramFile(BlockText& failure) {
    return static_cast<int16_t>(callRoutine(checkProgramFileRoutine, {nearOffset(&failure)}));
}

int16_t checkTextBlock() {
    return static_cast<int16_t>(callRoutine(checkTextBlockRoutine));
}
