// The console draws bytes into text VRAM as the PC-98 console does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/dos/console.h"
#include "sim/dos/sjis.h"

namespace {

using sim::FarPtr;

struct Screen {
    explicit Screen(sim::BootConfig config = {}) : machine(config), console(machine) { console.reset(); }

    void write(const std::string& bytes) {
        console.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    uint16_t cell(int row, int column) {
        return machine.readWord(FarPtr{sim::textSegment, static_cast<uint16_t>(2 * (row * 80 + column))});
    }
    uint8_t attribute(int row, int column) {
        return machine.readByte(FarPtr{sim::attrSegment, static_cast<uint16_t>(2 * (row * 80 + column))});
    }
    std::string row(int r) {
        std::vector<uint16_t> cells;
        for (int c = 0; c < 80; ++c) cells.push_back(cell(r, c));
        return sim::sjis::rowToUtf8(cells.data(), cells.size());
    }
    unsigned cursor() const { return machine.gdc.cursorAddress; }

    sim::Machine machine;
    sim::dos::Console console;
};

TEST(Drawing, ShiftJisCharactersTakeTwoCells) {
    Screen s;
    s.write(sim::sjis::fromUtf8("A日月年B"));
    const std::vector<uint16_t> expected{0x0041, 0x7C26, 0x7CA6, 0x6E17, 0x6E97, 0x2F27, 0x2FA7, 0x0042};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(s.cell(0, int(i)), expected[i]) << "column " << i;
    EXPECT_EQ(s.cursor(), 8u);
    EXPECT_EQ(s.row(0), "A日月年B");
}

TEST(Drawing, HalfWidthKanaAndTheLeadByteSplitAcrossWrites) {
    Screen s;
    s.write("\xB1\x93"); // ｱ, then the lead byte of 日 alone
    s.write("\xFA!");
    EXPECT_EQ(s.cell(0, 0), 0x00B1);
    EXPECT_EQ(s.cell(0, 1), 0x7C26);
    EXPECT_EQ(s.cell(0, 3), 0x0021);
    EXPECT_EQ(s.row(0), "ｱ日!");
}

TEST(Drawing, DoubleWidthCharacterDoesNotStraddleTheRowEnd) {
    Screen s;
    s.write(std::string(79, 'x') + sim::sjis::fromUtf8("日"));
    EXPECT_EQ(s.cell(0, 79), 0x0020);
    EXPECT_EQ(s.cell(1, 0), 0x7C26);
    EXPECT_EQ(s.cell(1, 1), 0x7CA6);
    EXPECT_EQ(s.cursor(), 82u);
}

TEST(Drawing, ControlCharacters) {
    Screen s;
    s.write("abc\bX\tT\r>\n!\x07");
    EXPECT_EQ(s.row(0), ">bX     T");
    EXPECT_EQ(s.row(1), " !");
    EXPECT_EQ(s.cursor(), 80u + 2);
}

TEST(Drawing, LineFeedOnTheLastRowScrollsTheScrollAreaOnly) {
    Screen s; // the function-key line shown, as DOS boots
    ASSERT_EQ(s.machine.readByte(sim::bda::lastRow), 23);
    const std::string keys = s.row(24);
    EXPECT_NE(keys, "");
    s.write("top\r\n");
    for (int i = 0; i < 23; ++i) s.write("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(s.row(0), "line 0");
    EXPECT_EQ(s.row(22), "line 22");
    EXPECT_EQ(s.row(23), "");
    EXPECT_EQ(s.row(24), keys); // the function-key line stays where it is
    EXPECT_EQ(s.cursor(), 23u * 80);
}

TEST(Drawing, FullRowWrapsToTheNextLine) {
    Screen s;
    s.write(std::string(80, 'a') + "b");
    EXPECT_EQ(s.row(1), "b");
}

struct SequenceCase {
    const char* bytes;
    const char* row0;
    const char* row1;
    unsigned cursor;
};

TEST(Drawing, CursorAndEraseSequences) {
    const SequenceCase cases[] = {
        {"abcdef\x1b[3D\x1b[K", "abc", "", 3},
        {"abcdef\x1b[3D\x1b[1K", "    ef", "", 3},
        {"abc\r\ndef\x1b[2J", "", "", 0},
        {"abc\r\ndef\x1b*", "", "", 0},
        {"abc\r\ndef\x1b[1;2H\x1b[J", "a", "", 1},
        {"\x1b[2;5HX", "", "    X", 85},
        {"\x1b[HX\x1b[99;99H", "X", "", 23 * 80 + 79}, // the last row above the function-key line
        {"\x1b[5B\x1b[3C\x1b[2A\x1b[D", "", "", 3 * 80 + 2},
        {"ab\x1b[s\r\ncd\x1b[uX", "abX", "cd", 3},
        {"abc\x1b"
         "Edef",
         "abc", "def", 83},
        {"abc\r\ndef\x1bMX", "abcX", "def", 4},
        {"\x1b[?7zok", "ok", "", 2},    // an unknown sequence is consumed whole
        {"\x1b[1;\x01ok", "ok", "", 2}, // broken off by a control byte: dropped
    };
    for (const auto& c : cases) {
        Screen s;
        s.write(c.bytes);
        EXPECT_EQ(s.row(0), c.row0) << c.bytes;
        EXPECT_EQ(s.row(1), c.row1) << c.bytes;
        EXPECT_EQ(s.cursor(), c.cursor) << c.bytes;
    }
}

TEST(Drawing, ReverseLineFeedOnTheTopRowScrollsDown) {
    Screen s;
    s.write("first\r\nsecond\x1b[H\x1bM"
            "new");
    EXPECT_EQ(s.row(0), "new");
    EXPECT_EQ(s.row(1), "first");
    EXPECT_EQ(s.row(2), "second");
}

TEST(Drawing, ColourSequencesBecomePc98Attributes) {
    struct Case {
        const char* sequence;
        uint8_t attribute;
    };
    const Case cases[] = {
        {"", 0xE1},
        {"\x1b[30m", 0x01},
        {"\x1b[31m", 0x41},
        {"\x1b[32m", 0x81},
        {"\x1b[33m", 0xC1},
        {"\x1b[34m", 0x21},
        {"\x1b[35m", 0x61},
        {"\x1b[36m", 0xA1},
        {"\x1b[37m", 0xE1},
        {"\x1b[41m", 0x45},
        {"\x1b[47m", 0xE5},
        {"\x1b[7m", 0xE5},
        {"\x1b[5m", 0xE3},
        {"\x1b[4m", 0xE9},
        {"\x1b[31;7m", 0x45},
        {"\x1b[7m\x1b[36m", 0xA5},
        {"\x1b[31m\x1b[0m", 0xE1},
        {"\x1b[32m\x1b[m", 0xE1},
    };
    for (const auto& c : cases) {
        Screen s;
        s.write(std::string(c.sequence) + "x");
        EXPECT_EQ(s.attribute(0, 0), c.attribute)
            << "sequence " << std::string(c.sequence).substr(std::string(c.sequence).empty() ? 0 : 1);
    }
}

TEST(Drawing, ResetSetsTheDosWorkBytesForTheScreenItBoots) {
    struct Case {
        uint8_t rows;
        bool fkeyLine;
        uint8_t lastRow, lines25;
    };
    for (const Case c :
         {Case{25, true, 23, 1}, Case{25, false, 24, 1}, Case{20, true, 18, 0}, Case{20, false, 19, 0}}) {
        SCOPED_TRACE(testing::Message() << int(c.rows) << " rows, function-key line " << c.fkeyLine);
        sim::BootConfig config;
        config.rows = c.rows;
        config.fkeyLine = c.fkeyLine;
        Screen s(config);
        EXPECT_EQ(s.machine.readByte(sim::bda::fkeyLineShown), c.fkeyLine ? 1 : 0);
        EXPECT_EQ(s.machine.readByte(sim::bda::lastRow), c.lastRow);
        EXPECT_EQ(s.machine.readByte(sim::bda::lines25), c.lines25);
        EXPECT_EQ(s.machine.readByte(sim::bda::eraseCharacter), 0x20);
        EXPECT_EQ(s.machine.readByte(sim::bda::cursorShownByte), 1);
        EXPECT_EQ(s.row(c.rows - 1).empty(), !c.fkeyLine);
        s.write("\x1b[30;1H");
        EXPECT_EQ(s.cursor(), c.lastRow * 80u);
    }
}

TEST(Drawing, WorkBytesFollowTheCursorAndTheAttribute) {
    struct Case {
        const char* bytes;
        uint8_t row, column, attribute;
    };
    const Case cases[] = {
        {"", 0, 0, 0xE1},
        {"ab\r\ncde", 1, 3, 0xE1},
        {"\x1b[5;9H\x1b[31m", 4, 8, 0x41},
        {"\x1b[7m\x1b[36mx", 0, 1, 0xA5},
        {"\x1b[32m\x1b[m", 0, 0, 0xE1},
        {"\x1b[24;80Hxy", 23, 1, 0xE1}, // past the end of the scroll area: scrolled, on its last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Screen s;
        s.write(c.bytes);
        EXPECT_EQ(s.machine.readByte(sim::bda::cursorRow), c.row);
        EXPECT_EQ(s.machine.readByte(sim::bda::cursorColumn), c.column);
        EXPECT_EQ(s.machine.readByte(sim::bda::displayAttribute), c.attribute);
        EXPECT_EQ(s.machine.readByte(sim::bda::eraseAttribute), c.attribute);
    }
}

// A hook on INT 18h that records the calls it sees and passes them on to the BIOS.
std::vector<uint8_t> crtCalls;
FarPtr crtBios;

void recordCrtCall(platform::Regs& r) {
    crtCalls.push_back(r.ah());
    sim::Machine::current().callVector(crtBios, r);
}

TEST(Drawing, CursorSwitchesGoThroughTheVectorTable) {
    constexpr sim::NativeId hookId = sim::nativeIds::testBase - 1;
    sim::registerNative(hookId, recordCrtCall, "test INT 18h recorder");
    Screen s;
    crtBios = s.machine.vector(0x18);
    s.machine.setVector(0x18, s.machine.romEntry(hookId));
    crtCalls.clear();

    s.write("\x1b[>5h\r");
    EXPECT_EQ(crtCalls, std::vector<uint8_t>{0x12});
    EXPECT_FALSE(s.machine.gdc.cursorShown);
    EXPECT_EQ(s.machine.readByte(sim::bda::cursorShownByte), 0);

    s.write("\x1b[>5l\r");
    EXPECT_EQ(crtCalls, (std::vector<uint8_t>{0x12, 0x11}));
    EXPECT_TRUE(s.machine.gdc.cursorShown);
    EXPECT_EQ(s.machine.readByte(sim::bda::cursorShownByte), 1);
    EXPECT_EQ(s.row(0), ""); // nothing of the sequences is drawn
}

} // namespace
