// Where the process lives and what it was started with; set by process start.
#pragma once

#include <cstdint>

#include "runtime/startrecord.h"

extern uint16_t pspSegment;      // the PSP of the copy-to-be: first the program's own
extern uint16_t residentSegment; // pspSegment + 10h: the resident image
extern uint16_t dataSegment;     // the program's own image, where its data, stack and heap lie
extern uint16_t dosVersion;      // major x 256 + minor
extern char programPath[sizeof StartRecord::programPath];
extern char programDrive[sizeof StartRecord::programDrive];
extern char programDir[sizeof StartRecord::programDir];
extern char programName[sizeof StartRecord::programName];
extern uint16_t programNameLength;
extern char programExt[sizeof StartRecord::programExt];
extern uint16_t argCount; // arguments, the program path included
extern char** argVector;  // argCount entries and a closing nullptr; the first is programPath
