// The command line's readers: upper-casing, the number readers, attribute numbers, tokens and the key
// tables: the real program's assembly at its linked addresses in TOKIPOP.EXE on the machine's CPU.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/transient_call.h"

using namespace programtest;

namespace {

// The length is kept beside the value because a reader reports where it stopped: a length of 0
// tells a missing number from a typed 0.
struct Reading {
    uint32_t value;
    size_t length; // the characters read
};

// What a number reader leaves in a double word that held something before.
constexpr uint32_t stale = 0xDEADBEEF;

// The assembly routines called by the transient routines' convention, their texts and results placed in
// the program's segment above the heap's first blocks, one after the other (a walk of tokens keeps its
// text).
class RealReaders {
  public:
    // The area lives as long as the object, not for one call, because nextToken goes on in a text
    // that an earlier call placed there.
    RealReaders(sim::Machine& m, uint16_t segment)
        : m_(m), segment_(segment), area_(m, segment, static_cast<uint16_t>(layout::stackTop() + 0x400)) {}
    // The routine changes the text in place, so the result is read back from where the text was
    // put, with the length it had before.
    std::string upperCased(const std::string& text) {
        const uint16_t at = area_.placeText(text.c_str());
        call(layout::toUpperAscii(), {at});
        std::string result(text.size(), '\0');
        area_.read(at, result.data(), static_cast<uint16_t>(text.size()));
        return result;
    }
    Reading readDecimal(const std::string& text) { return read(layout::readDecimal(), text); }
    Reading readHex(const std::string& text) { return read(layout::readHex(), text); }
    // A double word goes over as two words, low word first. The answer must be exactly 0 or 1, so
    // another non-zero value is reported even though it would count as true.
    bool isAttributeNumber(uint32_t n) {
        const uint16_t answer = call(layout::isAttributeNumber(), {low(n), high(n)});
        EXPECT_TRUE(answer == 0 || answer == 1) << answer;
        return answer != 0;
    }
    uint8_t attributeFromNumber(uint32_t n) {
        return byteResult(call(layout::attributeFromNumber(), {low(n), high(n)}));
    }
    // The next token of text, or (text not given) of the text of the previous call; none at the end.
    std::optional<std::string> nextToken(const std::optional<std::string>& text,
                                         const std::string& separators, char& separator) {
        // Offset 0 in place of a text tells the routine to go on where it stopped, so the position
        // is kept on the program's side between calls.
        const uint16_t textAt = text ? area_.placeText(text->c_str()) : 0;
        const uint16_t separatorsAt = area_.placeText(separators.c_str());
        // The caller's old character is placed first and read back after the call, even when no
        // token came. A test can therefore see whether the routine wrote a separator at the end of
        // the text.
        const uint16_t separatorAt = area_.place(&separator, 1);
        const uint16_t token = call(layout::nextToken(), {textAt, separatorsAt, separatorAt});
        area_.read(separatorAt, &separator, 1);
        if (token == 0) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(m_.at(platform::FarPtr{segment_, token})));
    }
    uint8_t charToScan(uint8_t character) { return byteResult(call(layout::charToScan(), {character})); }
    uint8_t scanToChar(uint8_t scanCode) { return byteResult(call(layout::scanToChar(), {scanCode})); }

  private:
    static uint16_t low(uint32_t n) { return static_cast<uint16_t>(n); }
    static uint16_t high(uint32_t n) { return static_cast<uint16_t>(n >> 16); }
    // Checks the upper half of AX before dropping it, so stray bits there are not lost in the
    // cast.
    static uint8_t byteResult(uint16_t ax) {
        EXPECT_EQ(ax >> 8, 0) << "a byte answers with AH clear";
        return static_cast<uint8_t>(ax);
    }
    // Both number readers take a text and the address of a double word, and return the offset of
    // the first character they did not read. The value starts as the stale pattern, so a reader
    // that wrote only the low word, or nothing for an empty text, would show up.
    Reading read(uint16_t routine, const std::string& text) {
        const uint16_t textAt = area_.placeText(text.c_str());
        const uint16_t valueAt = area_.place(&stale, sizeof stale);
        const uint16_t end = call(routine, {textAt, valueAt});
        uint32_t value;
        area_.read(valueAt, &value, sizeof value);
        // Both offsets lie in the same segment, so their difference is the count of characters
        // read.
        return {value, static_cast<size_t>(end - textAt)};
    }
    uint16_t call(uint16_t routine, const std::vector<uint16_t>& words) {
        return callTransientRoutine(m_, segment_, routine, words);
    }
    sim::Machine& m_;
    uint16_t segment_;
    SegmentArea area_;
};

