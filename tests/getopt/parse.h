// Runs the real program's argument walk on prepared arguments, from the stored defaults, inside the started
// program; what the records hold before and after.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "config/default.h"
#include "runtime/layout.h"
#include "runtime/transient_call.h"

namespace getopt_test {

// The 28 bytes behind the defaults marker.
inline constexpr uint8_t storedDefaults[28] = {0x00, 0x01, 0x72, 0x00, 0x63, 0x02, 0x63, 0x01, 0xA1, 0xE1,
                                               0xFF, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x00, 0xFF,
                                               0x10, 0x00, 0x00, 0x00, 0x18, 0x19, 0x00, 0x00};

// What letter Z answers with in these tests (in the program it lies in the text block).
inline constexpr char letterZAnswer[] = "\t%s : Z\\n";

// The record as hex bytes, so that a mismatch shows where.
inline std::string recordBytes(const SettingsRecord& record) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : reinterpret_cast<const uint8_t(&)[sizeof record]>(record)) {
        text += digits[b >> 4];
        text += digits[b & 15];
        text += ' ';
    }
    return text;
}

// Every option-state field that is a value rather than a pointer.
inline std::vector<unsigned> optionValues(const OptionState& o) {
    return {o.showUsage,    o.wantedId,     o.memoryStrategy, o.helpWanted,      o.releaseWanted,
            o.toggleWanted, o.noInstall,    o.hotkeyGiven,    o.formGiven,       o.modeGiven,
            o.lineGiven,    o.columnGiven,  o.textAttrGiven,  o.frameAttrGiven,  o.frameTypeGiven,
            o.followGiven,  o.weekdayGiven, o.levelGiven,     o.compactMessages, o.hiddenTextWanted};
}

// The option state as the program sets it up before the walk.
inline OptionState initialOptionState() {
    OptionState state{};
    std::memcpy(state.optionPrefix, "  ", 3);
    state.memoryStrategy = 0x41;
    return state;
}

// What the argument walk left: its answer, the working record, the option state, the argument count, and
// where the argument strings lie (the program path first).
struct Walk {
    int16_t result;
    SettingsRecord settings;
    OptionState state;
    uint16_t argCount;
    std::vector<uint16_t> argumentsAt;
};

// The real program's walk (parseArgumentList at its linked offset) on the stored defaults and the initial
// option state, over an argument vector laid out as the start-up lays it out: near offsets, the program
// path first and a 0 last. The strings lie in the program's segment above the heap's first blocks.
class RealWalk {
  public:
    RealWalk(sim::Machine& m, uint16_t segment) : m_(m), segment_(segment) {}
    Walk parse(const std::vector<std::string>& list) {
        programtest::SegmentArea area(m_, segment_, static_cast<uint16_t>(layout::stackTop() + 0x400));
        std::memcpy(at(layout::settings()), storedDefaults, sizeof storedDefaults);
        OptionState state = initialOptionState();
        std::memcpy(at(layout::options()), &state, sizeof state);
        Walk walk{};
        walk.argumentsAt.push_back(area.placeText("A:\\TOKIPOP.EXE"));
        for (const std::string& arg : list) walk.argumentsAt.push_back(area.placeText(arg.c_str()));
        std::vector<uint16_t> vector = walk.argumentsAt;
        const auto count = static_cast<uint16_t>(vector.size());
        vector.push_back(0);
        const uint16_t vectorPointer =
            area.place(vector.data(), static_cast<uint16_t>(vector.size() * sizeof(uint16_t)));
        std::memcpy(at(layout::argVector()), &vectorPointer, sizeof vectorPointer);
        std::memcpy(at(layout::argCount()), &count, sizeof count);
        const uint16_t letterZ = area.placeText(letterZAnswer);
        walk.result = static_cast<int16_t>(
            programtest::callTransientRoutine(m_, segment_, layout::parseArgumentList(), {letterZ}));
        std::memcpy(&walk.settings, at(layout::settings()), sizeof walk.settings);
        std::memcpy(&walk.state, at(layout::options()), sizeof walk.state);
        std::memcpy(&walk.argCount, at(layout::argCount()), sizeof walk.argCount);
        EXPECT_EQ(walk.state.letterZMessage, letterZ);
        return walk;
    }
    // The text at a near offset; "" for none.
    std::string text(uint16_t pointer) {
        if (pointer == 0) return "";
        return reinterpret_cast<const char*>(at(pointer));
    }

  private:
    uint8_t* at(uint16_t offset) { return m_.at(platform::FarPtr{segment_, offset}); }
    sim::Machine& m_;
    uint16_t segment_;
};

// An argument vector that is refused, with the message (one of the text constants), its subject and whether
// the usage text follows.
struct Refused {
    std::vector<std::string> args;
    const char* message;
    std::optional<std::string> subject; // none: the message names nothing
    bool usage;
};

} // namespace getopt_test
