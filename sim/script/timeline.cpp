#include "sim/script/timeline.h"

#include <utility>

namespace sim::script {

uint64_t Timeline::at(uint64_t time, std::function<void()> routine, Place place) {
    entries_.emplace(time, Entry{std::move(routine), place, ++given_});
    arm();
    return given_;
}

void Timeline::drop(uint64_t number) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.number != number) continue;
        entries_.erase(it);
        return arm();
    }
}

void Timeline::clear() {
    entries_.clear();
    if (std::exchange(armed_, false)) machine_.setAlarm(0, nullptr);
}

// The alarm rang: every routine that is due runs (one that waits for a moment between instructions only
// there), each taken off before it runs, so one that throws is over.
void Timeline::ring() {
    while (!entries_.empty() && entries_.begin()->first <= machine_.now() &&
           (entries_.begin()->second.place == Place::anywhere || machine_.betweenInstructions())) {
        const std::function<void()> routine = std::move(entries_.begin()->second.routine);
        entries_.erase(entries_.begin());
        struct Rearm { // however the routine ends, the alarm is set for the next one
            Timeline& timeline;
            ~Rearm() { timeline.arm(); }
        } rearm{*this};
        routine();
    }
}

// The alarm is set for the first routine, at the place that one asks for.
void Timeline::arm() {
    if (entries_.empty()) return clear();
    armed_ = true;
    const auto& [time, entry] = *entries_.begin();
    machine_.setAlarm(
        time, [this] { ring(); }, entry.place);
}

} // namespace sim::script
