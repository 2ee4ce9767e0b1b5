// The function-key line control: connects the pop-up to a resident function-key driver. The host build runs
// klinectl.cpp; the real program has it in assembly (fkey/klinectl.S, called through
// platform/real/klinecall.cpp), and the two act alike.
#pragma once

#include <cstdint>

// Gives fkeyHook of the copy at residentSegment that segment, so its own far return is valid where the copy
// lives, and lets a ready "$KLINE$" character device write its entry point over the whole hook. 0 when the
// device was asked and closed again, else -1; nothing is printed either way.
int16_t attachFkeyDriver();
