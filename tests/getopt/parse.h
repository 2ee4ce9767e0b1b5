// Runs the argument walk on prepared arguments, from the stored defaults, without the machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "config/default.h"
#include "config/getopt.h"
#include "runtime/process.h"

namespace getopt_test {

// The 28 bytes behind the defaults marker.
inline constexpr uint8_t storedDefaults[28] = {0x00, 0x01, 0x72, 0x00, 0x63, 0x02, 0x63, 0x01, 0xA1, 0xE1,
                                               0xFF, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x00, 0xFF,
                                               0x10, 0x00, 0x00, 0x00, 0x18, 0x19, 0x00, 0x00};

// What letter Z answers with in these tests (in the program it lies in the text block).
inline constexpr char letterZAnswer[] = "\t%s : Z\\n";

inline void resetToDefaults() {
    std::memcpy(&settings, storedDefaults, sizeof settings);
    std::memset(&options, 0, sizeof options);
    std::memcpy(options.optionPrefix, "  ", 3);
    options.memoryStrategy = 0x41;
}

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
template <typename TextPointer>
std::vector<unsigned> optionValues(const OptionStateOf<TextPointer>& o) {
    return {o.showUsage,    o.wantedId,     o.memoryStrategy, o.helpWanted,      o.releaseWanted,
            o.toggleWanted, o.noInstall,    o.hotkeyGiven,    o.formGiven,       o.modeGiven,
            o.lineGiven,    o.columnGiven,  o.textAttrGiven,  o.frameAttrGiven,  o.frameTypeGiven,
            o.followGiven,  o.weekdayGiven, o.levelGiven,     o.compactMessages, o.hiddenTextWanted};
}

// The argument vector of one run: the program path, the arguments, a closing nullptr. Owns the strings,
// which the parser changes in place.
class Arguments {
  public:
    Arguments(std::initializer_list<std::string> args) : Arguments(std::vector<std::string>(args)) {}
    explicit Arguments(const std::vector<std::string>& args) {
        strings_.push_back("A:\\TOKIPOP.EXE");
        strings_.insert(strings_.end(), args.begin(), args.end());
        for (std::string& s : strings_) vector_.push_back(s.data());
        vector_.push_back(nullptr);
    }
    char* operator[](size_t i) { return vector_[i]; }
    // Installs the vector, resets the record and the option state, and walks the arguments.
    int16_t parse() {
        resetToDefaults();
        argVector = vector_.data();
        argCount = static_cast<uint16_t>(strings_.size());
        return parseArgumentList(letterZAnswer);
    }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> vector_;
};

// An argument vector that is refused, with the message (one of the text constants), its subject and whether
// the usage text follows.
struct Refused {
    std::vector<std::string> args;
    const char* message;
    std::optional<std::string> subject; // none: the message names nothing
    bool usage;
};

inline void expectRefused(const Refused& c) {
    Arguments args(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ASSERT_EQ(args.parse(), -1);
    EXPECT_EQ(options.errorMessage, c.message) << (options.errorMessage ? options.errorMessage : "(none)");
    if (c.subject) {
        EXPECT_STREQ(options.errorSubject, c.subject->c_str());
    } else {
        EXPECT_EQ(options.errorSubject, nullptr);
    }
    EXPECT_EQ(options.showUsage, c.usage ? 0xFF : 0x00);
}

} // namespace getopt_test
