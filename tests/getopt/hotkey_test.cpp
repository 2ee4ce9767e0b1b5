// The hotkey: bare arguments and option K into the hotkey record, and their refusals, on the real
// program's assembly at its linked address in TOKIPOP.EXE on the machine's CPU.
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

// What parsing one argument list left: its answer, the hotkey and the error's record.
struct Outcome {
    int16_t result;
    HotkeyRecord hotkey;
    std::string message;                // empty when none was recorded
    std::optional<std::string> subject; // none: the record names nothing
    uint8_t showUsage;
};

// The real program's routines on the stored defaults, each argument handed on as the walk does it: upper-
// cased, and what follows the K of an option, or a bare argument, to its parser.
class RealHotkeys {
  public:
    RealHotkeys(sim::Machine& m, uint16_t segment)
        : m_(m), segment_(segment), area_(m, segment, static_cast<uint16_t>(layout::stackTop() + 0x400)) {}
    Outcome parse(const std::vector<std::string>& list) {
        std::memcpy(settingsRecord(), storedDefaults, sizeof storedDefaults);
        std::memset(optionState(), 0, sizeof(OptionState));
        call(layout::updateKeyLocation(), {});
        int16_t result = 0;
        for (const std::string& arg : list) {
            const uint16_t at = area_.placeText(arg.c_str());
            call(layout::toUpperAscii(), {at});
            const bool option = arg[0] == '-' || arg[0] == '/';
            result = static_cast<int16_t>(option ? call(layout::parseHotkeyOption(), {uint16_t(at + 2)})
                                                 : call(layout::parseHotkeyArgument(), {at}));
            if (result < 0) break;
        }
        OptionState state;
        std::memcpy(&state, optionState(), sizeof state);
        Outcome outcome{result, {}, text(state.errorMessage), std::nullopt, state.showUsage};
        std::memcpy(&outcome.hotkey, settingsRecord() + offsetof(SettingsRecord, hotkey),
                    sizeof(HotkeyRecord));
        if (state.errorSubject != 0) outcome.subject = text(state.errorSubject);
        return outcome;
    }

  private:
    uint8_t* settingsRecord() { return m_.at(platform::FarPtr{segment_, layout::settings()}); }
    uint8_t* optionState() { return m_.at(platform::FarPtr{segment_, layout::options()}); }
    // The text at a near offset; "" for none.
    std::string text(uint16_t pointer) {
        if (pointer == 0) return "";
        return reinterpret_cast<const char*>(m_.at(platform::FarPtr{segment_, pointer}));
    }
    uint16_t call(uint16_t routine, const std::vector<uint16_t>& words) {
        return callTransientRoutine(m_, segment_, routine, words);
    }
    sim::Machine& m_;
    uint16_t segment_;
    SegmentArea area_;
};

// The whole argument walk over the list, from the stored defaults: what it left in the hotkey and the
// error's record. Every list of these tables holds a hotkey, which the walk notes.
Outcome walkOutcome(RealWalk& walk, const std::vector<std::string>& list) {
    const Walk walked = walk.parse(list);
    EXPECT_EQ(walked.state.hotkeyGiven, 0xFF);
    Outcome outcome{walked.result, walked.settings.hotkey, walk.text(walked.state.errorMessage), std::nullopt,
                    walked.state.showUsage};
    if (walked.state.errorSubject != 0) outcome.subject = walk.text(walked.state.errorSubject);
    return outcome;
}

using Parser = std::function<Outcome(const std::vector<std::string>&)>;

class Hotkey : public RealProgram {
  protected:
    // Runs the body inside a started program twice: with the hotkey parsers called for each argument, and
    // with the whole argument walk.
    void withParsers(const std::function<void(const Parser&)>& body) {
        inProgram([&](platform::Regs& r) {
            RealHotkeys hotkeys(machine(), r.cs);
            RealWalk walk(machine(), r.cs);
            {
                SCOPED_TRACE("the hotkey parsers");
                body([&](const std::vector<std::string>& list) { return hotkeys.parse(list); });
            }
            SCOPED_TRACE("the argument walk");
            body([&](const std::vector<std::string>& list) { return walkOutcome(walk, list); });
        });
    }
};

struct Accepted {
    std::vector<std::string> args;
    uint8_t scanCode, keyMask;
    uint16_t keyStateAddress;
    uint8_t shiftValue;
};

