// What a hardware interrupt leaves behind. The interrupted program cannot know an interrupt came, so every
// register and every flag must be back as it was when execution returns to the interrupted instruction on
// the interrupted stack; a handler that hands back its own flags or a changed register breaks whatever ran
// there (a compare and its jump torn apart). The machine records the CPU at each hardware interrupt and
// compares when the CPU comes back there: a difference is a machine fault that names the vector, the
// handlers the interrupt went through, every changed register with both values and where it returned.
//
// An interrupt that rightly never comes back (the STOP key ending the program, a program that ends inside its
// own handler) leaves its record behind; the record goes once its stack frame is gone: popped by an outer
// interrupt's return, overwritten by a new interrupt frame, or in memory that DOS freed.
#include <algorithm>
#include <cstdio>

#include "sim/core/machine.h"

namespace sim {

namespace {

// Records kept at most: a real machine nests no deeper (eight levels of each controller), so the oldest of
// more is a frame long gone.
constexpr size_t mostRecords = 32;
constexpr uint32_t frameSize = 6; // IP, CS, FLAGS

uint32_t frameStart(const CpuState& s) {
    return ((uint32_t(s.ss()) << 4) + static_cast<uint16_t>(s.sp() - frameSize)) & (Machine::memorySize - 1);
}

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

// "ZF 1 -> 0, CF 0 -> 1 (FLAGS 0246h -> 0207h)"
std::string flagChanges(uint32_t was, uint32_t now) {
    struct Named {
        uint32_t bit;
        const char* name;
    };
    static constexpr Named flags[] = {{0x0001, "CF"}, {0x0004, "PF"}, {0x0010, "AF"},
                                      {0x0040, "ZF"}, {0x0080, "SF"}, {0x0100, "TF"},
                                      {0x0200, "IF"}, {0x0400, "DF"}, {0x0800, "OF"}};
    std::string text;
    for (const Named& f : flags) {
        if (((was ^ now) & f.bit) == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::string(f.name) + ((was & f.bit) ? " 1 -> 0" : " 0 -> 1");
    }
    const bool wide = ((was | now) & 0xFFFF0000u) != 0;
    const std::string whole =
        wide ? "EFLAGS " + hex(was, 8) + " -> " + hex(now, 8) : "FLAGS " + hex(was, 4) + " -> " + hex(now, 4);
    return text.empty() ? whole : text + " (" + whole + ")";
}

// Each changed register with both values; a 32-bit register by its 16-bit name when only that half changed.
std::string registerChanges(const CpuState& was, const CpuState& now, bool withCsIp) {
    std::vector<std::string> changes;
    if (was.eflags != now.eflags) changes.push_back(flagChanges(was.eflags, now.eflags));
    for (size_t i = 0; i < was.general.size(); ++i) {
        const uint32_t a = was.general[i], b = now.general[i];
        if (a == b) continue;
        const char* name = CpuState::generalNames[i];
        if ((a >> 16) == (b >> 16))
            changes.push_back(std::string(name + 1) + " " + hex(a & 0xFFFF, 4) + " -> " + hex(b & 0xFFFF, 4));
        else
            changes.push_back(std::string(name) + " " + hex(a, 8) + " -> " + hex(b, 8));
    }
    for (size_t i = withCsIp ? 0 : 1; i < was.segment.size(); ++i)
        if (was.segment[i] != now.segment[i])
            changes.push_back(std::string(CpuState::segmentNames[i]) + " " + hex(was.segment[i], 4) + " -> " +
                              hex(now.segment[i], 4));
    if (withCsIp && was.ip != now.ip) changes.push_back("IP " + hex(was.ip, 4) + " -> " + hex(now.ip, 4));
    std::string text;
    for (const std::string& c : changes) text += (text.empty() ? "" : ", ") + c;
    return text;
}

} // namespace

void Machine::InterruptRecord::serialize(Serializer& s) {
    s(irq);
    s(interrupted);
    s(handlers);
}

// The CPU stands at the first instruction of the interrupt: what it holds now is what must come back.
void Machine::recordInterrupt(int irq) {
    if (!config_.interruptCheck) return;
    const CpuState now = cpu_->state();
    checkReturns(now.linearIp()); // an interrupt that came back here and was not yet looked at
    const uint32_t from = frameStart(now);
    std::erase_if(records_, [&](const InterruptRecord& r) {
        const uint32_t start = frameStart(r.interrupted);
        return start < from + frameSize && from < start + frameSize; // its frame is overwritten now
    });
    if (records_.size() >= mostRecords) records_.erase(records_.begin());
    records_.push_back(InterruptRecord{irq, now, {}});
    currentOwner_ = CodeOwner{};
    watchRecords();
}

// Execution enters a block at linear: every record that returns there on its own stack is compared, the
// innermost first; an outer one that returns takes the inner ones, whose frames it popped, with it.
void Machine::checkReturns(uint32_t linear) {
    for (size_t i = records_.size(); i-- > 0;) {
        const InterruptRecord& r = records_[i];
        if (r.interrupted.linearIp() != linear) continue;
        const CpuState now = cpu_->state();
        if (now.ss() != r.interrupted.ss() || now.sp() != r.interrupted.sp()) continue;
        const InterruptRecord record = r;
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i), records_.end());
        watchRecords();
        compareReturn(record, now, true);
    }
}

