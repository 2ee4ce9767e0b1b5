#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "resident/residentblock.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/transient_call.h"

using namespace programtest;

namespace {

// One argument of printFormatted as a case gives it: a word, a near string (placed in the program's
// segment for the call) or a far string (two words).
struct FormatArg {
    enum Kind : uint8_t { word, nearText, farText };
    Kind kind;
    uint16_t value;
    const char* text;
    platform::FarPtr far;
    FormatArg(unsigned v) : kind(word), value(static_cast<uint16_t>(v)), text(nullptr), far{0, 0} {}
    FormatArg(int v) : kind(word), value(static_cast<uint16_t>(v)), text(nullptr), far{0, 0} {}
    FormatArg(const char* s) : kind(nearText), value(0), text(s), far{0, 0} {}
    FormatArg(platform::FarPtr p) : kind(farText), value(0), text(nullptr), far(p) {}
};

// The most argument words printFormatted's tests pass: eight arguments, each far at most.
constexpr size_t formatArgLimit = 8;

struct FormatCase {
    std::string format;
    std::vector<FormatArg> args;
    std::string expected;
};

class PrintFormatted : public RealProgram {
  protected:
    // Prints to handle 1 inside the started program; returns what reached the handle.
    std::string print(const char* format, std::vector<FormatArg> args, uint16_t* count = nullptr) {
        sim::RunResult result = inProgram([&](platform::Regs& r) {
            uint16_t n = printWith(r.cs, 1, format, args);
            if (count != nullptr) *count = n;
        });
        return result.out;
    }