class CommandLineReaders : public RealProgram {
  protected:
    // Runs the body with the readers inside a started program.
    void withReaders(const std::function<void(RealReaders&)>& body) {
        // The readers and their text area are built on the started program's code segment and go
        // away when the body returns, so offsets from one body mean nothing in another.
        inProgram([&](platform::Regs& r) {
            RealReaders real(machine(), r.cs);
            body(real);
        });
    }
};

TEST_F(CommandLineReaders, UpperCasingLeavesShiftJisCharactersAlone) {
    // 82h 61h is one double-byte character whose second byte happens to be a lower-case a.
    const struct {
        // The edge rows pin the lead bytes to 81h-9Fh and E0h-FCh. The z after 80h, A0h, DFh or
        // FDh is a letter of its own and becomes Z; after a lead byte it is the second half of a
        // character and stays. A lead byte at the very end has no second half, and the text must
        // come back unchanged there.
        std::string in, out;
    } cases[] = {
        {"abz{`", "ABZ{`"},
        {"a\x82\x61z", "A\x82\x61Z"},
        {"\xE0\x71q\x9F", "\xE0\x71Q\x9F"},               // a lead byte as the last byte
        {"\xA6q", "\xA6Q"},                               // a single-byte kana is no lead byte
        {"\x80z\x81z\x9Fz\xA0z", "\x80Z\x81z\x9Fz\xA0Z"}, // the lead bytes' edges
        {"\xDFz\xE0z\xFCz\xFDz", "\xDFZ\xE0z\xFCz\xFDZ"},
        {"", ""},
    };
    withReaders([&](RealReaders& readers) {
        for (const auto& c : cases) EXPECT_EQ(readers.upperCased(c.in), c.out);
    });
}

TEST_F(CommandLineReaders, NumberReadersStopAfterTheirDigits) {
    // Decimal reading stops after five digits and hex after four, even if more follow: 123456
    // gives 12345 with length 5, fFfF1 gives 0xFFFF with length 4. The single characters such as /
    // : @ G and ` are the ASCII neighbours of the digit and letter ranges, where a wrong
    // comparison would let one in.
    const struct {
        std::string text;
        bool hex;
        uint32_t value;
        size_t length;
    } cases[] = {
        {"", false, 0, 0},          {"x5", false, 0, 0},         {"/", false, 0, 0},
        {":", false, 0, 0},         {"7", false, 7, 1},          {"12a", false, 12, 2},
        {"00010", false, 10, 5},    {"65536", false, 65536, 5},  // more than a word holds
        {"99999", false, 99999, 5}, {"123456", false, 12345, 5}, // the sixth digit stays unread
        {"", true, 0, 0},           {"/", true, 0, 0},           {":", true, 0, 0},
        {"@", true, 0, 0},          {"G", true, 0, 0},           {"`", true, 0, 0},
        {"g", true, 0, 0},          {"9aF", true, 0x9AF, 3},     {"1g", true, 1, 1},
        {"fFfF1", true, 0xFFFF, 4}, {"00C00", true, 0xC0, 4},
    };
    withReaders([&](RealReaders& readers) {
        for (const auto& c : cases) {
            const Reading r = c.hex ? readers.readHex(c.text) : readers.readDecimal(c.text);
            EXPECT_EQ(r.value, c.value) << (c.hex ? "hex " : "decimal ") << c.text;
            EXPECT_EQ(r.length, c.length) << (c.hex ? "hex " : "decimal ") << c.text;
        }
    });
}

TEST_F(CommandLineReaders, AttributeNumbersAreColoursWithTheReverseBit) {
    // The attribute is (number & 7) * 32 + 1, plus 4 from 0x10 upwards: 0x12 gives 64 + 1 + 4 =
    // 0x45. The conversion answers for refused numbers too, and there it is not bit 4 alone that
    // counts, as 0x20 also gives 0x05. Only 0 to 7 and 0x10 to 0x17 count as attribute numbers.
    const struct {
        uint32_t number;
        bool isAttribute;
        uint8_t attribute;
    } cases[] = {
        {0x00, true, 0x01},     {0x05, true, 0xA1},        {0x07, true, 0xE1},  {0x10, true, 0x05},
        {0x12, true, 0x45},     {0x17, true, 0xE5},        {0x08, false, 0x01}, {0x18, false, 0x05},
        {0x20, false, 0x05},    {0x10000, false, 0x05}, // the high word counts
        {0x10007, false, 0xE5}, {0xFFFFFFFF, false, 0xE5},
    };
    withReaders([&](RealReaders& readers) {
        for (const auto& c : cases) {
            EXPECT_EQ(readers.isAttributeNumber(c.number), c.isAttribute) << std::hex << c.number;
            EXPECT_EQ(readers.attributeFromNumber(c.number), c.attribute) << std::hex << c.number;
        }
    });
}

