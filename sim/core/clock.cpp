// Virtual time: the event queue, and delivery of what is due at operation boundaries.
#include <algorithm>

#include "sim/core/machine.h"

namespace sim {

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
    updateNextDue();
}

void Machine::updateNextDue() {
    nextDue_ = events_.empty() ? UINT64_MAX : events_.front().at;
    if (deadline_ != 0 && deadline_ + 1 < nextDue_) nextDue_ = deadline_ + 1;
    if (alarm_ && alarmAt_ < nextDue_) nextDue_ = alarmAt_;
}

void Machine::setAlarm(uint64_t at, std::function<void()> alarm) {
    alarmAt_ = at;
    alarm_ = std::move(alarm);
    updateNextDue();
}

void Machine::deliverDue() {
    while (!events_.empty() && events_.front().at <= now_) {
        std::pop_heap(events_.begin(), events_.end(), later);
        Event e = events_.back();
        events_.pop_back();
        updateNextDue();
        runEvent(e);
    }
    if (alarm_ && now_ >= alarmAt_) {
        const std::function<void()> alarm = std::move(alarm_);
        alarm_ = nullptr;
        updateNextDue();
        alarm();
    }
    if (deadline_ != 0 && now_ > deadline_) {
        setDeadline(0); // the handlers that unwind may still touch the machine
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
        if (alarm_) next = std::min(next, std::max(now_, alarmAt_));
        now_ = std::max(now_, next);
    }
    interruptsEnabled_ = wereEnabled;
}

} // namespace sim
