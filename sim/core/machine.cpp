// Boot, the memory map, execution of thunks, interrupt dispatch and the stack.
#include <cstdio>
#include <cstring>

#include "sim/core/machine.h"

namespace sim {

namespace {

constexpr unsigned maxDepth = 200;      // nested routines before a runaway recursion is reported
constexpr uint16_t romSegment = 0xF000; // where the BIOS routines' thunks lie
constexpr uint16_t romSlotSize = 8;

std::string address(FarPtr p) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", p.seg, p.off);
    return buf;
}

} // namespace

void BootConfig::serialize(Serializer& s) {
    s(cpu);
    s(hiresMode);
    s(rows);
    s(fkeyLine);
    s(upperMemory);
    s(keyRepeat);
    s(dosVersion);
    s(foreignDos);
    s(windows);
}

Machine::Machine(const BootConfig& config) : config_(config), memory_(memorySize + memorySlack, 0) {
    if (config.rows != 20 && config.rows != 25)
        throw std::invalid_argument("the text screen has 20 or 25 rows");
    registerBiosNatives();
    makeCurrent();
    boot();
}

Machine::~Machine() {
    if (current_ == this) current_ = nullptr;
}

void Machine::noMachine() {
    throw MachineFault("no machine is running");
}

uint16_t Machine::readWord(FarPtr p) const {
    return static_cast<uint16_t>(memory_[linear(p)] | (memory_[linear(platform::offsetBy(p, 1))] << 8));
}

void Machine::writeWord(FarPtr p, uint16_t v) {
    memory_[linear(p)] = static_cast<uint8_t>(v);
    memory_[linear(platform::offsetBy(p, 1))] = static_cast<uint8_t>(v >> 8);
}

FarPtr Machine::vector(uint8_t n) const {
    const FarPtr slot{0, static_cast<uint16_t>(n * 4)};
    return FarPtr{readWord(platform::offsetBy(slot, 2)), readWord(slot)};
}

void Machine::setVector(uint8_t n, FarPtr target) {
    const FarPtr slot{0, static_cast<uint16_t>(n * 4)};
    writeWord(slot, target.off);
    writeWord(platform::offsetBy(slot, 2), target.seg);
}

FarPtr Machine::romEntry(NativeId id) {
    const FarPtr where{romSegment, static_cast<uint16_t>(romNext_ * romSlotSize)};
    ++romNext_;
    placeThunk(where, id);
    return where;
}

// ---------------------------------------------------------------- execution

namespace {
// How a routine was reached, for the fault report: "INT 60h", "a far call", ...
std::string reachedBy(const char* how, int vector) {
    if (vector < 0) return how;
    char text[16];
    std::snprintf(text, sizeof text, "%s %02Xh", how, vector);
    return text;
}
} // namespace

