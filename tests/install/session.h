// One booted machine with TOKIPOP.EXE on drive A:, driven at the prompt as a user would: commands, the
// hotkey held for virtual time, the screen, the interrupt vectors and the memory chain as the tests see them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "blockview.h"
#include "resident/residentblock.h"
#include "runtime/program_fixture.h"
#include "screen.h"
#include "sim/dos/kernel.h"
#include "sim/dos/sjis.h"
#include "sim/script/timeline.h"

namespace installtest {

using namespace programtest;
using platform::FarPtr;
using platform::Regs;

inline const std::string crlf = "\r\n";
inline const std::string cursorOn = "\x1B[>5l\r";
inline const std::string cursorOff = "\x1B[>5h\r";

// The paragraphs a copy keeps without a holiday table: its PSP and the image up to the end of its block.
inline const uint16_t keptWithoutHolidays = (residentLayout::blockEnd() + 256 + 15) / 16;

// The text VRAM, cell for cell.
using Screen = TextScreen;

// The copy as a later run sees it through the multiplex interrupt.
struct CopyFound {
    uint8_t id = 0;
    uint16_t psp = 0;
    uint16_t segment = 0; // the resident segment, PSP + 10h
    ResidentBlock& block() const { return residentBlockAt(segment); }
};

class Session {
  public:
    explicit Session(const sim::BootConfig& config = {}) : system_(boot(drive_, config)) {}

    sim::System& system() { return *system_; }
    sim::Machine& machine() { return system_->machine(); }
    const Drive& drive() const { return drive_; }
    void replaceSystem(std::unique_ptr<sim::System> s) { system_ = std::move(s); }

    // A command line at the prompt.
    sim::RunResult exec(const std::string& line) { return system_->exec(line); }
    sim::RunResult tokipop(const std::string& tail = "") { return exec("TOKIPOP" + tail); }

    // The first program that answers the installation check with the program's signature.
    std::optional<CopyFound> copy() {
        for (uint16_t id = 0xC0; id <= 0xFF; ++id) {
            Regs r;
            r.ax = static_cast<uint16_t>(id << 8);
            machine().interrupt(0x2F, r);
            if (r.al() == 0) continue;
            if (std::memcmp(machine().at(FarPtr{r.es, r.di}), "TOKIPOPX002", 12) != 0) continue;
            Regs info;
            info.ax = static_cast<uint16_t>(id << 8 | 0x01);
            machine().interrupt(0x2F, info);
            return CopyFound{static_cast<uint8_t>(id), info.ax, info.es};
        }
        return std::nullopt;
    }

    std::vector<sim::dos::MemoryBlock> blocks() { return system_->kernel().memoryBlocks(); }
    std::optional<sim::dos::MemoryBlock> blockAt(uint16_t segment) {
        for (const auto& b : blocks())
            if (b.mcb + 1 == segment) return b;
        return std::nullopt;
    }

    // The command-line tail of a PSP as DOS keeps it: the length byte, the text, the CR behind it.
    std::string pspTail(uint16_t psp) {
        const uint8_t n = machine().readByte(FarPtr{psp, 0x80});
        std::string text(reinterpret_cast<const char*>(machine().at(FarPtr{psp, 0x81})), n);
        EXPECT_EQ(machine().readByte(FarPtr{psp, static_cast<uint16_t>(0x81 + n)}), 0x0D)
            << "CR behind the text";
        return text;
    }

    std::vector<uint8_t> vectorTable() {
        const uint8_t* ivt = machine().at(FarPtr{0, 0});
        return {ivt, ivt + 0x400};
    }

    // Holds CTRL+GRPH+Q at the prompt for holdMs; the screen as it was just before the keys went up.
    Screen holdHotkey(double holdMs = 300) {
        sim::Machine& m = machine();
        Screen during;
        bool released = false;
        m.pressKey(sim::scan::ctrl);
        m.pressKey(sim::scan::grph);
        m.pressKey(0x10); // Q
        m.setAlarm(m.now() + static_cast<uint64_t>(holdMs * sim::ms), [&] {
            during = Screen::read(m);
            m.releaseKey(0x10);
            m.releaseKey(sim::scan::grph);
            m.releaseKey(sim::scan::ctrl);
            released = true;
        });
        system_->wait(static_cast<uint64_t>(holdMs * sim::ms) + 300 * sim::ms);
        EXPECT_TRUE(released);
        return during;
    }

    // A command line run while the hotkey goes down press after its start and up release after it, as a user
    // pops the clock up over a running program: the screen just before the press, halfway to the release,
    // and a moment after it (the window closed, the program still running).
    struct HotkeyRun {
        sim::RunResult result;
        Screen before, during, after;
    };
    HotkeyRun execWithHotkey(const std::string& line, uint64_t press, uint64_t release) {
        sim::Machine& m = machine();
        sim::script::Timeline timeline(m);
        const uint64_t start = m.now();
        HotkeyRun run;
        timeline.at(start + press, [&] {
            run.before = Screen::read(m);
            for (uint8_t scan : hotkey) m.pressKey(scan);
        });
        timeline.at(start + (press + release) / 2, [&] { run.during = Screen::read(m); });
        timeline.at(start + release, [&] {
            for (auto scan = hotkey.rbegin(); scan != hotkey.rend(); ++scan) m.releaseKey(*scan);
        });
        timeline.at(start + release + 100 * sim::ms, [&] { run.after = Screen::read(m); });
        run.result = exec(line);
        EXPECT_EQ(timeline.lastTime(), 0u) << line << " ended before the screen after the release was read";
        return run;
    }

  private:
    static constexpr std::array<uint8_t, 3> hotkey{sim::scan::ctrl, sim::scan::grph, 0x10}; // CTRL+GRPH+Q

    Drive drive_;
    std::unique_ptr<sim::System> system_;
};

// The report part of a status run's output: what follows the banner and the two status lines.
inline std::string reportOf(const std::string& statusOutput) {
    const std::string marker = sjis("\tホットキーは");
    const size_t at = statusOutput.find(marker);
    if (at == std::string::npos) return "";
    const size_t start = statusOutput.find(crlf, at) + 2;
    return statusOutput.substr(start, statusOutput.size() - start - 2);
}

inline bool hasReport(const std::string& out) {
    return out.find(sjis("\t表示タイプ :")) != std::string::npos;
}

// The attribute of the weekday cells of form 1, "(Wed)" with its brackets, wherever the window is.
inline uint8_t weekdayColour(const Screen& s, const char* name) {
    const std::string cells = std::string("(") + name + ")";
    for (size_t i = 0; i + cells.size() <= s.chars.size(); ++i) {
        size_t n = 0;
        while (n < cells.size() && s.chars[i + n] == static_cast<uint8_t>(cells[n])) ++n;
        if (n < cells.size()) continue;
        for (size_t k = 1; k < cells.size(); ++k) EXPECT_EQ(s.attrs[i + k] & 0xFF, s.attrs[i] & 0xFF);
        return static_cast<uint8_t>(s.attrs[i]);
    }
    ADD_FAILURE() << "no " << cells << " on the screen";
    return 0;
}

} // namespace installtest
