// The text screen as the PC-98 shows it: glyphs of the Shinonome fonts placed in their cells, the line
// characters joined, colours and attribute bits, the cursor, 20-row mode; PNG files; a missing font.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "sim/render/png.h"
#include "sim/render/screen.h"

namespace {

using namespace sim::render;

constexpr uint32_t white = 0xFFFFFF, cyan = 0x00FFFF, red = 0xFF0000;

const Font& font() {
    return Font::standard();
}

// One row of dots a line: '#' a dot in the colour, '.' black, '?' anything else.
std::string picture(const Frame& frame, int x, int y, int width, int height, uint32_t colour) {
    std::string text;
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            const uint32_t p = frame.at(column, row);
            text += p == colour ? '#' : p == 0 ? '.' : '?';
        }
        text += '\n';
    }
    return text;
}

// A screen of blank cells in white, without a cursor, with some cells set.
struct Cells {
    Screen screen;
    Cells() {
        screen.cells.fill(0x20);
        screen.attributes.fill(0xE1);
    }
    Cells& put(unsigned row, unsigned column, uint16_t cell, uint8_t attribute = 0xE1) {
        screen.cells[row * 80 + column] = cell;
        screen.attributes[row * 80 + column] = attribute;
        return *this;
    }
    Frame frame() const {
        Frame f;
        render(screen, font(), f);
        return f;
    }
};

const std::string letterA = "........\n"
                            "...#....\n"
                            "...#....\n"
                            "..#.#...\n"
                            "..#.#...\n"
                            "..#.#...\n"
                            ".#...#..\n"
                            ".#...#..\n"
                            ".#...#..\n"
                            ".#####..\n"
                            "#.....#.\n"
                            "#.....#.\n"
                            "#.....#.\n"
                            "#.....#.\n"
                            "........\n"
                            "........\n";

std::string blankCell() {
    std::string blank;
    for (int i = 0; i < 16; ++i) blank += "........\n";
    return blank;
}

std::string inverted(std::string p) {
    for (char& c : p) c = c == '#' ? '.' : c == '.' ? '#' : c;
    return p;
}

TEST(Render, HalfWidthLetterInItsCellAndColour) {
    const Frame f = Cells().put(2, 5, 'A').put(3, 6, 'A', 0x41).frame(); // white; red (attribute bit 6)
    EXPECT_EQ(picture(f, 5 * 8, 2 * 16, 8, 16, white), letterA);
    EXPECT_EQ(picture(f, 6 * 8, 3 * 16, 8, 16, red), letterA);
    EXPECT_EQ(picture(f, 4 * 8, 2 * 16, 8, 16, white), blankCell());
}

TEST(Render, KanjiTakesBothCellsOfItsPair) {
    // 亜 (JIS 3021) as the console stores it: 2110h in the left cell, 2190h in the right one.
    const Frame f = Cells().put(0, 10, 0x2110).put(0, 11, 0x2190).frame();
    EXPECT_EQ(picture(f, 80, 0, 16, 16, white), "................\n"
                                                "..##############\n"
                                                "......#...#.....\n"
                                                "......#...#.....\n"
                                                "......#...#.....\n"
                                                "...###########..\n"
                                                "...#..#...#..#..\n"
                                                "...#..#...#..#..\n"
                                                "...#..#...#..#..\n"
                                                "...#..#...#..#..\n"
                                                "...###########..\n"
                                                "......#...#.....\n"
                                                "......#...#.....\n"
                                                "......#...#.....\n"
                                                ".###############\n"
                                                "................\n");
}

