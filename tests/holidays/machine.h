// A booted machine for the holiday tests: drive A: holds TOKIPOP.EXE and whatever files a test writes, the
// shell's environment takes the variables a test sets, and routines of the program run as its process, the
// real program's routines at their linked addresses in its image.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "holidays/holiday.h"
#include "resident/residentblock.h"
#include "runtime/dos.h"
#include "runtime/layout.h"
#include "runtime/process.h"
#include "runtime/program_fixture.h"
#include "runtime/startup.h"
#include "runtime/transient_call.h"
#include "sim/dos/kernel.h"

namespace holidaytest {

using namespace programtest;
using platform::FarPtr;
using platform::Regs;

class HolidayMachine {
  public:
    HolidayMachine() : system_(boot(drive_)) {}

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
    // body runs after process start as the program at programPath.
    sim::RunResult run(const std::function<void()>& body,
                       const std::string& programPath = "A:\\TOKIPOP.EXE") {
        return runStarted(*system_, programPath, [&](Regs&) {
            startUp();
            body();
        });
    }

  private:
    Drive drive_;
    std::unique_ptr<sim::System> system_;
};

// The run state that the real routines read (the PSP, the program's name for the refusal, its drive and
// directory, the resident image's segment) carried from the start-up into the image.
inline void carryRunState(sim::Machine& machine) {
    auto carry = [&](const void* host, uint16_t at, size_t size) {
        std::memcpy(machine.at(FarPtr{dataSegment, at}), host, size);
    };
    carry(&pspSegment, layout::pspSegment(), sizeof pspSegment);
    carry(programName, layout::programName(), sizeof programName);
    carry(&programNameLength, layout::programNameLength(), sizeof programNameLength);
    carry(programDrive, layout::programDrive(), sizeof programDrive);
    carry(programDir, layout::programDir(), sizeof programDir);
    carry(&residentSegment, layout::residentSegment(), sizeof residentSegment);
}

// What the real program's loadHolidays answered, inside a body: its result and the installer's line it
// set (empty for none).
struct LoadAnswer {
    int16_t result;
    std::string message;
};
inline LoadAnswer callLoadHolidays(sim::Machine& machine) {
    carryRunState(machine);
    uint8_t* const pointer = machine.at(FarPtr{dataSegment, layout::holidayMessage()});
    std::memset(pointer, 0, sizeof(uint16_t)); // as the command flow sets it before the call
    LoadAnswer answer{
        static_cast<int16_t>(callTransientRoutine(machine, dataSegment, layout::loadHolidays(), {})), ""};
    uint16_t message;
    std::memcpy(&message, pointer, sizeof message);
    if (message != 0)
        answer.message = reinterpret_cast<const char*>(machine.at(FarPtr{dataSegment, message}));
    return answer;
}

// INT 21h 3D00h in a body: the handle of a file opened for reading.
inline uint16_t openForReading(const char* path) {
    platform::farWrite(transferBuffer(), path, static_cast<uint16_t>(std::strlen(path) + 1));
    Regs r;
    r.ax = 0x3D00;
    r.ds = transferBuffer().seg;
    r.dx = transferBuffer().off;
    platform::intr(0x21, r);
    EXPECT_FALSE(r.carry()) << path;
    return r.ax;
}

// INT 21h 3Eh in a body.
inline void closeHandle(uint16_t handle) {
    Regs r;
    r.ax = 0x3E00;
    r.bx = handle;
    platform::intr(0x21, r);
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
