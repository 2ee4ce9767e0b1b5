// Routines of a front end run at virtual times through the machine's one alarm: the end of a script's wait,
// keys that go down and up while a program runs, a look at the screen meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "sim/core/machine.h"

namespace sim::script {

// Each routine runs once when virtual time reaches its time, wherever the machine is then (at the prompt,
// inside a program's run, deep inside an interrupt handler), unless its place asks for a moment between two
// instructions. Routines due at the same time run in the order they were given. A routine may give more, and
// may throw to stop the machine; the ones still to come stay. Like the alarm, the timeline is no part of the
// machine's state: what has not run when the machine is saved is lost.
class Timeline {
  public:
    using Place = Machine::AlarmPlace;

    explicit Timeline(Machine& machine) : machine_(machine) {}
    ~Timeline() { clear(); }
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // Returns the routine's number, by which drop takes it back.
    uint64_t at(uint64_t time, std::function<void()> routine, Place place = Place::anywhere);
    // Takes back a routine not yet run (one that has run, or was dropped, is no longer there).
    void drop(uint64_t number);
    // The time of the last routine still to run, 0 when none is.
    uint64_t lastTime() const { return entries_.empty() ? 0 : entries_.rbegin()->first; }
    // Drops every routine still to run and frees the machine's alarm when the timeline had set it.
    void clear();

  private:
    struct Entry {
        std::function<void()> routine;
        Place place;
        uint64_t number;
    };
    void ring();
    void arm();

    Machine& machine_;
    std::multimap<uint64_t, Entry> entries_; // equal times keep the order they were given in
    bool armed_ = false;                     // the machine's alarm is the timeline's
    uint64_t given_ = 0;                     // routines given so far
};

} // namespace sim::script
