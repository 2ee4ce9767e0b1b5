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

// What falls due while the CPU runs: the next event, the deadline, and the alarm where it may run when the
// CPU stops (an alarm for the outermost run waits out the routines nested below it).
uint64_t Machine::nextDueInCpu() const {
    if (!alarm_ || alarmAt_ > nextDue_ || alarmMayRun(true)) return nextDue_;
    uint64_t due = events_.empty() ? UINT64_MAX : events_.front().at;
    if (deadline_ != 0) due = std::min(due, deadline_ + 1);
    return due;
}

void Machine::setAlarm(uint64_t at, std::function<void()> alarm, AlarmPlace place) {
    alarmAt_ = at;
    alarm_ = std::move(alarm);
    alarmPlace_ = place;
    updateNextDue();
}

// An alarm for a moment between instructions waits while native code runs or real code runs below it.
bool Machine::alarmMayRun(bool betweenInstructions) const {
    return alarm_ && (alarmPlace_ == AlarmPlace::anywhere || (betweenInstructions && depth_ == 1));
}

// Inside the CPU's run (a port or a block of real code) only the events run; what may throw or enter a
// handler waits until the CPU stands between instructions, so the CPU is stopped for it.
void Machine::deliverDue() {
    runDueEvents();
    if (cpu_->running()) {
        if ((now_ >= alarmAt_ && alarmMayRun(true)) || (deadline_ != 0 && now_ > deadline_) ||
            (interruptsEnabled() && pic.pending() >= 0))
            cpu_->requestStop();
        return;
    }
    runAlarmAndDeadline(false);
    if (interruptsEnabled()) deliverInterrupts();
}

void Machine::runDueEvents() {
    while (!events_.empty() && events_.front().at <= now_) {
        std::pop_heap(events_.begin(), events_.end(), later);
        Event e = events_.back();
        events_.pop_back();
        updateNextDue();
        runEvent(e);
    }
}

void Machine::runAlarmAndDeadline(bool betweenInstructions) {
    if (now_ >= alarmAt_ && alarmMayRun(betweenInstructions)) {
        const std::function<void()> alarm = std::move(alarm_);
        alarm_ = nullptr;
        updateNextDue();
        struct Place { // however the alarm ends, it is over
            bool& flag;
            ~Place() { flag = false; }
        } place{alarmBetweenInstructions_};
        alarmBetweenInstructions_ = betweenInstructions && depth_ == 1;
        alarm();
    }
    if (deadline_ != 0 && now_ > deadline_) {
        setDeadline(0); // the handlers that unwind may still touch the machine
        throw TimeLimitReached("the time limit of this step ran out");
    }
}

// Whether anything on the way can raise an interrupt while the CPU sleeps: a key, an armed vsync, the timer
// while IRQ0 is unmasked, or the front end's alarm and the time limit, which end the sleep themselves.
bool Machine::canWake() const {
    if (alarmMayRun(true) || deadline_ != 0 || vsyncArmed) return true;
    const bool timerHeard = (pic.imr & 0x01) == 0;
    return std::any_of(events_.begin(), events_.end(), [timerHeard](const Event& e) {
        return e.kind == EventKind::timer ? timerHeard : e.kind != EventKind::vsync;
    });
}

void Machine::idle(uint64_t duration) {
    const uint64_t end = now_ + duration;
    const bool wereEnabled = interruptsEnabled();
    setInterruptsEnabled(true);
    for (;;) {
        deliverDue();
        if (now_ >= end) break;
        uint64_t next = end;
        if (!events_.empty()) next = std::min(next, events_.front().at);
        if (alarmMayRun(false)) next = std::min(next, std::max(now_, alarmAt_));
        now_ = std::max(now_, next);
    }
    setInterruptsEnabled(wereEnabled);
}

void Machine::sleep(uint64_t duration) {
    now_ = std::max(now_, std::min(now_ + duration, nextDue_));
}

} // namespace sim
