// The program's only door to DOS and the PC-98.
//
// Everything TOKIPOP asks of the machine goes through these few operations, in DOS terms: registers and
// software interrupts, far memory, I/O ports, the interrupt flag, transfers of control, the processor probes.
// The program never reaches the machine any other way, so the same sources can be built for the real machine.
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

// The general and segment registers of a call, with byte halves.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0, flags = 0;
    // The code segment the routine runs in. Set by the machine when it enters a routine; ignored on calls.
    uint16_t cs = 0;

    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    void setBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
    void setBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
    void setCl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
    void setCh(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
    void setDl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
    void setDh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
    bool carry() const { return (flags & carryFlag) != 0; }
    void setCarry(bool on) { flags = static_cast<uint16_t>(on ? (flags | carryFlag) : (flags & ~carryFlag)); }
};

// A routine the machine can enter: an interrupt handler, a far procedure, a program entry. It receives the
// registers of the call and leaves its results in them; returning is IRET or RETF as the entry was made.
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

// The bytes at a far address as the program can touch them directly (a far pointer on the real machine).
void* farAddress(FarPtr p);
// A typed view of a packed record that lies at a far address.
template <class Record>
Record& farView(FarPtr p) {
    return *static_cast<Record*>(farAddress(p));
}

// I/O ports.
uint8_t inPort(uint16_t port);
void outPort(uint16_t port, uint8_t value);

// The interrupt flag. disableInterrupts returns whether interrupts were enabled before.
bool disableInterrupts();
void restoreInterrupts(bool wereEnabled);
void enableInterrupts();
void clearDirection();

// Control transfer.
// Call a saved vector as an interrupt would: flags pushed, far call; r carries the registers both ways.
void chainInterrupt(FarPtr vector, Regs& r);
// Pass a call on: a far jump to the vector with the caller's registers; whatever the target leaves in r is
// what the caller of the current handler gets. The current handler returns at once afterwards.
void passOn(FarPtr vector, Regs& r);
// Far call of a procedure: r carries the registers both ways.
void farCall(FarPtr target, Regs& r);
// Far call with 16-bit arguments on the stack, pushed in the order given (so args[count - 1] is on top);
// the caller removes them after the return. The procedure's AX is the result.
uint16_t farCallWithArgs(FarPtr target, Regs& r, const uint16_t* args, uint8_t count);
// Near call of an entry in the current code segment (the segment r.cs names).
void nearCall(uint16_t offset, Regs& r);

// The stack: where SS:SP points now, and a switch to another stack (interrupts should be disabled).
FarPtr currentStack();
void switchStack(FarPtr top);

// Processor probes for process start.
// A shift of 1 right by a count of 20h leaves 1 (the 80186 and later take the count modulo 32).
bool shiftCountIsMasked();
// The bytes 0Fh 14h C0h run with the carry set leave the carry set (a NEC V20/V30 bit-set instruction),
// not cleared (an 8086 pop of CS followed by an add with carry).
bool necBitSetKeepsCarry();

} // namespace platform
