// The argument walk and the options: what each accepted argument changes, and which message each refused
// one gets. The tables run twice: through the host build's walk, and on the real program's assembly at its
// linked address in TOKIPOP.EXE on the machine's CPU.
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

// What parsing one argument list left.
struct Outcome {
    int16_t result;
    std::string record;                 // recordBytes of the settings
    std::vector<unsigned> values;       // optionValues of the option state
    std::string message;                // empty when none was recorded
    std::optional<std::string> subject; // none: the record names nothing
    std::optional<std::string> maintenanceArg;
    uint16_t argCount;
};

// The host build: the whole argument walk over the list, from the stored defaults.
Outcome parseOnHost(const std::vector<std::string>& list) {
    Arguments args(list);
    const int16_t result = args.parse();
    Outcome outcome{result,
                    recordBytes(settings),
                    optionValues(options),
                    options.errorMessage ? options.errorMessage : "",
                    std::nullopt,
                    std::nullopt,
                    argCount};
    if (options.errorSubject != nullptr) outcome.subject = options.errorSubject;
    if (options.maintenanceArg != nullptr) outcome.maintenanceArg = options.maintenanceArg;
    return outcome;
}

// The real program's argument walk on the stored defaults, over an argument vector laid out as the
// start-up lays it out: the compiled program's pointers, near offsets with a zero high word, the program
// path first and a null pointer last.
class RealOptions {
  public:
    RealOptions(sim::Machine& m, uint16_t segment) : m_(m), segment_(segment) {}
    Outcome parse(const std::vector<std::string>& list) {
        SegmentArea area(m_, segment_, static_cast<uint16_t>(layout::stackTop() + 0x400));
        std::memcpy(at(layout::settings()), storedDefaults, sizeof storedDefaults);
        RealOptionState state{};
        std::memcpy(state.optionPrefix, "  ", 3);
        state.memoryStrategy = 0x41;
        writeState(state);
        std::vector<uint32_t> vector{area.placeText("A:\\TOKIPOP.EXE")};
        for (const std::string& arg : list) vector.push_back(area.placeText(arg.c_str()));
        const uint16_t count = static_cast<uint16_t>(vector.size());
        vector.push_back(0);
        const uint32_t vectorPointer =
            area.place(vector.data(), static_cast<uint16_t>(vector.size() * sizeof(uint32_t)));
        std::memcpy(at(layout::argVector()), &vectorPointer, sizeof vectorPointer);
        std::memcpy(at(layout::argCount()), &count, sizeof count);
        const uint16_t letterZ = area.placeText(letterZAnswer);
        const auto result = static_cast<int16_t>(call(layout::parseArgumentList(), {letterZ}));
        state = readState();
        EXPECT_EQ(state.letterZMessage, letterZ);
        SettingsRecord record;
        std::memcpy(&record, at(layout::settings()), sizeof record);
        uint16_t argCount;
        std::memcpy(&argCount, at(layout::argCount()), sizeof argCount);
        Outcome outcome{result,
                        recordBytes(record),
                        optionValues(state),
                        text(state.errorMessage),
                        std::nullopt,
                        std::nullopt,
                        argCount};
        if (state.errorSubject != 0) outcome.subject = text(state.errorSubject);
        if (state.maintenanceArg != 0) outcome.maintenanceArg = text(state.maintenanceArg);
        return outcome;
    }

  private:
    uint8_t* at(uint16_t offset) { return m_.at(platform::FarPtr{segment_, offset}); }
    RealOptionState readState() {
        RealOptionState state;
        std::memcpy(&state, at(layout::options()), sizeof state);
        return state;
    }
    void writeState(const RealOptionState& state) {
        std::memcpy(at(layout::options()), &state, sizeof state);
    }
    // A pointer of the compiled program: a near offset with a zero high word.
    std::string text(uint32_t pointer) {
        EXPECT_EQ(pointer >> 16, 0u) << "a near pointer";
        if (pointer == 0) return "";
        return reinterpret_cast<const char*>(at(static_cast<uint16_t>(pointer)));
    }
    uint16_t call(uint16_t routine, const std::vector<uint16_t>& words) {
        return callTransientRoutine(m_, segment_, routine, words);
    }
    sim::Machine& m_;
    uint16_t segment_;
};

using Parser = std::function<Outcome(const std::vector<std::string>&)>;

