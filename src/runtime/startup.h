// Process start: the checks of machine and DOS, the program's path, the near heap, the argument vector.
#pragma once

#include <cstdint>

// Runs every start-up step; returns only when all passed. A refusal ends the process with exit code 2.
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

// Sizes of the parts splitPath fills (their NUL included).
inline constexpr uint16_t driveBufferSize = 3;
inline constexpr uint16_t dirBufferSize = 130;
inline constexpr uint16_t nameBufferSize = 9;
inline constexpr uint16_t extBufferSize = 5;
// Splits a path into drive ("A:"), directory (up to its last backslash), name and extension (with its dot),
// stepping over Shift-JIS characters. Any output may be nullptr. A part longer than its buffer is cut to
// fit; the result is then -1, else 0.
int16_t splitPath(const char* path, char* drive, char* dir, char* name, char* ext);
