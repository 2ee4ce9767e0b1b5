// The argument walk and the options: what each accepted argument changes, and which message each refused
// one gets: the real program's walk at its linked address in TOKIPOP.EXE on the machine's CPU.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/getopt_texts.h"
#include "getopt/parse.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/transient_call.h"

using namespace getopt_test;
using namespace programtest;

namespace {

// Each test walks its argument lists inside a program as its start-up leaves it.
class Options : public RealProgram {
  protected:
    void withWalk(const std::function<void(RealWalk&)>& body) {
        inProgram([&](platform::Regs& r) {
            RealWalk walk(machine(), r.cs);
            body(walk);
        });
    }
};

using Change = void (*)(SettingsRecord&, OptionState&);

struct Accepted {
    std::vector<std::string> args;
    Change change; // from the defaults (hotkey location derived) and the initial option state
};

const Accepted acceptedCases[] = {
    {{}, [](SettingsRecord&, OptionState&) {}},
    {{"-l5"}, [](SettingsRecord& s, OptionState& o) { s.line = 5, s.lineOffset = 0, o.lineGiven = 0xFF; }},
    {{"/L5"}, [](SettingsRecord& s, OptionState& o) { s.line = 5, s.lineOffset = 0, o.lineGiven = 0xFF; }},
    {{"-L10-3"},
     [](SettingsRecord& s, OptionState& o) { s.line = 10, s.lineOffset = 3, o.lineGiven = 0xFF; }},
    {{"-C0-99"},
     [](SettingsRecord& s, OptionState& o) { s.column = 0, s.columnOffset = 99, o.columnGiven = 0xFF; }},
    {{"-C99"}, [](SettingsRecord& s, OptionState& o) { s.columnOffset = 0, o.columnGiven = 0xFF; }},
    {{"-T00010"}, [](SettingsRecord& s, OptionState& o) { s.form = 10, o.formGiven = 0xFF; }},
    {{"-T3", "-t5"}, [](SettingsRecord& s, OptionState& o) { s.form = 5, o.formGiven = 0xFF; }},
    {{"-Q9"},
     [](SettingsRecord& s, OptionState& o) { s.messageLevel = 1, o.levelGiven = o.compactMessages = 0xFF; }},
    {{"-Q2"}, [](SettingsRecord& s, OptionState& o) { s.messageLevel = 2, o.levelGiven = 0xFF; }},
    {{"-XC0"}, [](SettingsRecord&, OptionState& o) { o.wantedId = 0xC0; }},
    {{"-xff"}, [](SettingsRecord&, OptionState& o) { o.wantedId = 0xFF; }},
    {{"-X00C0"}, [](SettingsRecord&, OptionState& o) { o.wantedId = 0xC0; }},
    {{"-A10"}, [](SettingsRecord& s, OptionState& o) { s.textAttr = 0x05, o.textAttrGiven = 0xFF; }},
    {{"-A17"}, [](SettingsRecord& s, OptionState& o) { s.textAttr = 0xE5, o.textAttrGiven = 0xFF; }},
    {{"-A0"}, [](SettingsRecord& s, OptionState& o) { s.textAttr = 0x01, o.textAttrGiven = 0xFF; }},
    {{"-BR"}, [](SettingsRecord&, OptionState& o) { o.frameTypeGiven = 0xFF; }},
    {{"-bs"}, [](SettingsRecord& s, OptionState& o) { s.frameType = 's', o.frameTypeGiven = 0xFF; }},
    {{"-B5"}, [](SettingsRecord& s, OptionState& o) { s.frameAttr = 0xA1, o.frameAttrGiven = 0xFF; }},
    {{"-BF17"},
     [](SettingsRecord& s, OptionState& o) {
         s.frameType = 'f', s.frameAttr = 0xE5;
         o.frameTypeGiven = o.frameAttrGiven = 0xFF;
     }},
    {{"-WS4:1"},
     [](SettingsRecord& s, OptionState& o) {
         s.weekdayAttr[0] = 0x21, s.weekdayAttr[6] = 0x81;
         o.weekdayGiven = 0xFF;
     }},
    {{"-WS4:"},
     [](SettingsRecord& s, OptionState& o) {
         s.weekdayAttr[0] = 0, s.weekdayAttr[6] = 0x81, o.weekdayGiven = 0xFF;
     }},
    {{"-WS:1"},
     [](SettingsRecord& s, OptionState& o) {
         s.weekdayAttr[0] = 0x21, s.weekdayAttr[6] = 0, o.weekdayGiven = 0xFF;
     }},
    {{"-WA4::::::2"},
     [](SettingsRecord& s, OptionState& o) {
         s.weekdayAttr[0] = 0x81, s.weekdayAttr[6] = 0x41;
         o.weekdayGiven = 0xFF;
     }},
    {{"-WA0:1:2:3:4:5:16"},
     [](SettingsRecord& s, OptionState& o) {
         const uint8_t week[7] = {0x01, 0x21, 0x41, 0x61, 0x81, 0xA1, 0xC5};
         std::memcpy(s.weekdayAttr, week, 7);
         o.weekdayGiven = 0xFF;
     }},
    {{"-WN"},
     [](SettingsRecord& s, OptionState& o) {
         s.useHolidays = 0, s.weekdayAttr[0] = s.weekdayAttr[6] = 0;
         o.weekdayGiven = 0xFF;
     }},
    {{"-WN", "-WS:1"},
     [](SettingsRecord& s, OptionState& o) {
         s.weekdayAttr[6] = 0, s.weekdayAttr[0] = 0x21, o.weekdayGiven = 0xFF;
     }},
    {{"-UN"}, [](SettingsRecord&, OptionState& o) { o.memoryStrategy = 0x00; }},
    {{"-uf"}, [](SettingsRecord&, OptionState& o) { o.memoryStrategy = 0x40; }},
    {{"/UL"}, [](SettingsRecord&, OptionState& o) { o.memoryStrategy = 0x42; }},
    {{"-?", "-R", "-S", "-H"},
     [](SettingsRecord&, OptionState& o) {
         o.helpWanted = o.releaseWanted = o.toggleWanted = o.hiddenTextWanted = 0xFF;
     }},
    {{"-O+"}, [](SettingsRecord& s, OptionState& o) { s.hotkey.continuous = 0xFF, o.modeGiven = 0xFF; }},
    {{"-O+", "-o-"}, [](SettingsRecord& s, OptionState& o) { s.hotkey.continuous = 0, o.modeGiven = 0xFF; }},
    {{"-F+"}, [](SettingsRecord& s, OptionState& o) { s.followCursor = 0xFF, o.followGiven = 0xFF; }},
    // a hotkey, as option K or bare, is taken by the walk
    {{"-KCT+GR+AQ"}, [](SettingsRecord&, OptionState& o) { o.hotkeyGiven = 0xFF; }},
    {{"F11"},
     [](SettingsRecord& s, OptionState& o) {
         s.hotkey.scanCode = 0x52, s.hotkey.keyMask = 0x04, s.hotkey.keyStateAddress = 0x0534;
         s.hotkey.shiftValue = 0, o.hotkeyGiven = 0xFF;
     }},
};

TEST_F(Options, AcceptedArgumentsChangeExactlyTheirFields) {
    withWalk([](RealWalk& walk) {
        for (const Accepted& c : acceptedCases) {
            SCOPED_TRACE(::testing::PrintToString(c.args));
            SettingsRecord expected;
            std::memcpy(&expected, storedDefaults, sizeof expected);
            OptionState expectedOptions = initialOptionState();
            expected.hotkey.keyMask = 0x01; // the default hotkey's location is derived even with none given
            expected.hotkey.keyStateAddress = 0x052C;
            c.change(expected, expectedOptions);
            const Walk outcome = walk.parse(c.args);
            ASSERT_EQ(outcome.result, 0) << walk.text(outcome.state.errorMessage);
            EXPECT_EQ(recordBytes(outcome.settings), recordBytes(expected));
            EXPECT_EQ(optionValues(outcome.state), optionValues(expectedOptions));
            EXPECT_EQ(outcome.state.maintenanceArg, 0u);
        }
    });
}

using namespace getoptTexts;

const Refused refusedCases[] = {
    // the subject is the prefix or the argument as typed
    {{"-l"}, numberMissing, "-l", false},
    {{"/l"}, numberMissing, "/l", false},
    {{"-L10-"}, numberMissing, "-L", false},
    {{"-L100"}, numberOutOfRange, "-L100", false},
    {{"-L100-x"}, numberOutOfRange, "-L100-x", false},
    {{"-L5-100"}, numberOutOfRange, "-L5-100", false},
    {{"-c5-3x"}, invalidSpecification, "-c5-3x", true},
    {{"-T0"}, numberOutOfRange, "-T0", false},
    {{"-T11"}, numberOutOfRange, "-T11", false},
    {{"-T000010"}, invalidSpecification, "-T000010", true},
    {{"-Tx"}, numberMissing, "-T", false},
    {{"-Q3"}, numberOutOfRange, "-Q3", false},
    {{"-Q11"}, numberOutOfRange, "-Q11", false},
    {{"-XBF"}, numberOutOfRange, "-XBF", false},
    {{"-X0"}, numberOutOfRange, "-X0", false},
    {{"-X100"}, numberOutOfRange, "-X100", false},
    {{"-XG0"}, numberMissing, "-X", false},
    {{"-X000C0"}, numberOutOfRange, "-X000C0", false},
    {{"-X00C00"}, invalidSpecification, "-X00C00", true},
    {{"-A8"}, numberOutOfRange, "-A8", false},
    {{"-A18"}, numberOutOfRange, "-A18", false},
    {{"-AA"}, numberMissing, "-A", false},
    {{"-A7+"}, invalidSpecification, "-A7+", true},
    {{"-B"}, invalidSpecification, "-B", true},
    {{"-BX"}, invalidSpecification, "-BX", true},
    {{"-BRX"}, invalidSpecification, "-BRX", true},
    {{"-B8"}, numberOutOfRange, "-B8", false},
    {{"-BS17x"}, invalidSpecification, "-BS17x", true},
    {{"-WS4"}, invalidSpecification, "-WS4", true},
    {{"-WS"}, numberMissing, "-W", false},
    {{"-WS:"}, numberMissing, "-W", false},
    {{"-WSx:1"}, numberMissing, "-W", false},
    {{"-WS4:x"}, numberMissing, "-W", false},
    {{"-WS8:1"}, numberOutOfRange, "-WS8:1", false},
    {{"-WS:1:"}, invalidSpecification, "-WS:1:", true},
    {{"-WA4"}, numberMissing, "-W", false},
    {{"-WA::::::"}, numberMissing, "-W", false},
    {{"-WA4:::::::"}, numberMissing, "-W", false},  // a seventh colon
    {{"-WA4:::::::1"}, numberMissing, "-W", false}, // an eighth field
    {{"-WA4::::::x"}, numberMissing, "-W", false},
    {{"-WA4:x:::::"}, numberMissing, "-W", false},
    {{"-WA::8::::1"}, numberOutOfRange, "-WA::8::::1", false},
    {{"-WA::::::1x"}, invalidSpecification, "-WA::::::1x", true},
    {{"-W"}, invalidSpecification, "-W", true},
    {{"-WX"}, invalidSpecification, "-WX", true},
    {{"-WN1"}, invalidSpecification, "-WN1", true},
    // one option an argument; the letters that stand alone
    {{"-RS"}, invalidSpecification, "-RS", true},
    {{"-?x"}, invalidSpecification, "-?x", true},
    {{"-I5"}, invalidSpecification, "-I5", true},
    {{"-h+"}, invalidSpecification, "-h+", true},
    {{"-U"}, invalidSpecification, "-U", true},
    {{"-UX"}, invalidSpecification, "-UX", true},
    {{"-UNF"}, invalidSpecification, "-UNF", true},
    {{"-O"}, invalidSpecification, "-O", true},
    {{"-O+-"}, invalidSpecification, "-O+-", true},
    {{"-F1"}, invalidSpecification, "-F1", true},
    // letters that are no option, and no letter at all
    {{"-y"}, unsupportedOption, "-y", true},
    {{"-yes"}, unsupportedOption, "-y", true},
    {{"-1"}, unsupportedOption, "-1", true},
    {{"-"}, invalidSpecification, "-", true},
    {{"/"}, invalidSpecification, "/", true},
    {{"-zap"}, letterZAnswer, "-z", false},
    // the first error ends the walk
    {{"-T3", "-y", "-L100"}, unsupportedOption, "-y", true},
    {{"-L100", "-y"}, numberOutOfRange, "-L100", false},
    // an option longer than any command line cannot be read into the work buffer
    {{"-T" + std::string(200, '1')}, invalidSpecification, "-T" + std::string(200, '1'), true},
    {{"-T" + std::string(127, '1')}, invalidSpecification, "-T" + std::string(127, '1'), true},
    {{"-T" + std::string(126, '1')}, numberOutOfRange, "-T" + std::string(126, '1'), false}, // it fits
};

TEST_F(Options, RefusedArgumentsNameTheirFault) {
    withWalk([](RealWalk& walk) {
        for (const Refused& c : refusedCases) {
            SCOPED_TRACE(::testing::PrintToString(c.args));
            const Walk outcome = walk.parse(c.args);
            EXPECT_EQ(outcome.result, -1);
            EXPECT_EQ(walk.text(outcome.state.errorMessage), c.message);
            std::optional<std::string> subject;
            if (outcome.state.errorSubject != 0) subject = walk.text(outcome.state.errorSubject);
            EXPECT_EQ(subject, c.subject);
            EXPECT_EQ(outcome.state.showUsage, c.usage ? 0xFF : 0x00);
        }
    });
}

TEST_F(Options, ValuesBeforeTheFaultyArgumentStay) {
    withWalk([](RealWalk& walk) {
        const Walk outcome = walk.parse({"-T3", "-y", "-L5"});
        ASSERT_EQ(outcome.result, -1);
        EXPECT_EQ(outcome.settings.form, 3);
        EXPECT_EQ(outcome.state.formGiven, 0xFF);
        EXPECT_EQ(outcome.state.lineGiven, 0x00) << "arguments after the error are not looked at";
    });
}

// The option state points at the -P argument itself, as typed.
TEST_F(Options, MaintenanceArgumentIsTheArgumentAsTyped) {
    withWalk([](RealWalk& walk) {
        Walk outcome = walk.parse({"-T2", "-Pabc/X"});
        ASSERT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.state.maintenanceArg, outcome.argumentsAt[2]);
        EXPECT_EQ(walk.text(outcome.state.maintenanceArg), "-Pabc/X");
        outcome = walk.parse({"/p"});
        EXPECT_EQ(outcome.state.maintenanceArg, outcome.argumentsAt[1]);
        EXPECT_EQ(walk.text(outcome.state.maintenanceArg), "/p");
    });
}

// The walk goes on past -I to the last argument although the count shrinks under it.
TEST_F(Options, EachNoInstallLowersTheArgumentCount) {
    withWalk([](RealWalk& walk) {
        const Walk outcome = walk.parse({"-I", "-T4", "-i"});
        ASSERT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.argCount, 2);
        EXPECT_EQ(outcome.state.noInstall, 0xFF);
        EXPECT_EQ(outcome.settings.form, 4);
        EXPECT_EQ(walk.parse({"-I5"}).argCount, 2) << "a refused -I leaves the count";
    });
}

TEST_F(Options, OptionPrefixAndSubjectAreTakenBeforeUpperCasing) {
    withWalk([](RealWalk& walk) {
        const Walk outcome = walk.parse({"-c"});
        ASSERT_EQ(outcome.result, -1);
        EXPECT_STREQ(outcome.state.optionPrefix, "-c");
        EXPECT_EQ(walk.text(outcome.state.errorSubject), "-c");
        EXPECT_EQ(walk.text(outcome.argumentsAt[1]), "-c")
            << "the argument itself is not upper-cased for an option";
    });
}

} // namespace
