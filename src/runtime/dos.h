// The few DOS calls that several modules make alike.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The buffer in the data segment for DOS calls that take DS:DX.
platform::FarPtr transferBuffer();
// Writes bytes of the program's own (host) memory to a handle through the transfer buffer: INT 21h 40h,
// one call per buffer load. Returns the count handed to DOS; errors are not looked at.
uint16_t writeHandle(uint16_t handle, const void* bytes, uint16_t count);
// Writes bytes that already lie in machine memory, in one INT 21h 40h call.
uint16_t writeHandleFar(uint16_t handle, platform::FarPtr bytes, uint16_t count);
// Writes a "$"-ended text to the console: INT 21h 09h, through the transfer buffer.
void writeConsoleString(const char* text);
// Ends the process with an exit code: INT 21h 4Ch.
[[noreturn]] void exitProcess(uint8_t code);
