// The DOS console: output drawn into text VRAM as the PC-98 console does, keyboard input through the CRT
// BIOS, and the INT 21h console functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/core/machine.h"

namespace sim::dos {

class Kernel;

class Console {
public:
    explicit Console(Machine& machine);

    // Boot: clears the screen, sets the DOS work bytes 0060:0111h, 0112h, 011Bh from the configuration.
    void reset();
    // Draws bytes written to CON: Shift-JIS as double-width cells, control characters, escape sequences
    // (ESC "[>5l"/"[>5h" through INT 18h by the vector table, so a hook sees them), scrolling; keeps the GDC
    // cursor current.
    void write(const uint8_t* bytes, size_t count);

    // The INT 21h console functions 01h, 02h, 06h, 07h, 08h, 09h, 0Ah, 0Bh and 0Ch, with DOS's registers.
    // While they wait for a key they call INT 28h at a steady rate (InDOS is raised by the kernel).
    void function(Regs& r, Kernel& kernel);
    // Reads one line of console input for a read from the CON device (handle 0), up to count bytes.
    size_t readLine(uint8_t* into, size_t count, Kernel& kernel);
    // Lets time pass the way DOS waits at the prompt: INT 28h calls, keys left in the BIOS buffer.
    void idle(uint64_t duration);

    void serialize(Serializer& s);

private:
    Machine& machine_;
    // Console state (escape parser, colours, cursor) lives here; see console.cpp.
};

} // namespace sim::dos