void Machine::execute(FarPtr target, Regs& r, const char* how, int vector) {
    const uint8_t* bytes = at(target);
    const int id = readThunk(bytes);
    if (id >= 0) {
        platform::Routine routine = findNative(static_cast<NativeId>(id));
        if (!routine)
            throw MachineFault(reachedBy(how, vector) + " reached " + address(target) +
                               ", a thunk for the unknown routine " + std::to_string(id));
        if (depth_ >= maxDepth) throw MachineFault("routines nested too deeply at " + address(target));
        runRoutine(target.seg, r, routine);
        // A routine that passed the call on returns first; its entry then jumps to the target.
        if (r.passOnTo.seg != 0 || r.passOnTo.off != 0) {
            const FarPtr next = platform::toFarPtr(r.passOnTo);
            r.passOnTo = {0, 0};
            execute(next, r, "a call passed on");
        }
        return;
    }
    if (bytes[0] == 0xCD) { // INT nn, as a PSP holds at offset 0: the interrupt must end the process
        Regs call = r;
        interrupt(bytes[1], call);
        throw MachineFault("execution ran on past the INT " + std::to_string(bytes[1]) + " at " +
                           address(target));
    }
    char shown[16];
    std::snprintf(shown, sizeof shown, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    throw MachineFault(reachedBy(how, vector) + " reached " + address(target) +
                       ", which holds no routine (bytes " + shown + ")");
}

void Machine::interrupt(uint8_t n, Regs& r) {
    spend(cost::interrupt);
    enterAsInterrupt(vector(n), r, "INT", n);
}

void Machine::callVector(FarPtr target, Regs& r) {
    spend(cost::call);
    enterAsInterrupt(target, r, "a call through a saved vector", -1);
}

// Flags and the return address pushed, the interrupt flag cleared; IRET puts the flag back as it was.
void Machine::enterAsInterrupt(FarPtr target, Regs& r, const char* how, int vector) {
    push(static_cast<uint16_t>(r.flags | (interruptsEnabled_ ? platform::interruptFlag : 0)));
    push(r.cs);
    push(0);
    const bool wereEnabled = interruptsEnabled_;
    interruptsEnabled_ = false;
    try {
        execute(target, r, how, vector);
    } catch (...) {
        interruptsEnabled_ = wereEnabled;
        sp_ = static_cast<uint16_t>(sp_ + 6);
        throw;
    }
    interruptsEnabled_ = wereEnabled;
    sp_ = static_cast<uint16_t>(sp_ + 6);
    if (interruptsEnabled_) deliverInterrupts();
}

void Machine::farCall(FarPtr target, Regs& r) {
    spend(cost::call);
    push(r.cs);
    push(0);
    try {
        execute(target, r, "a far call");
    } catch (...) {
        sp_ = static_cast<uint16_t>(sp_ + 4);
        throw;
    }
    sp_ = static_cast<uint16_t>(sp_ + 4);
}

void Machine::nearCall(uint16_t offset, Regs& r) {
    spend(cost::call);
    push(0);
    try {
        execute(FarPtr{r.cs, offset}, r, "a near call");
    } catch (...) {
        sp_ = static_cast<uint16_t>(sp_ + 2);
        throw;
    }
    sp_ = static_cast<uint16_t>(sp_ + 2);
}

uint16_t Machine::farCallWithArgs(FarPtr target, Regs& r, const uint16_t* args, uint8_t count) {
    for (uint8_t i = 0; i < count; ++i) push(args[i]);
    try {
        farCall(target, r);
    } catch (...) {
        sp_ = static_cast<uint16_t>(sp_ + 2 * count);
        throw;
    }
    sp_ = static_cast<uint16_t>(sp_ + 2 * count);
    return r.ax;
}

void Machine::deliverInterrupts() {
    if ((pic.irr & ~pic.imr) == 0) return; // nothing requested: the common case
    int irq;
    while (interruptsEnabled_ && (irq = pic.pending()) >= 0) {
        pic.acknowledge(static_cast<uint8_t>(irq));
        Regs r;
        interrupt(static_cast<uint8_t>(0x08 + irq), r);
    }
}

void Machine::setInterruptsEnabled(bool on) {
    interruptsEnabled_ = on;
    if (on) deliverInterrupts();
}

void Machine::push(uint16_t v) {
    sp_ = static_cast<uint16_t>(sp_ - 2);
    writeWord(FarPtr{ss_, sp_}, v);
}

uint16_t Machine::pop() {
    const uint16_t v = readWord(FarPtr{ss_, sp_});
    sp_ = static_cast<uint16_t>(sp_ + 2);
    return v;
}

// ---------------------------------------------------------------- processor probes

bool Machine::shiftCountIsMasked() const {
    return config_.cpu == CpuKind::i286 || config_.cpu == CpuKind::i386;
}

bool Machine::necBitSetKeepsCarry() const {
    return config_.cpu == CpuKind::v30;
}

// ---------------------------------------------------------------- boot and state

void Machine::boot() {
    ss_ = 0x0070;
    sp_ = 0x0900;
    const FarPtr iret = romEntry(nativeIds::biosBase + 0);
    for (int n = 0; n < 256; ++n) setVector(static_cast<uint8_t>(n), iret);
    setVector(0x06, romEntry(nativeIds::biosBase + 1)); // STOP
    setVector(0x09, romEntry(nativeIds::biosBase + 2)); // keyboard
    setVector(0x0A, romEntry(nativeIds::biosBase + 3)); // vsync
    setVector(0x18, romEntry(nativeIds::biosBase + 4)); // CRT BIOS
    setVector(0x1C, romEntry(nativeIds::biosBase + 5)); // timer BIOS
    writeByte(bda::hiresFlag, static_cast<uint8_t>(0x24 | (config_.hiresMode ? 0x08 : 0x00)));
    writeWord(bda::keyHead, bda::keyBuffer.off);
    writeWord(bda::keyTail, bda::keyBuffer.off);
    writeByte(bda::keyCount, 0);
    writeByte(bda::fkeyLineShown, config_.fkeyLine ? 1 : 0);
    writeByte(bda::lastRow, config_.lastScrollRow());
    writeByte(bda::cursorShownByte, 1);
    // Text VRAM: blanks in white. Attribute memory is a byte wide: the upper byte of each word reads FFh.
    for (uint16_t cell = 0; cell < 0x1000; ++cell) {
        writeWord(FarPtr{textSegment, static_cast<uint16_t>(cell * 2)}, 0x0020);
        writeWord(FarPtr{attrSegment, static_cast<uint16_t>(cell * 2)}, 0xFFE1);
    }
    // Only the keyboard and the cascade are unmasked: a program that wants the timer or vsync unmasks them.
    pic.imr = 0x7D;
    slavePic.imr = 0xDC;
    schedule(17730 * us, EventKind::vsync);
}

void Machine::serialize(Serializer& s) {
    s(config_);
    s.raw(memory_.data(), memory_.size());
    s(interruptsEnabled_);
    s(ss_);
    s(sp_);
    s(now_);
    s(nextSequence_);
    s(events_);
    s(romNext_);
    if (s.loading()) updateNextDue();
    s(pic);
    s(slavePic);
    s(gdc);
    s(keyboard);
    s(vsyncArmed);
}

} // namespace sim
