// The hotkey: bare arguments and option K into the hotkey record, and their refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/getopt_texts.h"
#include "getopt/parse.h"

using namespace getopt_test;

namespace {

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

TEST(Hotkey, AcceptedSpellingsFillTheRecord) {
    for (const Accepted& c : acceptedCases) {
        Arguments args(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ASSERT_EQ(args.parse(), 0) << (options.errorMessage ? options.errorMessage : "");
        const HotkeyRecord& h = settings.hotkey;
        EXPECT_EQ(h.scanCode, c.scanCode);
        EXPECT_EQ(h.keyMask, c.keyMask);
        EXPECT_EQ(h.keyStateAddress, c.keyStateAddress);
        EXPECT_EQ(h.shiftValue, c.shiftValue);
        EXPECT_EQ(h.shiftMask, 0x19);
        EXPECT_EQ(h.continuous, 0x00);
        EXPECT_EQ(h.enabled, 0xFF);
        EXPECT_EQ(options.hotkeyGiven, 0xFF);
    }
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

TEST(Hotkey, RefusedSpellingsNameTheirToken) {
    for (const Refused& c : refusedCases) expectRefused(c);
}

} // namespace
