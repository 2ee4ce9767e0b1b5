// Placeholder bodies until the resident clock lands.
#include "resident/handler.h"

void keyboardHandler(platform::Regs&) {}
void vsyncHandler(platform::Regs&) {}
void crtBiosHandler(platform::Regs&) {}
void timerBiosHandler(platform::Regs&) {}
void idleHandler(platform::Regs&) {}
void multiplexHandler(platform::Regs&) {}
void stopKeyHandler(platform::Regs&) {}
void fkeyReturnHook(platform::Regs&) {}
void holidayReturnHook(platform::Regs&) {}
