// The screen's text (the screen step, the console's view) shows what the screen's picture shows: a cell
// whose glyph has no dots is a blank in the text, never U+FFFD, and one with dots is a character.
#include <gtest/gtest.h>

#include <string>

#include "sim/dos/sjis.h"
#include "sim/render/font.h"

namespace {

using namespace sim::sjis;
using sim::render::Font;

bool drawsNothing(const sim::render::Glyph& glyph) {
    for (uint16_t row : glyph)
        if (row != 0) return false;
    return true;
}

TEST(ScreenText, EverySingleWidthCodeIsBlankExactlyWhereThePictureIs) {
    const Font& font = Font::standard();
    for (unsigned code = 0; code < 0x100; ++code) {
        const std::string text = singleCellText(uint8_t(code));
        EXPECT_EQ(text == " ", drawsNothing(font.glyph(uint16_t(code))))
            << std::hex << code << ": \"" << text << "\"";
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << std::hex << code;
    }
}

TEST(ScreenText, CodesThatAreNoShiftJisCharacter) {
    struct Case {
        uint8_t code;
        const char* shown;
    };
    const Case cases[] = {
        {0xFE, " "}, {0x80, " "}, {0xA0, " "}, {0xFD, " "}, {0xFF, " "}, {0xE0, " "},
        {0x7F, " "}, {0x00, " "}, {0xA1, "｡"}, {0xDF, "ﾟ"}, {0x95, "─"}, {0x97, " "},
        {0x9C, "╭"}, {0x01, "◆"}, {0x0F, "┼"}, {0x1F, "·"}, {0x41, "A"},
    };
    for (const Case& c : cases) EXPECT_EQ(singleCellText(c.code), c.shown) << std::hex << int(c.code);
    EXPECT_EQ(doubleCellText(leftCell(0x93, 0xFA)), "日");
    EXPECT_EQ(doubleCellText(0x7F30), "  "); // a JIS row beyond the character set: nothing drawn
}

// The function-key line as DOS draws it: each label behind the marker FEh, which the picture shows blank.
TEST(ScreenText, FunctionKeyLabelsStandBehindBlanks) {
    uint16_t row[80] = {};
    row[1] = 0x20;
    const char* label = " C1  ";
    row[4] = 0x00FE;
    for (int i = 0; i < 5; ++i) row[5 + i] = uint8_t(label[i]);
    row[10] = 'x';
    EXPECT_EQ(rowToUtf8(row, 80), "      C1  x");
}

} // namespace
