// Shift-JIS <-> text cells <-> UTF-8.
#include <gtest/gtest.h>

#include "sim/dos/sjis.h"

namespace {

using namespace sim::sjis;

TEST(Sjis, CellsOfDoubleByteCharacters) {
    struct Case {
        uint8_t lead, trail;
        uint16_t cell;
    };
    const Case cases[] = {
        {0x93, 0xFA, 0x7C26}, // 日: trail >= 9Fh
        {0x8C, 0x8E, 0x6E17}, // 月: trail 80h-9Eh
        {0x94, 0x4E, 0x2F27}, // 年: trail 40h-7Eh
        {0x81, 0x40, 0x2101}, // the ideographic space, first of the table
        {0xE0, 0x40, 0x213F}, // the first lead byte after the gap
        {0x88, 0x9F, 0x2110}, // 亜
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leftCell(c.lead, c.trail), c.cell) << std::hex << int(c.lead) << " " << int(c.trail);
        const auto back = bytesOfCell(rightCell(c.cell));
        EXPECT_EQ(back[0], c.lead);
        EXPECT_EQ(back[1], c.trail);
    }
}

TEST(Sjis, ProgramOutputToUtf8) {
    EXPECT_EQ(toUtf8("\x93\xFA\x96{ ok\r\n\x1b[31m"), "日本 ok\r\n\x1b[31m");
    EXPECT_EQ(toUtf8("\xB1\xDF"), "ｱﾟ");
    EXPECT_EQ(toUtf8("a\x93"), "a\xEF\xBF\xBD"); // a lead byte cut off at the end
    EXPECT_EQ(toUtf8("\x80"), "\xEF\xBF\xBD");
}

TEST(Sjis, Utf8ToShiftJis) {
    EXPECT_EQ(fromUtf8("常駐 x"), "\x8F\xED\x92\x93 x");
    EXPECT_THROW(fromUtf8("\xF0\x9F\x98\x80"), ConversionError); // an emoji
    EXPECT_THROW(fromUtf8("\xC3"), ConversionError);             // broken UTF-8
}

TEST(Sjis, ScreenRowsWithLineCharactersAndOrphanHalves) {
    const uint16_t frame[] = {0x009C, 0x0095, 0x009D, 0x0096, 0x009E, 0x009F, 0x0098, 0x0099, 0x009A, 0x009B};
    EXPECT_EQ(rowToUtf8(frame, 10), "╭─╮│╰╯┌┐└┘");
    const uint16_t halves[] = {0x7CA6, 0x0041, 0x7C26, 0x7CA6, 0x7C26, 0x0000, 0x0020};
    EXPECT_EQ(rowToUtf8(halves, 7), " A日日"); // a lone right half shows as a blank; trailing blanks go
}

} // namespace
