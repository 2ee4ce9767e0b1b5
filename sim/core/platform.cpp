// The program's platform interface carried out by the current machine; each operation costs its virtual time
// and is a boundary at which due events and interrupts are delivered.
#include <cstring>

#include "platform/platform.h"
#include "sim/core/machine.h"

namespace platform {

namespace {
sim::Machine& m() {
    return sim::Machine::current();
}
} // namespace

void intr(uint8_t n, Regs& r) {
    m().interrupt(n, r);
}

// A service that ends the process must leave interrupt() by an exception; the throw below is
// reached only when it comes back.
void intrNoReturn(uint8_t n, Regs& r) {
    m().interrupt(n, r);
    throw sim::MachineFault("INT " + std::to_string(n) +
                            " returned to a program that expected it to end the process");
}

uint8_t peekb(FarPtr p) {
    // Charged before the access, so what a due event or handler changes there is already in the
    // value read.
    m().spend(sim::cost::memoryAccess);
    return m().readByte(p);
}

uint16_t peekw(FarPtr p) {
    m().spend(sim::cost::memoryAccess);
    return m().readWord(p);
}

void pokeb(FarPtr p, uint8_t v) {
    m().spend(sim::cost::memoryAccess);
    m().writeByte(p, v);
}

void pokew(FarPtr p, uint16_t v) {
    m().spend(sim::cost::memoryAccess);
    m().writeWord(p, v);
}

void farRead(void* dst, FarPtr src, uint16_t n) {
    sim::Machine& mc = m();
    // The whole block is charged at once, before the first byte, so nothing due comes in halfway
    // through the copy.
    mc.spend(sim::cost::blockPerByte * n);
    auto* out = static_cast<uint8_t*>(dst);
    for (uint16_t i = 0; i < n; ++i) out[i] = mc.readByte(offsetBy(src, i));
}

void farWrite(FarPtr dst, const void* src, uint16_t n) {
    sim::Machine& mc = m();
    mc.spend(sim::cost::blockPerByte * n);
    const auto* in = static_cast<const uint8_t*>(src);
    for (uint16_t i = 0; i < n; ++i) mc.writeByte(offsetBy(dst, i), in[i]);
}

// Copies upward byte by byte, so an overlap repeats bytes: with dst one above src and n = 3, A B C
// D becomes A A A A.
void farCopy(FarPtr dst, FarPtr src, uint16_t n) {
    sim::Machine& mc = m();
    mc.spend(sim::cost::blockPerByte * n);
    for (uint16_t i = 0; i < n; ++i) mc.writeByte(offsetBy(dst, i), mc.readByte(offsetBy(src, i)));
}

void* nearAddress(uint16_t offset) {
    return m().at(FarPtr{m().routineSegment(), offset});
}

uint8_t inPort(uint16_t port) {
    return m().in(port);
}

void outPort(uint16_t port, uint8_t value) {
    m().out(port, value);
}

bool disableInterrupts() {
    sim::Machine& mc = m();
    mc.spend(sim::cost::flagChange);
    // Read after the charge, which may have run a handler; handing the result to restoreInterrupts
    // lets nested pairs keep interrupts off until the outermost ends.
    const bool were = mc.interruptsEnabled();
    mc.setInterruptsEnabled(false);
    return were;
}

void restoreInterrupts(bool wereEnabled) {
    sim::Machine& mc = m();
    // Charged while the old setting still holds, so interrupts that were off stay out during the
    // charge.
    mc.spend(sim::cost::flagChange);
    mc.setInterruptsEnabled(wereEnabled);
}

void enableInterrupts() {
    restoreInterrupts(true);
}

void clearDirection() {
    m().spend(sim::cost::flagChange);
}

void chainInterrupt(FarPtr vector, Regs& r) {
    m().callVector(vector, r);
}

// The machine jumps on when the routine has returned, as the entry code of the real program does.
void passOn(FarPtr vector, Regs& r) {
    m().spend(sim::cost::call);
    // Only noted here: runThunkAt finds it after the routine returns and jumps there instead of to
    // the thunk's return instruction. 0:0 counts as no target.
    r.passOnTo = toFarAddress(vector);
}

void farCall(FarPtr target, Regs& r) {
    m().farCall(target, r);
}

uint16_t farCallWithArgs(FarPtr target, Regs& r, const uint16_t* args, uint8_t count) {
    return m().farCallWithArgs(target, r, args, count);
}

void nearCall(uint16_t offset, Regs& r) {
    m().nearCall(offset, r);
}

} // namespace platform
