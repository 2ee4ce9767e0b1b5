// Virtual time: the cost of each platform operation, the event queue, and delivery at operation boundaries.
#include <algorithm>

#include "sim/core/machine.h"

namespace sim {

// One table of what each platform operation costs, in nanoseconds of virtual time.
namespace cost {
const uint64_t port5F = 600;       // the fixed bus delay the hardware guarantees for port 5Fh
const uint64_t portIo = 800;       // an ISA I/O cycle with its recovery time
const uint64_t memoryAccess = 200; // a far byte or word access
const uint64_t blockPerByte = 50;  // a string move, per byte
const uint64_t interrupt = 2000;   // INT or IRQ entry with the IRET that ends it
const uint64_t call = 500;         // a far or near call with its return
const uint64_t flagChange = 100;   // CLI, STI, CLD, loading SS:SP, a processor probe
} // namespace cost

namespace {
bool later(const Event& a, const Event& b) {
    return a.at != b.at ? a.at > b.at : a.sequence > b.sequence;
}
} // namespace

void Event::serialize(Serializer& s) {
    s(at);
    s(sequence);
    s(kind);
    s(data);
}

void Machine::schedule(uint64_t at, EventKind kind, uint32_t data) {
    events_.push_back(Event{at, nextSequence_++, kind, data});
    std::push_heap(events_.begin(), events_.end(), later);
}

void Machine::spend(uint64_t cost) {
    now_ += cost;
    deliverDue();
}

void Machine::deliverDue() {
    while (!events_.empty() && events_.front().at <= now_) {
        std::pop_heap(events_.begin(), events_.end(), later);
        Event e = events_.back();
        events_.pop_back();
        runEvent(e);
    }
    if (deadline_ != 0 && now_ > deadline_) {
        deadline_ = 0; // the handlers that unwind may still touch the machine
        throw TimeLimitReached("the time limit of this step ran out");
    }
    if (interruptsEnabled_) deliverInterrupts();
}

void Machine::idle(uint64_t duration) {
    const uint64_t end = now_ + duration;
    const bool wereEnabled = interruptsEnabled_;
    interruptsEnabled_ = true;
    for (;;) {
        deliverDue();
        if (now_ >= end) break;
        uint64_t next = end;
        if (!events_.empty()) next = std::min(next, events_.front().at);
        now_ = std::max(now_, next);
    }
    interruptsEnabled_ = wereEnabled;
}

} // namespace sim
