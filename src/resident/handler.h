// The resident clock: multiplex interface, interrupt hooks and pop-up trigger, the pop-up window, the date
// and time fields. Every routine here finds its data in the ResidentBlock of the segment it runs in.
#pragma once

#include "platform/platform.h"
#include "resident/residentblock.h"

// Interrupt entries, put into the vectors through the HookTable.
void keyboardHandler(platform::Regs& r);  // INT 09h
void vsyncHandler(platform::Regs& r);     // INT 0Ah
void crtBiosHandler(platform::Regs& r);   // INT 18h
void timerBiosHandler(platform::Regs& r); // INT 1Ch
void idleHandler(platform::Regs& r);      // INT 28h
void multiplexHandler(platform::Regs& r); // INT 2Fh
void stopKeyHandler(platform::Regs& r);   // INT 06h during a pop-up: does nothing
// Default targets of the function-key line hook (far) and of the holiday hook (near): return at once.
void fkeyReturnHook(platform::Regs& r);
void holidayReturnHook(platform::Regs& r);
