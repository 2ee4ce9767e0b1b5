// A booted machine for the holiday tests: drive A: holds TOKIPOP.EXE and whatever files a test writes, the
// shell's environment takes the variables a test sets, and routines of the program run as its process.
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
#include "runtime/process.h"
#include "runtime/program_fixture.h"
#include "runtime/startup.h"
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

// INT 21h 3Bh: the current directory of drive A:, for a body.
inline void changeDirectory(const char* dir) {
    platform::farWrite(transferBuffer(), dir, static_cast<uint16_t>(std::strlen(dir) + 1));
    Regs r;
    r.ax = 0x3B00;
    r.ds = transferBuffer().seg;
    r.dx = transferBuffer().off;
    platform::intr(0x21, r);
    ASSERT_FALSE(r.carry()) << dir;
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
