// A booted machine for the holiday tests: drive A: holds TOKIPOP.EXE and whatever files a test writes, the
// shell's environment takes the variables a test sets, and a test's body runs inside the real program as
// its own start-up leaves it, calling the program's routines at their linked addresses in its image.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resident/residentblock.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/transient_call.h"
#include "sim/dos/kernel.h"

namespace holidaytest {

using namespace programtest;
using platform::FarPtr;
using platform::Regs;

class HolidayMachine {
  public:
    HolidayMachine() : system_(std::make_unique<sim::System>(sim::BootConfig{}, drive_.path())) {}

    sim::System& system() { return *system_; }
    sim::Machine& machine() { return system_->machine(); }
    // A file of drive A: at a path relative to its root, with "/" between directories.
    void write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(std::filesystem::path(path).is_relative()) << path;
        const std::filesystem::path host = drive_.path() / path;
        std::filesystem::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << bytes;
    }
    // TOKIPOP.EXE at another place of drive A:.
    void writeProgram(const std::string& path) {
        const std::vector<uint8_t> program = builtProgram();
        write(path, std::string(program.begin(), program.end()));
    }
    void setVariable(const std::string& name, const std::string& value) {
        ASSERT_TRUE(system_->kernel().setVariable(name, value)) << name;
    }
    // body runs in the program at programPath where it makes its first self-check, its start-up done (the
    // PSP, the program's name, drive and directory, the resident image's segment, the near heap in place).
    sim::RunResult run(const std::function<void()>& body,
                       const std::string& programPath = "A:\\TOKIPOP.EXE") {
        return runProgramStarted(
            *system_,
            [&](Regs& r) {
                image_ = r.cs;
                body();
            },
            "", programPath);
    }
    // Inside a body: the program's image, its code and data segment.
    uint16_t image() const { return image_; }
    uint16_t word(uint16_t at) { return machine().readWord(FarPtr{image_, at}); }
    // Inside a body: the segment of the resident image the loader fills, as the start-up set it.
    uint16_t residentSegment() { return word(layout::residentSegment()); }
    // Inside a body: bytes for a routine's arguments, placed in the program's segment above the heap's
    // first blocks.
    SegmentArea area() {
        return SegmentArea(machine(), image_, static_cast<uint16_t>(layout::stackTop() + 0x400));
    }
    // Inside a body: the routine at its linked offset with the words given (callTransientRoutine).
    uint16_t call(uint16_t routine, const std::vector<uint16_t>& words) {
        return callTransientRoutine(machine(), image_, routine, words);
    }

  private:
    Drive drive_;
    std::unique_ptr<sim::System> system_;
    uint16_t image_ = 0;
};

// What the real program's loadHolidays answered, inside a body: its result and the installer's line it
// set through the word holidayMessage (empty for none).
struct LoadAnswer {
    int16_t result;
    std::string message;
};
inline LoadAnswer callLoadHolidays(HolidayMachine& m) {
    const FarPtr pointer{m.image(), layout::holidayMessage()};
    m.machine().writeWord(pointer, 0); // as the command flow sets it before the call
    LoadAnswer answer{static_cast<int16_t>(m.call(layout::loadHolidays(), {})), ""};
    const uint16_t message = m.machine().readWord(pointer);
    if (message != 0)
        answer.message = reinterpret_cast<const char*>(m.machine().at(FarPtr{m.image(), message}));
    return answer;
}

// INT 21h in a body, DS the program's segment.
inline Regs dos(HolidayMachine& m, uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    r.ds = r.es = m.image();
    m.machine().interrupt(0x21, r);
    return r;
}

// INT 21h 3D00h in a body: the handle of a file opened for reading.
inline uint16_t openForReading(HolidayMachine& m, const char* path) {
    const Regs r = dos(m, 0x3D00, 0, m.area().placeText(path));
    EXPECT_FALSE(r.carry()) << path;
    return r.ax;
}

// INT 21h 3Eh in a body.
inline void closeHandle(HolidayMachine& m, uint16_t handle) {
    dos(m, 0x3E00, handle);
}

// Twelve month lines: month m holds days[m - 1] (a text such as "3 15", or "" for none).
inline std::string monthLines(const std::vector<std::string>& days, const std::string& lineEnd = "\r\n") {
    std::string text;
    for (size_t m = 1; m <= days.size(); ++m)
        text += std::to_string(m) + (days[m - 1].empty() ? "" : " " + days[m - 1]) + lineEnd;
    return text;
}
inline std::string bareMonthLines() {
    return monthLines(std::vector<std::string>(12, ""));
}

} // namespace holidaytest