void Machine::compareReturn(const InterruptRecord& record, const CpuState& now, bool ownCsIp) const {
    const CpuState& was = record.interrupted;
    CpuState expected = was;
    if (!ownCsIp) {
        // The interrupt came while the machine's own code ran, whose registers are its own, not the CPU's:
        // what it hands back to a program comes from them, and only what they do not hold must be kept,
        // the upper halves of the 32-bit registers, FS and GS.
        for (size_t i = 0; i < expected.general.size(); ++i)
            expected.general[i] = (was.general[i] & 0xFFFF0000u) | (now.general[i] & 0xFFFFu);
        expected.general[7] = now.general[7];
        for (size_t i = 0; i < 4; ++i) expected.segment[i] = now.segment[i];
        expected.ip = now.ip;
        expected.eflags = now.eflags;
    }
    if (expected == now) return;
    char vector[32];
    std::snprintf(vector, sizeof vector, "IRQ %d (INT %02Xh)", record.irq, 0x08 + record.irq);
    std::string through;
    for (const std::string& h : record.handlers) through += (through.empty() ? "" : ", ") + h;
    const std::string where = ownCsIp
                                  ? "the program it interrupted at " + address(FarPtr{was.segment[0], was.ip})
                                  : "the machine's own routine it interrupted";
    fault(std::string("the interrupt ") + vector + " handed " + where +
          " other registers and flags than it had: " + registerChanges(expected, now, ownCsIp) +
          "; the handlers it went through: " + (through.empty() ? "none" : through));
}

// Code entered while an interrupt is open: its owner joins the list of the innermost record's handlers.
void Machine::noteOwner(uint32_t linear) {
    currentOwner_ = ownerOf(linear);
    std::vector<std::string>& handlers = records_.back().handlers;
    if (std::find(handlers.begin(), handlers.end(), currentOwner_.name) == handlers.end())
        handlers.push_back(currentOwner_.name);
    watchRecords();
}

void Machine::dropRecordsIn(uint32_t from, uint32_t end) {
    const size_t before = records_.size();
    std::erase_if(records_, [&](const InterruptRecord& r) {
        const uint32_t start = frameStart(r.interrupted);
        return start < end && from < start + frameSize;
    });
    if (records_.size() != before) watchRecords();
}

// The CPU tells of the innermost record's return and of code outside the owner last seen.
void Machine::watchRecords() {
    if (records_.empty()) return cpu_->watchCode(UINT32_MAX, 0, UINT32_MAX);
    cpu_->watchCode(records_.back().interrupted.linearIp(), currentOwner_.from, currentOwner_.end);
}

Machine::CodeOwner Machine::ownerOf(uint32_t linear) const {
    if (codeOwner_) return codeOwner_(linear);
    constexpr uint32_t romStart = 0xF0000;
    if (linear >= romStart) return CodeOwner{"BIOS", romStart, memorySize};
    const uint32_t from = linear & ~0xFFFFu;
    return CodeOwner{"the code at " + hex(from, 5) + "-" + hex(from + 0xFFFF, 5), from, from + 0x10000};
}

} // namespace sim