TEST(Render, FrameCharactersJoinAcrossCells) {
    // ┌─┐ over │ │ over └─┘, square (98h-9Bh) and round (9Ch-9Fh) corners, in cyan.
    struct Case {
        uint16_t topLeft, topRight, bottomLeft, bottomRight;
        const char* picture;
    };
    const Case cases[] = {
        {0x98, 0x99, 0x9A, 0x9B,
         "........................\n"
         "...#################....\n"
         "...#...............#....\n"},
        {0x9C, 0x9D, 0x9E, 0x9F,
         "........................\n"
         "....###############.....\n"
         "...#...............#....\n"},
    };
    for (const Case& c : cases) {
        Cells cells;
        cells.put(0, 0, c.topLeft, 0xA1).put(0, 1, 0x95, 0xA1).put(0, 2, c.topRight, 0xA1);
        cells.put(1, 0, 0x96, 0xA1).put(1, 2, 0x96, 0xA1);
        cells.put(2, 0, c.bottomLeft, 0xA1).put(2, 1, 0x95, 0xA1).put(2, 2, c.bottomRight, 0xA1);
        const Frame f = cells.frame();
        // The top stroke's row and the rows around it; the vertical strokes run on through every row of the
        // middle cell row and end where the bottom stroke is.
        EXPECT_EQ(picture(f, 0, 6, 24, 3, cyan), c.picture) << std::hex << c.topLeft;
        EXPECT_EQ(picture(f, 0, 16, 24, 16, cyan),
                  [] {
                      std::string middle;
                      for (int i = 0; i < 16; ++i) middle += "...#...............#....\n";
                      return middle;
                  }())
            << std::hex << c.topLeft;
        std::string flipped; // the bottom row mirrors the top one
        for (size_t line = 0; line < 3; ++line) flipped.insert(0, std::string(c.picture + line * 25, 25));
        EXPECT_EQ(picture(f, 0, 32 + 6, 24, 3, cyan), flipped) << std::hex << c.topLeft;
    }
}

TEST(Render, AttributeBits) {
    std::string underlined = letterA;
    underlined.replace(15 * 9, 8, "########");
    const std::string blank = blankCell();
    struct Case {
        uint8_t attribute;
        uint32_t colour;
        std::string picture;
    };
    const Case cases[] = {
        {0xE5, white, inverted(letterA)}, // reverse
        {0xE3, white, letterA},           // blink, shown steady
        {0xE9, white, underlined},        // underline
        {0xE0, white, blank},             // secret
        {0xE4, white, inverted(blank)},   // secret and reverse: a block of the colour
        {0x21, 0x0000FF, letterA},        // blue
        {0x61, 0xFF00FF, letterA},        // magenta
        {0x81, 0x00FF00, letterA},        // green
        {0xC1, 0xFFFF00, letterA},        // yellow
        {0x01, white, blank},             // black: the letter cannot be seen
    };
    for (const Case& c : cases) {
        const Frame f = Cells().put(1, 1, 'A', c.attribute).frame();
        EXPECT_EQ(picture(f, 8, 16, 8, 16, c.colour), c.picture) << std::hex << int(c.attribute);
    }
}

TEST(Render, CursorTwentyRowsAndDisplayOff) {
    Cells cells;
    cells.put(0, 3, 'A');
    cells.screen.cursor = 3;
    EXPECT_EQ(picture(cells.frame(), 24, 0, 8, 16, white), inverted(letterA));

    Cells twenty;
    twenty.screen.rows = 20;
    twenty.put(1, 0, 'A');
    const Frame f = twenty.frame();
    EXPECT_EQ(picture(f, 0, 20, 8, 16, white), letterA); // the second row starts 20 lines down
    EXPECT_EQ(picture(f, 0, 36, 8, 4, white), "........\n........\n........\n........\n");

    cells.screen.displayOn = false;
    const Frame dark = cells.frame();
    EXPECT_EQ(std::count(dark.pixels.begin(), dark.pixels.end(), 0u), long(dark.pixels.size()));
}

TEST(Png, WrittenFrameReadsBackAndErrorsNameTheFile) {
    const Frame f = Cells().put(0, 0, 'A', 0x41).put(24, 79, 0x2110, 0xA5).frame();
    const std::string file = testing::TempDir() + "render-" + std::to_string(getpid()) + ".png";
    writePng(f, file);
    EXPECT_EQ(readPng(file).pixels, f.pixels);
    std::remove(file.c_str());
    try {
        writePng(f, "/nonexistent-folder/screen.png");
        FAIL() << "written into a folder that does not exist";
    } catch (const PngError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/screen.png"), std::string::npos);
    }
}

TEST(Font, MissingFontFileIsNamedWithItsPackage) {
    try {
        Font empty(testing::TempDir() + "no-fonts-here");
        FAIL() << "fonts loaded from an empty folder";
    } catch (const FontError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("shnm8x16r.pcf.gz"), std::string::npos) << message;
        EXPECT_NE(message.find("xfonts-shinonome"), std::string::npos) << message;
    }
}

} // namespace
