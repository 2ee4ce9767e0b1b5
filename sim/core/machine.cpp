// Boot, the memory map, execution of thunks, interrupt dispatch and the stack.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/core/machine.h"

namespace sim {

namespace {

constexpr uint16_t romSegment = 0xF000; // where the BIOS routines' thunks lie
constexpr uint16_t romSlotSize = 8;

} // namespace

std::string address(FarPtr p) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", p.seg, p.off);
    return buf;
}

void BootConfig::serialize(Serializer& s) {
    s(cpu);
    if (s.loading() && cpu > lastCpuModel)
        throw StateError("the state names a processor this machine does not know");
    s(hiresMode);
    s(eightMhzClock);
    s(rows);
    s(fkeyLine);
    s(upperMemory);
    s(keyRepeat);
    s(dosVersion);
    s(foreignDos);
    s(windows);
    s(interruptCheck);
}

Machine::Machine(const BootConfig& config)
    : config_(config), memory_(memorySize + memorySlack, 0),
      cpu_(std::make_unique<Cpu>(memory_.data(), memory_.size(), static_cast<CpuBus&>(*this), config.cpu)) {
    if (config.rows != 20 && config.rows != 25)
        throw std::invalid_argument("the text screen has 20 or 25 rows");
    registerBiosNatives();
    cpu_->serveByBus(attrPlaneStart, attrPlaneEnd);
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
    writeByte(p, static_cast<uint8_t>(v));
    writeByte(platform::offsetBy(p, 1), static_cast<uint8_t>(v >> 8));
}

void Machine::writeCode(FarPtr p, const void* bytes, size_t n) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    const uint32_t start = linear(p);
    const size_t inside = std::min<size_t>(n, memorySize - start);
    std::memcpy(memory_.data() + start, from, inside);
    std::memcpy(memory_.data(), from + inside, n - inside); // on past 1 MiB, as the address wraps
    resetUnconnected(start, inside);
    hostWrote(start, inside);
    hostWrote(0, n - inside);
}

void Machine::fillCode(FarPtr p, uint8_t value, size_t n) {
    const uint32_t start = linear(p);
    const size_t inside = std::min<size_t>(n, memorySize - start);
    std::memset(memory_.data() + start, value, inside);
    std::memset(memory_.data(), value, n - inside);
    resetUnconnected(start, inside);
    hostWrote(start, inside);
    hostWrote(0, n - inside);
    if (!records_.empty()) { // freed memory: the frames of interrupts that ended a program there are gone
        dropRecordsIn(start, start + static_cast<uint32_t>(inside));
        dropRecordsIn(0, static_cast<uint32_t>(n - inside));
    }
}

// The odd bytes of the attribute plane within [from, from + n) read FFh again after a copy into memory.
void Machine::resetUnconnected(uint32_t from, size_t n) {
    const uint32_t end = static_cast<uint32_t>(std::min<size_t>(from + n, attrPlaneEnd));
    for (uint32_t at = std::max(from, attrPlaneStart) | 1; at < end; at += 2) memory_[at] = 0xFF;
}