class Options : public BothBuilds {
  protected:
    // Runs the body with the parser of the build under test; the real one inside the started program.
    void withParser(const std::function<void(const Parser&)>& body) {
        if (GetParam() == Routine::host) {
            body(parseOnHost);
            return;
        }
        runBody(*system_, [&](platform::Regs& r) {
            RealOptions real(system_->machine(), r.cs);
            body([&](const std::vector<std::string>& list) { return real.parse(list); });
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
};

TEST_P(Options, AcceptedArgumentsChangeExactlyTheirFields) {
    withParser([](const Parser& parse) {
        for (const Accepted& c : acceptedCases) {
            SCOPED_TRACE(::testing::PrintToString(c.args));
            resetToDefaults();
            SettingsRecord expected = settings;
            OptionState expectedOptions = options;
            expected.hotkey.keyMask = 0x01; // the default hotkey's location is derived even with none given
            expected.hotkey.keyStateAddress = 0x052C;
            c.change(expected, expectedOptions);
            const Outcome outcome = parse(c.args);
            ASSERT_EQ(outcome.result, 0) << outcome.message;
            EXPECT_EQ(outcome.record, recordBytes(expected));
            EXPECT_EQ(outcome.values, optionValues(expectedOptions));
            EXPECT_EQ(outcome.maintenanceArg, std::nullopt);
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

TEST_P(Options, RefusedArgumentsNameTheirFault) {
    withParser([](const Parser& parse) {
        for (const Refused& c : refusedCases) {
            SCOPED_TRACE(::testing::PrintToString(c.args));
            const Outcome outcome = parse(c.args);
            EXPECT_EQ(outcome.result, -1);
            EXPECT_EQ(outcome.message, c.message);
            EXPECT_EQ(outcome.subject, c.subject);
            EXPECT_EQ(outcome.values[0], c.usage ? 0xFFu : 0x00u) << "showUsage";
        }
    });
}

TEST(OptionWalk, ValuesBeforeTheFaultyArgumentStay) {
    Arguments args{"-T3", "-y", "-L5"};
    ASSERT_EQ(args.parse(), -1);
    EXPECT_EQ(settings.form, 3);
    EXPECT_EQ(options.formGiven, 0xFF);
    EXPECT_EQ(options.lineGiven, 0x00) << "arguments after the error are not looked at";
}

TEST(OptionWalk, MaintenanceArgumentIsKeptAsTyped) {
    Arguments args{"-Pabc/X"};
    ASSERT_EQ(args.parse(), 0);
    EXPECT_EQ(options.maintenanceArg, args[1]);
    EXPECT_STREQ(options.maintenanceArg, "-Pabc/X");
}

TEST_P(Options, MaintenanceArgumentIsTheArgumentAsTyped) {
    withParser([](const Parser& parse) {
        EXPECT_EQ(parse({"-T2", "-Pabc/X"}).maintenanceArg, "-Pabc/X");
        EXPECT_EQ(parse({"/p"}).maintenanceArg, "/p");
    });
}

TEST(OptionWalk, NoInstallLeavesItselfOutOfTheArgumentCount) {
    // The walk goes on past -I to the last argument although the count shrinks under it.
    Arguments args{"-I", "-T4", "-i"};
    ASSERT_EQ(args.parse(), 0);
    EXPECT_EQ(argCount, 2);
    EXPECT_EQ(options.noInstall, 0xFF);
    EXPECT_EQ(settings.form, 4);
}

TEST_P(Options, EachNoInstallLowersTheArgumentCount) {
    withParser([](const Parser& parse) {
        EXPECT_EQ(parse({"-I", "-T4", "-i"}).argCount, 2);
        EXPECT_EQ(parse({"-I5"}).argCount, 2) << "a refused -I leaves the count";
    });
}

TEST(OptionWalk, OptionPrefixAndSubjectAreTakenBeforeUpperCasing) {
    Arguments args{"-c"};
    ASSERT_EQ(args.parse(), -1);
    EXPECT_STREQ(options.optionPrefix, "-c");
    EXPECT_STREQ(args[1], "-c") << "the argument itself is not upper-cased for an option";
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Options, ::testing::Values(Routine::host, Routine::real),
                         [](const ::testing::TestParamInfo<Routine>& info) {
                             return info.param == Routine::host ? "HostCxx" : "RealAssembly";
                         });

} // namespace
