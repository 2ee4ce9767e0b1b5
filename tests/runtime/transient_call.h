// Calls a routine of the real program's transient assembly at its linked offset, on the machine's CPU, as
// another transient routine calls it, and holds it to the routines' convention.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/program_fixture.h"
#include "runtime/routine_call.h"
#include "sim/core/machine.h"

namespace programtest {

// One value from each call of an INT 21h function made while the log hooks INT 21h (valueOf takes it from
// the call's registers), the call passed on to DOS.
template <uint8_t function, typename Value, Value (*valueOf)(const platform::Regs&), sim::NativeId id>
class DosCallLog {
  public:
    // Hooks the machine's INT 21h with the log, emptied.
    static void hook(sim::Machine& m) {
        sim::registerNative(id, log, "the test's log of DOS calls");
        before_ = m.vector(0x21);
        m.setVector(0x21, m.romEntry(id));
        values_.clear();
    }
    static void unhook(sim::Machine& m) { m.setVector(0x21, before_); }
    static const std::vector<Value>& values() { return values_; }

  private:
    static void log(platform::Regs& r) {
        if (r.ah() == function) values_.push_back(valueOf(r));
        platform::chainInterrupt(before_, r);
    }
    static inline std::vector<Value> values_;
    static inline platform::FarPtr before_{0, 0};
};

inline uint16_t writeCount(const platform::Regs& r) {
    return r.cx;
}
// The byte counts of the DOS writes (function 40h): what tells one write of a text from several.
using DosWriteLog = DosCallLog<0x40, uint16_t, writeCount, sim::nativeIds::fixtureBase + 0x190>;

// A suite whose tests call routines of the real program, each test in processes of its own on one machine
// booted for the whole suite.
class RealProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        drive_ = new Drive();
        system_ = boot(*drive_).release();
    }
    static void TearDownTestSuite() {
        delete system_;
        delete drive_;
    }
    // Runs body in the program as its start-up leaves it (runProgramStarted); r.cs is the image.
    static sim::RunResult inProgram(const std::function<void(platform::Regs&)>& body,
                                    const std::string& tail = "") {
        return runProgramStarted(*system_, body, tail);
    }
    static sim::Machine& machine() { return system_->machine(); }
    static inline Drive* drive_ = nullptr;
    static inline sim::System* system_ = nullptr;
};

// A routine called as callRoutine calls it, its convention held to; the routine's AX.
inline uint16_t callTransientRoutine(sim::Machine& m, uint16_t segment, uint16_t routine,
                                     const std::vector<uint16_t>& words) {
    const RoutineCall call = callRoutine(m, segment, routine, words);
    EXPECT_EQ(call.broken, "");
    return call.ax;
}

// Bytes placed in the program's segment one after another from a free offset, for a routine's arguments.
class SegmentArea {
  public:
    SegmentArea(sim::Machine& m, uint16_t segment, uint16_t from) : m_(m), segment_(segment), free_(from) {}
    uint16_t place(const void* bytes, uint16_t size) {
        const uint16_t at = free_;
        std::memcpy(m_.at(platform::FarPtr{segment_, at}), bytes, size);
        free_ = static_cast<uint16_t>(free_ + size);
        return at;
    }
    uint16_t placeText(const char* text) { return place(text, static_cast<uint16_t>(std::strlen(text) + 1)); }
    void read(uint16_t at, void* into, uint16_t size) {
        std::memcpy(into, m_.at(platform::FarPtr{segment_, at}), size);
    }

  private:
    sim::Machine& m_;
    uint16_t segment_;
    uint16_t free_;
};

} // namespace programtest
