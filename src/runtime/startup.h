// Process start in the compiled program: the display-mode check, the near heap, the argument vector; the
// printer of the start-up refusals.
#pragma once

#include <cstdint>

#include "runtime/startrecord.h"

// Process start from the display-mode check on: the program's entry has checked DOS and the processor and
// found the program's path (StartRecord), which this takes over. Returns only when every step passed; a
// refusal ends the process with exit code 2.
void startUp();
// Writes the library banner, programName and text (length bytes) to handle 2; ends with exit code 2.
[[noreturn]] void fatalStartError(const char* text, uint16_t length);
template <uint16_t n>
[[noreturn]] void fatalStartError(const char (&text)[n]) {
    fatalStartError(text, n - 1);
}

// The near heap in the data segment: size zeroed bytes, as an offset in the data segment
// (platform::nearAddress gives its bytes), or 0 when no free block is large enough. Nothing frees heap
// blocks.
uint16_t heapAlloc(uint16_t size);
// heapAlloc, or the not-enough-memory refusal.
uint16_t allocOrDie(uint16_t size);

// Sizes of the program path's parts (their NUL included).
inline constexpr uint16_t nameBufferSize = sizeof StartRecord::programName;
inline constexpr uint16_t extBufferSize = sizeof StartRecord::programExt;
