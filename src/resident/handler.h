// The resident clock: multiplex interface, interrupt hooks and pop-up trigger, the pop-up window, the date
// and time fields. Every routine here finds its data in the ResidentBlock of the segment it runs in, and
// keeps nothing anywhere else between two interrupts.
//
//   handler.cpp    the interrupt hooks and the pop-up trigger, hooking a vector through DOS
//   multiplex.cpp  the multiplex interface
//   popup.cpp      the pop-up: placement, saving and restoring the screen, frame, template, cell encoding
//   fields.cpp     the date and time fields
#pragma once

#include <cstdint>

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

// Hooking one entry through DOS: the current vector (INT 21h 35h) into the entry's saved vector, then the
// vector (INT 21h 25h) to segment : the entry's handler. The restore puts the saved vector back.
void hookThroughDos(HookEntry& entry, uint16_t segment);
void restoreThroughDos(const HookEntry& entry);

// ---- shared by the parts of the resident clock (b is the block of the resident segment `segment`)

// A flag that interrupt handlers change under a running loop, read afresh each time. Internal linkage, as
// every helper a resident object may call out of line.
static inline uint8_t sharedFlag(const uint8_t& flag) {
    return *static_cast<const volatile uint8_t*>(&flag);
}

// The trigger (handler.cpp).
bool safeToPopUp(ResidentBlock& b);
void vsyncRearm(const ResidentBlock& b);

// The pop-up (popup.cpp). Cells are byte offsets valid in both text planes.
void runPopup(ResidentBlock& b, uint16_t segment);
uint16_t charCell(const ResidentBlock& b, uint8_t c);
uint16_t sjisCell(uint8_t lead, uint8_t trail);
// Writes a cell word at cell and moves cell on to the next cell.
void putCell(uint16_t& cell, uint16_t word);
// Writes count cells from text at cell (a Shift-JIS character takes two); returns the text that follows.
const char* writeText(const ResidentBlock& b, uint16_t& cell, const char* text, uint8_t count);
// Sets the attribute of count cells from cell on.
void paintCells(uint16_t cell, uint8_t count, uint8_t attr);

// The date and time fields (fields.cpp), drawn into the open window.
void writeTime(const ResidentBlock& b, uint8_t hour, uint8_t minute, uint8_t second);
void writeDate(ResidentBlock& b, uint16_t segment, uint16_t year, uint8_t month, uint8_t day,
               uint8_t weekday);
