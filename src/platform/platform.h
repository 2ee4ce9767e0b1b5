// The door to DOS and the PC-98 of the machine's native routines: the BIOS and DOS of sim/, the fixture
// programs and the tests' own hooks reach the machine through these few operations, in DOS terms: registers
// and software interrupts, far memory, I/O ports, the interrupt flag, transfers of control.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A real-mode address as a value: segment and offset.
struct FarPtr {
    uint16_t seg;
    uint16_t off;
};

// A far pointer as it lies in memory (offset word first, then segment word), for fields of packed records.
struct [[gnu::packed]] FarAddress {
    uint16_t off;
    uint16_t seg;
};
static_assert(sizeof(FarAddress) == 4);

inline FarPtr toFarPtr(FarAddress a) {
    return FarPtr{a.seg, a.off};
}
inline FarAddress toFarAddress(FarPtr p) {
    return FarAddress{p.off, p.seg};
}
inline FarPtr offsetBy(FarPtr p, uint16_t delta) {
    return FarPtr{p.seg, static_cast<uint16_t>(p.off + delta)};
}

// Flag bits of the FLAGS word that the program looks at.
inline constexpr uint16_t carryFlag = 0x0001;
inline constexpr uint16_t zeroFlag = 0x0040;
inline constexpr uint16_t interruptFlag = 0x0200;
inline constexpr uint16_t directionFlag = 0x0400;

// The general and segment registers of a call, with byte halves. Entry code builds one in memory as 13 words
// in this order.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0, flags = 0;
    // The code segment the routine runs in. Set by the machine when it enters a routine; ignored on calls.
    uint16_t cs = 0;
    // Where the routine's entry jumps on once the routine has returned (passOn); 0:0 returns to the caller.
    FarAddress passOnTo{0, 0};

    inline uint8_t al() const { return static_cast<uint8_t>(ax); }
    inline uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    inline uint8_t bl() const { return static_cast<uint8_t>(bx); }
    inline uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    inline uint8_t cl() const { return static_cast<uint8_t>(cx); }
    inline uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    inline uint8_t dl() const { return static_cast<uint8_t>(dx); }
    inline uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    inline void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    inline void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    inline void setBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
    inline void setBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
    inline void setCl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
    inline void setCh(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
    inline void setDl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
    inline void setDh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
    inline bool carry() const { return (flags & carryFlag) != 0; }
    inline void setCarry(bool on) {
        flags = static_cast<uint16_t>(on ? (flags | carryFlag) : (flags & ~carryFlag));
    }
};
static_assert(sizeof(Regs) == 26 && offsetof(Regs, flags) == 18 && offsetof(Regs, cs) == 20 &&
              offsetof(Regs, passOnTo) == 22);

// A routine the machine can enter: an interrupt handler, a far procedure, a program entry. It receives the
// registers of the call and leaves its results in them; returning is IRET or RETF as the entry was made.
// It runs with DS = ES = SS = CS, its own segment, and the direction flag clear: its entry moves to a stack
// in that segment (for the program entry, the stack DOS gave it, moved there without moving in memory).
using Routine = void (*)(Regs&);

// Software interrupt n through the interrupt vector table, so that other programs' hooks see the call.
void intr(uint8_t n, Regs& r);
// For the DOS calls that end the process (4Ch, 31h) and INT 20h: they never come back.
[[noreturn]] void intrNoReturn(uint8_t n, Regs& r);

// Far memory.
uint8_t peekb(FarPtr p);
uint16_t peekw(FarPtr p);
void pokeb(FarPtr p, uint8_t v);
void pokew(FarPtr p, uint16_t v);
void farRead(void* dst, FarPtr src, uint16_t n);
void farWrite(FarPtr dst, const void* src, uint16_t n);
// Copies byte by byte upward, so an overlapping copy to a lower address is safe.
void farCopy(FarPtr dst, FarPtr src, uint16_t n);

// The bytes at an offset in the program's own segment (DS), the program image, as the program touches them
// directly. A record in any other segment is reached only through the far memory operations above.
void* nearAddress(uint16_t offset);

// I/O ports.
uint8_t inPort(uint16_t port);
void outPort(uint16_t port, uint8_t value);

// The interrupt flag. disableInterrupts returns whether interrupts were enabled before.
bool disableInterrupts();
void restoreInterrupts(bool wereEnabled);
void enableInterrupts();
void clearDirection();

// Control transfer. The program's own code makes far calls only; the machine's native routines (the hooks
// and services that stand in for other programs) also chain, pass on and call near.
// Call a saved vector as an interrupt would: flags pushed, far call; r carries the registers both ways.
void chainInterrupt(FarPtr vector, Regs& r);
// Pass a call on: the current handler returns at once afterwards, and its entry then jumps to the vector with
// the registers in r (r.passOnTo), so whatever the target leaves is what the caller of the handler gets.
void passOn(FarPtr vector, Regs& r);
// Far call of a procedure: r carries the registers both ways.
void farCall(FarPtr target, Regs& r);
// Far call with 16-bit arguments on the stack, pushed in the order given (so args[count - 1] is on top);
// the caller removes them after the return. The procedure's AX is the result.
uint16_t farCallWithArgs(FarPtr target, Regs& r, const uint16_t* args, uint8_t count);
// Near call of an entry in the current code segment (the segment r.cs names).
void nearCall(uint16_t offset, Regs& r);

} // namespace platform