void Machine::placeThunk(FarPtr where, NativeId id, ThunkReturn back) {
    uint8_t bytes[thunkSize];
    writeThunk(bytes, id, back);
    writeCode(where, bytes, sizeof bytes);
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

FarPtr Machine::romEntry(NativeId id, ThunkReturn back) {
    const FarPtr where{romSegment, static_cast<uint16_t>(romNext_ * romSlotSize)};
    ++romNext_;
    placeThunk(where, id, back);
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

// Where a near call from native code returns: an offset in the callee's segment that no code uses, for
// the CPU to stop at. A far call and an interrupt return to the stop thunk in ROM.
constexpr uint16_t nearReturnOffset = 0xFFFF;
} // namespace

// A thunk runs its routine at once; real code runs on the CPU until it reaches returnAt (linear).
void Machine::execute(FarPtr target, Regs* r, const char* how, int vector, uint32_t returnAt) {
    const int id = readThunk(at(target));
    if (id < 0) return enterReal(target, r, how, vector, returnAt);
    Regs none;
    Regs& regs = r ? *r : none;
    runThunk(target, id, regs, how, vector);
    // A routine that passed the call on returns first; its entry then jumps to the target.
    if (regs.passOnTo.seg != 0 || regs.passOnTo.off != 0) {
        const FarPtr next = platform::toFarPtr(regs.passOnTo);
        regs.passOnTo = {0, 0};
        execute(next, r, "a call passed on", -1, returnAt);
    }
}

void Machine::runThunk(FarPtr target, int id, Regs& r, const char* how, int vector) {
    platform::Routine routine = findNative(static_cast<NativeId>(id));
    if (!routine)
        throw MachineFault(reachedBy(how, vector) + " reached " + address(target) +
                           ", a thunk for the unknown routine " + std::to_string(id));
    if (depth_ >= maxDepth) throw MachineFault("routines nested too deeply at " + address(target));
    runRoutine(target.seg, r, routine);
}

void Machine::interrupt(uint8_t n, Regs& r) {
    spend(cost::interrupt);
    enterAsInterrupt(vector(n), &r, "INT", n);
}

void Machine::callVector(FarPtr target, Regs& r) {
    spend(cost::call);
    enterAsInterrupt(target, &r, "a call through a saved vector", -1);
}

// Flags and the return address pushed, the interrupt flag cleared; IRET puts the flag back as it was. A
// hardware interrupt (no registers) must leave the CPU's registers as they are.
void Machine::enterAsInterrupt(FarPtr target, Regs* r, const char* how, int vector) {
    const bool hardware = r == nullptr && config_.interruptCheck;
    if (hardware) recordInterrupt(vector);
    const size_t record = records_.size();
    const FarPtr top = stack();
    const bool wereEnabled = interruptsEnabled();
    const uint16_t flags = r ? r->flags : cpu_->get(CpuReg::flags);
    push(static_cast<uint16_t>((flags & ~platform::interruptFlag) |
                               (wereEnabled ? platform::interruptFlag : 0)));
    push(stopThunk.seg);
    push(stopThunk.off);
    cpu_->setEflags(cpu_->eflags() & ~uint32_t{platform::interruptFlag});
    auto back = [&] {
        setStack(top);
        cpu_->setEflags((cpu_->eflags() & ~uint32_t{platform::interruptFlag}) |
                        (wereEnabled ? platform::interruptFlag : 0));
    };
    try {
        execute(target, r, how, vector, linear(stopThunk));
    } catch (...) {
        if (hardware && records_.size() >= record) records_.resize(record - 1);
        back();
        throw;
    }
    back();
    if (hardware && records_.size() >= record) { // still open: it came back to the machine's stop
        const InterruptRecord came = records_[record - 1];
        records_.resize(record - 1);
        watchRecords();
        compareReturn(came, cpu_->state(), false);
    }
    if (wereEnabled) deliverInterrupts();
}

void Machine::farCall(FarPtr target, Regs& r) {
    spend(cost::call);
    const FarPtr top = stack();
    push(stopThunk.seg);
    push(stopThunk.off);
    try {
        execute(target, &r, "a far call", -1, linear(stopThunk));
    } catch (...) {
        setStack(top);
        throw;
    }
    setStack(top);
}

void Machine::nearCall(uint16_t offset, Regs& r) {
    spend(cost::call);
    const FarPtr top = stack();
    push(nearReturnOffset);
    try {
        execute(FarPtr{r.cs, offset}, &r, "a near call", -1, linear(FarPtr{r.cs, nearReturnOffset}));
    } catch (...) {
        setStack(top);
        throw;
    }
    setStack(top);
}

uint16_t Machine::farCallWithArgs(FarPtr target, Regs& r, const uint16_t* args, uint8_t count) {
    const FarPtr top = stack();
    for (uint8_t i = 0; i < count; ++i) push(args[i]);
    try {
        farCall(target, r);
    } catch (...) {
        setStack(top);
        throw;
    }
    setStack(top);
    return r.ax;
}

void Machine::enter(FarPtr entry, Regs& r) {
    spend(cost::call);
    execute(entry, &r, "the start of a program", -1, neverReached);
}

void Machine::startCall(FarPtr target) {
    push(stopThunk.seg);
    push(stopThunk.off);
    lastTransfer_ = Transfer{"a call that waits", -1, false, FarPtr{0, 0}, target};
    jump(target);
}

void Machine::resume() {
    runNested(linear(stopThunk));
}

void Machine::deliverInterrupts() {
    if ((pic.irr & ~pic.imr) == 0) return; // nothing requested: the common case
    int irq;
    while (interruptsEnabled() && (irq = pic.pending()) >= 0) {
        pic.acknowledge(static_cast<uint8_t>(irq));
        spend(cost::interrupt);
        enterAsInterrupt(vector(static_cast<uint8_t>(0x08 + irq)), nullptr, "IRQ", irq);
    }
}

void Machine::setInterruptsEnabled(bool on) {
    const uint32_t flags = cpu_->eflags() & ~uint32_t{platform::interruptFlag};
    cpu_->setEflags(on ? flags | platform::interruptFlag : flags);
    if (on) deliverInterrupts();
}

void Machine::push(uint16_t v) {
    push(std::span(&v, 1));
}

void Machine::push(std::span<const uint16_t> words) {
    FarPtr top = stack();
    for (const uint16_t w : words) {
        top.off = static_cast<uint16_t>(top.off - 2);
        writeWord(top, w);
    }
    cpu_->set(CpuReg::sp, top.off);
}

uint16_t Machine::pop() {
    const FarPtr top = stack();
    cpu_->set(CpuReg::sp, static_cast<uint16_t>(top.off + 2));
    return readWord(top);
}

// ---------------------------------------------------------------- boot and state

void Machine::boot() {
    setStack(FarPtr{0x0070, 0x0900});
    setInterruptsEnabled(true);
    placeThunk(stopThunk, nativeIds::biosBase + 0x7F);
    const FarPtr iret = romEntry(nativeIds::biosBase + 0);
    for (int n = 0; n < 256; ++n) setVector(static_cast<uint8_t>(n), iret);
    setVector(0x06, romEntry(nativeIds::biosBase + 1)); // STOP
    setVector(0x08, romEntry(nativeIds::biosBase + 6)); // timer
    setVector(0x09, romEntry(nativeIds::biosBase + 2)); // keyboard
    setVector(0x0A, romEntry(nativeIds::biosBase + 3)); // vsync
    const FarPtr crtBios = romEntry(nativeIds::biosBase + 4);
    setVector(0x18, crtBios);
    placeKeyWaitLoop(*this, crtBios);
    setVector(0x1C, romEntry(nativeIds::biosBase + 5)); // timer BIOS
    writeByte(bda::hiresFlag, static_cast<uint8_t>(0x24 | (config_.hiresMode ? 0x08 : 0x00) |
                                                   (config_.eightMhzClock ? 0x80 : 0x00)));
    // The timer's counters wait for a program to program them.
    pit.clockHz = config_.eightMhzClock ? Pit::clock8MHz : Pit::clock10MHz;
    writeWord(bda::keyHead, bda::keyBuffer.off);
    writeWord(bda::keyTail, bda::keyBuffer.off);
    writeByte(bda::keyCount, 0);
    writeByte(bda::fkeyLineShown, config_.fkeyLine ? 1 : 0);
    writeByte(bda::lastRow, config_.lastScrollRow());
    writeByte(bda::cursorShownByte, 1);
    // Text VRAM: blanks in white. Attribute memory is a byte wide: the upper byte of each word reads FFh.
    resetUnconnected(attrPlaneStart, attrPlaneEnd - attrPlaneStart);
    for (uint16_t cell = 0; cell < 0x1000; ++cell) {
        writeWord(FarPtr{textSegment, static_cast<uint16_t>(cell * 2)}, 0x0020);
        writeByte(FarPtr{attrSegment, static_cast<uint16_t>(cell * 2)}, 0xE1);
    }
    // Only the keyboard and the cascade are unmasked: a program that wants the timer or vsync unmasks them.
    pic.imr = 0x7D;
    slavePic.imr = 0xDC;
    schedule(17730 * us, EventKind::vsync);
}

void Machine::serialize(Serializer& s) {
    s(config_);
    s.raw(memory_.data(), memory_.size());
    if (s.loading()) resetUnconnected(attrPlaneStart, attrPlaneEnd - attrPlaneStart);
    s(*cpu_);
    s(now_);
    s(nextSequence_);
    s(events_);
    s(romNext_);
    if (s.loading()) updateNextDue();
    s(pic);
    s(slavePic);
    s(gdc);
    s(keyboard);
    s(pit);
    s(vsyncArmed);
    s(records_);
    if (s.loading()) {
        currentOwner_ = CodeOwner{};
        watchRecords();
    }
}

} // namespace sim
