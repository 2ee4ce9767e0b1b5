#include <gtest/gtest.h>

#include <cstddef>

#include "resident/residentblock.h"
#include "runtime/printf.h"
#include "runtime/process.h"
#include "runtime/program_fixture.h"
#include "runtime/startup.h"

using namespace programtest;

namespace {

struct FormatCase {
    std::string format;
    std::vector<FormatArg> args;
    std::string expected;
};

class PrintFormatted : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        drive_ = new Drive();
        system_ = boot(*drive_).release();
    }
    static void TearDownTestSuite() {
        delete system_;
        delete drive_;
    }
    // Prints through the formatter to handle 1 inside the started program; returns what reached the handle.
    static std::string print(const char* format, std::vector<FormatArg> args, uint16_t* count = nullptr) {
        sim::RunResult result = runBody(*system_, [&](platform::Regs&) {
            startUp();
            uint16_t n = printFormattedArgs(1, format, args.data(), static_cast<uint8_t>(args.size()));
            if (count != nullptr) *count = n;
        });
        return result.out;
    }
    static Drive* drive_;
    static sim::System* system_;
};
Drive* PrintFormatted::drive_ = nullptr;
sim::System* PrintFormatted::system_ = nullptr;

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
    };
    for (const FormatCase& c : cases) {
        uint16_t count = 0;
        EXPECT_EQ(print(c.format.c_str(), c.args, &count), c.expected) << "format: " << c.format;
        EXPECT_EQ(count, c.expected.size()) << "format: " << c.format;
    }
}

TEST_F(PrintFormatted, FarStringComesFromMachineMemory) {
    sim::RunResult result = runBody(*system_, [](platform::Regs&) {
        startUp();
        platform::FarPtr signature{
            residentSegment,
            static_cast<uint16_t>(layout::blockOffset() + offsetof(ResidentBlock, signature))};
        printFormatted(1, "<%Fs><%-12.7Fs>", signature, signature);
        printFormatted(1, "<%Fs>", platform::FarPtr{0, 0});
    });
    EXPECT_EQ(result.out, "<TOKIPOPX002><TOKIPOP     ><>");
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
}

TEST_F(PrintFormatted, WritesToTheHandleGiven) {
    sim::RunResult result = runBody(*system_, [](platform::Regs&) {
        startUp();
        printFormatted(2, "to %s", "err");
        printFormatted(1, "to %s", "out");
    });
    EXPECT_EQ(result.out, "to out");
    EXPECT_EQ(result.err, "to err");
}

} // namespace