    // The routine called by the transient routines' convention, the list handed to it as a caller does: the
    // handle, the format, the argument words and zeros up to the most a call may pass. The texts are placed
    // in the program's segment above the heap's first blocks. The registers the convention keeps must come
    // back as they went in, with the direction flag clear.
    static uint16_t printWith(uint16_t segment, uint16_t handle, const char* format,
                              const std::vector<FormatArg>& args) {
        sim::Machine& m = machine();
        SegmentArea area(m, segment, static_cast<uint16_t>(layout::stackTop() + 0x400));
        auto place = [&](const char* text) -> uint16_t { return text == nullptr ? 0 : area.placeText(text); };
        std::vector<uint16_t> words = {handle, place(format)};
        for (const FormatArg& a : args) {
            if (a.kind == FormatArg::word) {
                words.push_back(a.value);
            } else if (a.kind == FormatArg::nearText) {
                words.push_back(place(a.text));
            } else {
                words.push_back(a.far.off);
                words.push_back(a.far.seg);
            }
        }
        words.resize(2 + 2 * formatArgLimit, 0);
        return callTransientRoutine(m, segment, layout::printFormatted(), words);
    }
};

TEST_F(PrintFormatted, WritesEachCaseByteForByte) {
    const std::string kanji = sjis("日本語");
    const std::vector<FormatCase> cases = {
        // messages as the program prints them
        {sjis("\\t%s : 数値を指定してください.\\n"), {"-L"}, sjis("\t-L : 数値を指定してください.\r\n")},
        {"%s", {kanji.c_str()}, kanji},
        // a lead byte's second byte 5Ch is no backslash, nor is it after a "%"
        {"\x95\x5Cn", {}, "\x95\x5Cn"},
        {"%\x95\x5Cn", {}, "\x95\x5Cn"},
        {"a\x95", {}, "a"},
        // escapes
        {"a\\nb\\tc", {}, "a\r\nb\tc"},
        {"a\r\nb", {}, "a\r\nb"},
        {"a\\\\n", {}, "a\\n"},
        {"a\\qb\\", {}, "a\\qb\\"},
        // numbers: width, precision, flags
        {"%2u|%2u", {5, 123}, " 5|123"},
        {"%u %x %X", {65535, 0xBEEF, 0xBEEF}, "65535 beef BEEF"},
        {"%#x %#X %#u", {255, 0, 7}, "0xff 0X0 7"},
        {"%-#6x|", {171}, "0xab  |"},
        {"%05.3u %.3u %5.3u %-5.3u|", {7, 7, 7, 7}, "00007 007   007 007  |"},
        {"%05u %0-5u| %-05u|", {42, 42, 42}, "00042 42   | 42   |"},
        {"%0+5u %0 5u %0#5x", {1, 2, 3}, "    1     2   0x3"},
        {"%*u|%-*u|%.*u", {4, 7, 3, 8, 2, 9}, "   7|8  |09"},
        {"%08.3u", {12}, "00000012"},
        // characters
        {"%c%c%c", {0x41, 0xFA93, 0x12A6}, "A\x93\xFA\xA6"},
        {"%3c|%-3c|%03c", {'A', 'B', 'C'}, "  A|B  |00C"},
        {"%4c", {0xFA93}, "  \x93\xFA"},
        // strings
        {"%5s|%-5s|%.1s|%05s", {"ab", "ab", "ab", "ab"}, "   ab|ab   |a|000ab"},
        {"[%5s]", {static_cast<const char*>(nullptr)}, "[]"},
        // what is not a conversion
        {"%%|%y|%5z", {}, "%|y|5z"},
        {"ab%", {}, "ab"},
        {"ab%-5", {}, "ab-5"},
        {"%d%u", {5, 6}, "6"},
        {"%.s|", {"xy"}, "xy|"},
        {"%hu %Nu %lu %Lx", {1, 2, 3, 4}, "1 2 3 4"},
        // arguments the format asks for and the call leaves out read as 0 and as a null string
        {"%u|%s|%x", {}, "0||0"},
    };
    for (const FormatCase& c : cases) {
        uint16_t count = 0;
        EXPECT_EQ(print(c.format.c_str(), c.args, &count), c.expected) << "format: " << c.format;
        EXPECT_EQ(count, c.expected.size()) << "format: " << c.format;
    }
}

TEST_F(PrintFormatted, FarStringComesFromMachineMemory) {
    sim::RunResult result = inProgram([](platform::Regs& r) {
        platform::FarPtr signature{
            r.cs, static_cast<uint16_t>(layout::blockOffset() + offsetof(ResidentBlock, signature))};
        printWith(r.cs, 1, "<%Fs><%-12.7Fs>", {signature, signature});
        printWith(r.cs, 1, "<%Fs>", {platform::FarPtr{0, 0}});
    });
    EXPECT_EQ(result.out, "<TOKIPOPX002><TOKIPOP     ><>");
}

// Each literal run and each field goes to DOS in a call of its own as soon as it is complete, padding in
// pieces of at most 16 bytes; an empty run or prefix makes no call.
TEST_F(PrintFormatted, WritesEachRunAndFieldInACallOfItsOwn) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        std::vector<uint16_t> writes;
    };
    const std::vector<Case> cases = {
        {"ab%5uc\\n", {7}, {2, 4, 1, 1, 2}},
        {"%40u", {1}, {16, 16, 7, 1}},
        {"%-#6x|", {171}, {2, 2, 2, 1}},
        {"%05.3u", {7}, {4, 1}},
        {"[%-4s]", {"ab"}, {1, 2, 2, 1}},
        {"a\\\\b", {}, {2, 1}},
        {"%%x", {}, {2}},
    };
    for (const Case& c : cases) {
        inProgram([&](platform::Regs& r) {
            DosWriteLog::hook(machine());
            printWith(r.cs, 1, c.format, c.args);
            DosWriteLog::unhook(machine());
        });
        EXPECT_EQ(DosWriteLog::values(), c.writes) << "format: " << c.format;
    }
}

TEST_F(PrintFormatted, NullFormatPrintsNothing) {
    uint16_t count = 1;
    EXPECT_EQ(print(nullptr, {}, &count), "");
    EXPECT_EQ(count, 0);
}

TEST_F(PrintFormatted, LongPaddingAndLongRunsArriveWhole) {
    std::string longText(1500, 'x');
    EXPECT_EQ(print("%s", {longText.c_str()}), longText);
    EXPECT_EQ(print("%40u", {1}), std::string(39, ' ') + "1");
    // a width past FFFFh counts as FFFFh
    EXPECT_EQ(print("%70000u|", {1}), std::string(0xFFFE, ' ') + "1|");
}

TEST_F(PrintFormatted, WritesToTheHandleGiven) {
    sim::RunResult result = inProgram([](platform::Regs& r) {
        printWith(r.cs, 2, "to %s", {"err"});
        printWith(r.cs, 1, "to %s", {"out"});
    });
    EXPECT_EQ(result.out, "to out");
    EXPECT_EQ(result.err, "to err");
}

} // namespace