const Accepted acceptedCases[] = {
    {{"CTRL+GRPH+'Q'"}, 0x10, 0x01, 0x052C, 0x18},
    {{"ctrl+grph+'q'"}, 0x10, 0x01, 0x052C, 0x18},
    {{"-KCT+GR+AQ"}, 0x10, 0x01, 0x052C, 0x18},
    {{"/kgr+ct+aq"}, 0x10, 0x01, 0x052C, 0x18},
    {{"'Q'+SH+CT"}, 0x10, 0x01, 0x052C, 0x11},
    {{"F11"}, 0x52, 0x04, 0x0534, 0x00},
    {{"-KF15"}, 0x56, 0x40, 0x0534, 0x00},
    {{"GRPH+F1"}, 0x62, 0x04, 0x0536, 0x08},
    {{"CT+F10"}, 0x6B, 0x08, 0x0537, 0x10},
    {{"CTRL+$3B"}, 0x26, 0x40, 0x052E, 0x10},
    {{"CTRL+';'"}, 0x26, 0x40, 0x052E, 0x10},
    {{"CTRL+$41"}, 0x1D, 0x20, 0x052D, 0x10},
    {{"-KGR+AF"}, 0x20, 0x01, 0x052E, 0x08},
    {{"GR+'_'"}, 0x33, 0x08, 0x0530, 0x08},
    {{"CTRL+'Q'xyz"}, 0x10, 0x01, 0x052C, 0x10},         // nothing after the closing apostrophe is looked at
    {{"CTRL+'A'", "-KGR+AB"}, 0x2D, 0x20, 0x052F, 0x08}, // the second hotkey replaces the first
};

TEST_F(Hotkey, AcceptedSpellingsFillTheRecord) {
    withParsers([](const Parser& parse) {
        for (const Accepted& c : acceptedCases) {
            SCOPED_TRACE(::testing::PrintToString(c.args));
            const Outcome outcome = parse(c.args);
            ASSERT_EQ(outcome.result, 0) << outcome.message;
            const HotkeyRecord& h = outcome.hotkey;
            EXPECT_EQ(h.scanCode, c.scanCode);
            EXPECT_EQ(h.keyMask, c.keyMask);
            EXPECT_EQ(h.keyStateAddress, c.keyStateAddress);
            EXPECT_EQ(h.shiftValue, c.shiftValue);
            EXPECT_EQ(h.shiftMask, 0x19);
            EXPECT_EQ(h.continuous, 0x00);
            EXPECT_EQ(h.enabled, 0xFF);
            EXPECT_EQ(outcome.message, "");
            EXPECT_EQ(outcome.showUsage, 0x00);
        }
    });
}

using namespace getoptTexts;

const Refused refusedCases[] = {
    {{"CTRL++'Q'"}, invalidSpecification, "", true},
    {{"SHIFT+'A'"}, noSpecialKey, std::nullopt, false},
    {{"'A'"}, noSpecialKey, std::nullopt, false},
    {{"CTRL"}, tooFewKeys, std::nullopt, false},
    {{"CTRL", "GRPH", "'Q'"}, tooFewKeys, std::nullopt, false}, // a hotkey stands in one argument
    {{"'A'+'B'"}, tooManyKeys, "'B'", false},
    {{"CTRL+GRPH+SHIFT+CT+'A'"}, tooManyKeys, "CT", false},
    {{"CTRL+'A'+F1"}, tooManyKeys, "F1", false},
    {{"CTRL+$20"}, invalidSpecification, "$20", true},
    {{"CTRL+$3F"}, invalidSpecification, "$3F", true},
    {{"CTRL+$100"}, invalidSpecification, "$100", true},
    {{"CTRL+$41X"}, invalidSpecification, "$41X", true},
    {{"CTRL+$"}, invalidSpecification, "$", true},
    {{"CTRL+F0"}, invalidSpecification, "F0", true},
    {{"CTRL+F16"}, invalidSpecification, "F16", true},
    {{"CTRL+F"}, invalidSpecification, "F", true},
    {{"CTRL+F1X"}, invalidSpecification, "F1X", true},
    {{"CTRL+'Q"}, invalidSpecification, "'Q", true},
    {{"CTRL+'"}, invalidSpecification, "'", true},
    {{"CTRL+'?'"}, invalidSpecification, "'?'", true},
    {{"CTRL+'\x88\x9F'"}, invalidSpecification, "'\x88\x9F'", true},
    {{"CTRL+'+'"}, invalidSpecification, "'", true},
    {{"CONTROL+'Q'"}, invalidSpecification, "CONTROL", true},
    {{"ctrl+'a'+'?'"}, invalidSpecification, "'?'", true}, // a bad token wins over the count
    {{"-KCTRL+GR+AQ"}, wrongKey, "CTRL", false},
    {{"-KCT+'Q'"}, wrongKey, "'Q'", false},
    {{"-KCT+$51"}, wrongKey, "$51", false},
    {{"-KCT+AQQ"}, wrongKey, "AQQ", false},
    {{"-KCT+A"}, wrongKey, "A", false},
    {{"-KCT+F16"}, wrongKey, "F16", false},
    {{"-KCT+AQ+AW"}, tooManyKeys, "AW", false},
    {{"-K"}, noSpecialKey, std::nullopt, false},
    {{"-KCT"}, tooFewKeys, std::nullopt, false},
};

TEST_F(Hotkey, RefusedSpellingsNameTheirToken) {
    withParsers([](const Parser& parse) {
        for (const Refused& c : refusedCases) {
            SCOPED_TRACE(::testing::PrintToString(c.args));
            const Outcome outcome = parse(c.args);
            EXPECT_EQ(outcome.result, -1);
            EXPECT_EQ(outcome.message, c.message);
            EXPECT_EQ(outcome.subject, c.subject);
            EXPECT_EQ(outcome.showUsage, c.usage ? 0xFF : 0x00);
        }
    });
}

} // namespace
