// Where the process lives and what it was started with; set by process start.
#pragma once

#include <cstdint>

extern uint16_t pspSegment;      // the PSP of the copy-to-be: first the program's own
extern uint16_t residentSegment; // pspSegment + 10h: the resident image
extern uint16_t dataSegment;     // the program's own image, where its data, stack and heap lie
extern uint16_t dosVersion;      // major x 256 + minor
extern char programPath[144];
extern char programDrive[3];
extern char programDir[130];
extern char programName[9];
extern uint16_t programNameLength;
extern char programExt[5];
extern uint16_t argCount; // arguments, the program path included
extern char** argVector;  // argCount entries and a closing nullptr; the first is programPath
