// The CPU's run loop. Real code runs inside the library until it comes back to the address the machine
// pushed; everything that may throw or run the CPU again happens out here, between runs: the routines of
// thunks the CPU reached, hardware interrupts (between any two instructions), the front end's alarm, the
// time limit, HLT.
#include <cstdio>

#include "sim/core/machine.h"

namespace sim {

namespace {
// The flags a routine's result carries back: CF, PF, AF, ZF, SF, OF and DF. IF belongs to the machine.
constexpr uint16_t statusFlags = 0x0CD5;
constexpr uint16_t trapFlag = 0x0100;
constexpr uint8_t iretOpcode = static_cast<uint8_t>(ThunkReturn::interrupt);
} // namespace

void Machine::enterReal(FarPtr target, Regs* r, const char* how, int vector, uint32_t returnAt) {
    if (depth_ >= maxDepth) throw MachineFault("routines nested too deeply at " + address(target));
    if (r) setCpuRegs(*r);
    lastTransfer_ = Transfer{how, vector, false, FarPtr{0, 0}, target};
    jump(target);
    runNested(returnAt);
    if (r) {
        const uint16_t callerCs = r->cs;
        *r = cpuRegs();
        r->cs = callerCs;
    }
}

// One more level of routines: the CPU runs from where it stands until it reaches returnAt.
void Machine::runNested(uint32_t returnAt) {
    ++depth_;
    try {
        runCpu(returnAt);
    } catch (...) {
        --depth_;
        throw;
    }
    --depth_;
}

void Machine::runCpu(uint32_t returnAt) {
    for (;;) {
        atInstructionBoundary();
        setInstructionBudget();
        const CpuStop stop = cpu_->run(returnAt);
        now_ += cpu_->takeInstructions() * cost::instruction; // what is due then waits for the loop's top
        switch (stop) {
        case CpuStop::reached:
            if (!records_.empty()) checkReturns(returnAt); // the library stops there before the block hook
            return;
        case CpuStop::requested:
            break;
        case CpuStop::halted:
            halt();
            break;
        case CpuStop::invalidInstruction:
            runThunkAt(csIp());
            break;
        case CpuStop::memoryFault:
            fault("real code at " + address(csIp()) + " stopped the CPU: " + cpu_->lastError());
        case CpuStop::lackedInstruction:
            lackedInstruction();
        }
    }
}

// What is due when the CPU stands between two instructions: events, the alarm, the time limit, and one
// hardware interrupt entered as the CPU enters it (its handler then runs in this same loop).
void Machine::atInstructionBoundary() {
    if (now_ >= nextDue_) {
        runDueEvents();
        runAlarmAndDeadline(true);
    }
    if ((pic.irr & ~pic.imr) == 0 || !interruptsEnabled()) return;
    const int irq = pic.pending();
    if (irq < 0) return;
    pic.acknowledge(static_cast<uint8_t>(irq));
    now_ += cost::interrupt;
    recordInterrupt(irq);
    enterHandler(static_cast<uint8_t>(0x08 + irq), "IRQ", irq);
}

// The CPU enters the handler of vector n as an interrupt does; how and shown name it in a fault report.
void Machine::enterHandler(uint8_t n, const char* how, int shown) {
    const FarPtr from = csIp();
    const FarPtr handler = vector(n);
    lastTransfer_ = Transfer{how, shown, true, from, handler};
    pushInterruptFrame();
    jump(handler);
}

// The routine of the thunk the CPU stopped at runs with the CPU's registers; the CPU then goes on with the
// thunk's return instruction. A routine that returns by IRET starts from the status flags of the FLAGS
// word it pops, those its caller had, and its own go back into that word: so a routine that sets none hands
// back the caller's, whatever a hook before it did to the flags on its way.
void Machine::runThunkAt(FarPtr where) {
    const uint8_t* bytes = at(where);
    const int id = readThunk(bytes);
    if (id < 0) {
        char shown[16];
        std::snprintf(shown, sizeof shown, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
        fault("the CPU reached " + address(where) + ", which holds no routine (bytes " + shown +
              ", an invalid instruction)");
    }
    const uint8_t tail = bytes[thunkSize - 1];
    Regs r = cpuRegs();
    const FarPtr flagsWord = platform::offsetBy(stack(), 4);
    if (tail == iretOpcode)
        r.flags = static_cast<uint16_t>((r.flags & ~statusFlags) | (readWord(flagsWord) & statusFlags));
    runThunk(where, id, r, lastTransfer_.how, lastTransfer_.vector);
    setCpuRegs(r);
    if (r.passOnTo.seg != 0 || r.passOnTo.off != 0) { // the entry jumps on, the caller's frame untouched
        const FarPtr next = platform::toFarPtr(r.passOnTo);
        lastTransfer_ = Transfer{"a call passed on", -1, true, where, next};
        return jump(next);
    }
    if (tail == iretOpcode) {
        writeWord(flagsWord,
                  static_cast<uint16_t>((readWord(flagsWord) & ~statusFlags) | (r.flags & statusFlags)));
    }
    jump(platform::offsetBy(where, thunkSize - 1));
}

// HLT: virtual time runs on to the next event until an interrupt can be taken. Meanwhile CS:IP stays at the
// HLT, so a machine saved by the alarm halts again when it is loaded.
void Machine::halt() {
    const FarPtr where{cpu_->get(CpuReg::cs), static_cast<uint16_t>(cpu_->get(CpuReg::ip) - 1)};
    if (!interruptsEnabled())
        fault("the CPU halted at " + address(where) + " with interrupts disabled: nothing can wake it");
    jump(where);
    while (pic.pending() < 0) {
        if (!canWake())
            fault("the CPU halted at " + address(where) + " and no interrupt is on its way to wake it");
        uint64_t next = events_.empty() ? UINT64_MAX : events_.front().at;
        if (alarmMayRun(true)) next = std::min(next, alarmAt_);
        if (deadline_ != 0) next = std::min(next, deadline_ + 1);
        now_ = std::max(now_, next);
        runDueEvents();
        runAlarmAndDeadline(true);
    }
    jump(platform::offsetBy(where, 1));
}

void Machine::jump(FarPtr target) {
    cpu_->set(CpuReg::cs, target.seg);
    cpu_->set(CpuReg::ip, target.off);
}

// FLAGS, CS and IP pushed as the CPU does on an interrupt; IF and TF cleared.
void Machine::pushInterruptFrame() {
    const uint32_t flags = cpu_->eflags();
    const FarPtr from = csIp();
    const uint16_t frame[] = {static_cast<uint16_t>(flags), from.seg, from.off};
    push(frame);
    cpu_->setEflags(flags & ~uint32_t{platform::interruptFlag | trapFlag});
}

FarPtr Machine::csIp() const {
    static constexpr CpuReg regs[] = {CpuReg::cs, CpuReg::ip};
    uint16_t v[std::size(regs)];
    cpu_->get(regs, v);
    return FarPtr{v[0], v[1]};
}

namespace {
// The registers a routine takes, as cpuRegs reads them; it gives back the first nine (FLAGS as its status
// flags only).
constexpr CpuReg routineRegs[] = {CpuReg::ax, CpuReg::bx, CpuReg::cx, CpuReg::dx,    CpuReg::si, CpuReg::di,
                                  CpuReg::bp, CpuReg::ds, CpuReg::es, CpuReg::flags, CpuReg::cs};
constexpr size_t givenBack = 9;
} // namespace

Regs Machine::cpuRegs() const {
    uint16_t v[std::size(routineRegs)];
    cpu_->get(routineRegs, v);
    Regs r;
    r.ax = v[0];
    r.bx = v[1];
    r.cx = v[2];
    r.dx = v[3];
    r.si = v[4];
    r.di = v[5];
    r.bp = v[6];
    r.ds = v[7];
    r.es = v[8];
    r.flags = v[9];
    r.cs = v[10];
    return r;
}

void Machine::setCpuRegs(const Regs& r) {
    const uint16_t v[] = {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es};
    cpu_->set(std::span(routineRegs).first(givenBack), v);
    cpu_->setEflags((cpu_->eflags() & ~uint32_t{statusFlags}) | (r.flags & statusFlags));
}

// ---------------------------------------------------------------- the CPU's bus (inside the library's run)

// The CPU's instructions are charged when the bus hears of them: before a port or an interrupt, and when
// they reach the budget, the instructions left before the next event is due (none while an interrupt could
// be taken). A request that waits only for the interrupt flag is looked at again at every block.
void Machine::chargeInstructions() {
    spend(cpu_->takeInstructions() * cost::instruction);
}

void Machine::setInstructionBudget() {
    const bool requestWaits = (pic.irr & ~pic.imr) != 0 && pic.pending() >= 0;
    const bool enabled = requestWaits && interruptsEnabled();
    cpu_->watchInterruptFlag(requestWaits && !enabled);
    const uint64_t due = nextDueInCpu();
    cpu_->setInstructionBudget(enabled || now_ >= due ? 0 : (due - now_) / cost::instruction);
}

// A port access charges its own time and delivers what is due then; the instructions before it are added
// first, unchecked.
uint8_t Machine::portIn(uint16_t port) {
    now_ += cpu_->takeInstructions() * cost::instruction;
    const uint8_t value = in(port);
    setInstructionBudget();
    return value;
}

void Machine::portOut(uint16_t port, uint8_t value) {
    now_ += cpu_->takeInstructions() * cost::instruction;
    out(port, value);
    setInstructionBudget();
}

void Machine::softwareInterrupt(uint8_t n) {
    chargeInstructions();
    spend(cost::interrupt);
    enterHandler(n, "INT", n);
    setInstructionBudget();
}

void Machine::budgetReached() {
    chargeInstructions();
    setInstructionBudget();
}

void Machine::codeEntered(uint32_t linear) {
    if (!codeCheck_) return;
    const std::string problem = codeCheck_(linear);
    if (!problem.empty()) fault("the CPU entered " + problem);
}

void Machine::watchedCodeEntered(uint32_t linear) {
    checkReturns(linear);
    if (!records_.empty()) noteOwner(linear);
}

// ---------------------------------------------------------------- faults

std::string Machine::transferText() const {
    const Transfer& t = lastTransfer_;
    std::string text = "control came there after ";
    if (t.vector >= 0) {
        char name[24];
        std::snprintf(name, sizeof name, "%s %02Xh", t.how, t.vector);
        text += name;
    } else {
        text += t.how;
    }
    text += t.fromCpu ? " returning to " + address(t.from) : std::string(" from the machine");
    text += " into " + address(t.to);
    char block[64];
    std::snprintf(block, sizeof block, "; the last blocks entered were at %05Xh and %05Xh",
                  cpu_->blockBefore(), cpu_->lastBlock());
    return text + block;
}

// "the 80286 has no instruction 66 at 1234:0100 (owner: TOKIPOP)": the bytes that tell so.
void Machine::lackedInstruction() const {
    std::string bytes;
    for (uint8_t b : cpu_->lackedInstruction()) {
        char shown[4];
        std::snprintf(shown, sizeof shown, bytes.empty() ? "%02X" : " %02X", b);
        bytes += shown;
    }
    const FarPtr where = csIp();
    fault(std::string("the ") + cpuModelName(config_.cpu) + " has no instruction " + bytes + " at " +
          address(where) + " (owner: " + ownerOf(linear(where)).name + ")");
}

void Machine::fault(const std::string& what) const {
    throw MachineFault(what + "; " + transferText());
}

} // namespace sim
