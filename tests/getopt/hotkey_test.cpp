// The hotkey: bare arguments and option K into the hotkey record, their refusals, the key tables.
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

TEST(Hotkey, NextTokenCutsAtSeparatorsAndBlanks) {
    char text[] = "  AB +CD EF+ +\tG";
    struct Step {
        const char* token;
        char separator;
    } const steps[] = {{"AB", '+'}, {"CD", ' '}, {"EF", '+'}, {"", '+'}, {"G", '\0'}};
    char separator = 'x';
    char* token = nextToken(text, "+", separator);
    for (const Step& step : steps) {
        ASSERT_NE(token, nullptr);
        EXPECT_STREQ(token, step.token);
        EXPECT_EQ(separator, step.separator);
        token = nextToken(nullptr, "+", separator);
    }
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(nextToken(nullptr, "+", separator), nullptr) << "stays at the end";
}

TEST(Hotkey, KeyTablesAreEachOthersInverse) {
    int named = 0;
    for (unsigned scan = 0; scan < 0x34; ++scan) {
        const uint8_t c = scanToChar(static_cast<uint8_t>(scan));
        if (c == 0xFF) continue;
        ++named;
        EXPECT_EQ(charToScan(c), scan) << "scan " << scan;
    }
    EXPECT_EQ(named, 48);
    for (unsigned c = 0; c < 0x100; ++c) {
        const uint8_t scan = charToScan(static_cast<uint8_t>(c));
        if (scan == 0xFF) continue;
        const unsigned folded = (c >= 'a' && c <= 'z') ? c - 0x20 : c;
        EXPECT_EQ(scanToChar(scan), folded) << "character " << c;
    }
    // the keys without a character, and the characters without a key
    for (uint8_t scan : {0x00, 0x0E, 0x0F, 0x1C, 0x34, 0x52, 0x62, 0xFF}) EXPECT_EQ(scanToChar(scan), 0xFF);
    for (uint8_t c :
         {0x3C, 0x3D, 0x3E, 0x3F, 0x2B, 0x20, 0x60, 0x7B, 0x82}) // < = > ? + blank ` { and a lead byte
        EXPECT_EQ(charToScan(c), 0xFF);
    EXPECT_EQ(charToScan('q'), 0x10);
    EXPECT_EQ(charToScan(','), 0x30);
    EXPECT_EQ(charToScan('_'), 0x33);
    EXPECT_EQ(charToScan('\\'), 0x0D);
    EXPECT_EQ(charToScan('0'), 0x0A);
}

} // namespace