TEST_F(CommandLineReaders, NextTokenCutsAtSeparatorsAndBlanks) {
    struct Step {
        const char* token;
        char separator;
    };
    // Blanks before a separator are swallowed, so AB is cut by +, while CD, followed by a blank
    // and another word, reports a blank. A tab is reported as a blank too. Two separators with at
    // most blanks between them give an empty token, but a text of blanks alone gives none.
    const struct {
        std::string text, separators;
        std::vector<Step> steps;
    } cases[] = {
        {"  AB +CD EF+ +\tG", "+", {{"AB", '+'}, {"CD", ' '}, {"EF", '+'}, {"", '+'}, {"G", '\0'}}},
        {"A\t+B\t", "+", {{"A", '+'}, {"B", ' '}}},
        {"C:\\DOS;;A:\\ ;B:", ";", {{"C:\\DOS", ';'}, {"", ';'}, {"A:\\", ';'}, {"B:", '\0'}}},
        {"x,y;z", ",;", {{"x", ','}, {"y", ';'}, {"z", '\0'}}},
        {" \t ", "+", {}},
    };
    withReaders([&](RealReaders& readers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            // The x is no separator in any row, so finding it unchanged after a call would mean
            // the routine did not write one.
            char separator = 'x';
            std::optional<std::string> token = readers.nextToken(c.text, c.separators, separator);
            for (const Step& step : c.steps) {
                ASSERT_TRUE(token.has_value());
                EXPECT_EQ(*token, step.token);
                EXPECT_EQ(separator, step.separator);
                // The next token is fetched only after the current token and separator are
                // checked, since the call overwrites both. After the last step the loop leaves the
                // answer that must be none.
                token = readers.nextToken(std::nullopt, c.separators, separator);
            }
            EXPECT_EQ(token, std::nullopt);
            EXPECT_EQ(separator, '\0');
            // Asking once more after the end must neither start the text again nor leave the
            // separator unset.
            separator = 'x';
            EXPECT_EQ(readers.nextToken(std::nullopt, c.separators, separator), std::nullopt)
                << "stays at the end";
            EXPECT_EQ(separator, '\0');
        }
    });
}

TEST_F(CommandLineReaders, KeyTablesAreEachOthersInverse) {
    withReaders([&](RealReaders& readers) {
        int named = 0;
        for (unsigned scan = 0; scan < 0x34; ++scan) {
            const uint8_t c = readers.scanToChar(static_cast<uint8_t>(scan));
            if (c == noKey) continue;
            ++named;
            // Going back to the same scan code also rules out two keys sharing one character.
            EXPECT_EQ(readers.charToScan(c), scan) << "scan " << scan;
        }
        // Of the 52 codes below 0x34, four have no character: 0x00, 0x0E, 0x0F and 0x1C. The count
        // keeps the loop from passing on a table that names too few keys.
        EXPECT_EQ(named, 48);
        for (unsigned c = 0; c < 0x100; ++c) {
            const uint8_t scan = readers.charToScan(static_cast<uint8_t>(c));
            if (scan == noKey) continue;
            // Lower-case letters lead to the same key as capitals, and the key answers with the
            // capital: q gives 0x10, which gives Q. So the tables are inverse only after this
            // folding.
            const unsigned folded = (c >= 'a' && c <= 'z') ? c - 0x20 : c;
            EXPECT_EQ(readers.scanToChar(scan), folded) << "character " << c;
        }
        // the keys without a character, and the characters without a key
        for (uint8_t scan : {0x00, 0x0E, 0x0F, 0x1C, 0x34, 0x52, 0x62, 0xFF})
            EXPECT_EQ(readers.scanToChar(scan), noKey);
        for (uint8_t c :
             {0x3C, 0x3D, 0x3E, 0x3F, 0x2B, 0x20, 0x60, 0x7B, 0x82}) // < = > ? + blank ` { lead byte
            EXPECT_EQ(readers.charToScan(c), noKey);
        // Fixed pairs are needed as well, because two tables shifted in the same way would still
        // be each other's inverse.
        EXPECT_EQ(readers.charToScan('q'), 0x10);
        EXPECT_EQ(readers.charToScan(','), 0x30);
        EXPECT_EQ(readers.charToScan('_'), 0x33);
        EXPECT_EQ(readers.charToScan('\\'), 0x0D);
        EXPECT_EQ(readers.charToScan('0'), 0x0A);
    });
}

} // namespace
