// Screenshots of the machine's screen: a pop-up over the prompt as pc98sim and the console write it, checked
// cell by cell against the attributes the machine holds; a screenshot that cannot be written.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "pc98sim/run.h"
#include "sim/render/png.h"

namespace {

using pc98simtest::pc98sim;
using pc98simtest::TempFolder;
using namespace sim::render;

constexpr int rows = 25, columns = 80, cellHeight = 16;

// The attributes as the attrs step prints them: a row a line, 80 hex pairs.
std::vector<uint8_t> parseAttributes(const std::string& text) {
    std::vector<uint8_t> attributes;
    std::istringstream in(text);
    for (std::string pair; in >> pair;) attributes.push_back(uint8_t(std::stoul(pair, nullptr, 16)));
    return attributes;
}

// The distinct colours of the dots of a cell, black left out.
std::set<uint32_t> coloursOfCell(const Frame& f, int row, int column) {
    std::set<uint32_t> colours;
    for (int y = 0; y < cellHeight; ++y)
        for (int x = 0; x < 8; ++x)
            if (uint32_t p = f.at(column * 8 + x, row * cellHeight + y); p != 0) colours.insert(p);
    return colours;
}

bool sameCell(const Frame& a, const Frame& b, int row, int column) {
    for (int y = 0; y < cellHeight; ++y)
        for (int x = 0; x < 8; ++x)
            if (a.at(column * 8 + x, row * cellHeight + y) != b.at(column * 8 + x, row * cellHeight + y))
                return false;
    return true;
}

std::string cellPicture(const Frame& f, int row, int column) {
    std::string text;
    for (int y = 0; y < cellHeight; ++y) {
        for (int x = 0; x < 8; ++x) text += f.at(column * 8 + x, row * cellHeight + y) != 0 ? '#' : '.';
        text += '\n';
    }
    return text;
}

TEST(Screenshot, PopupOverThePromptInItsCellsColours) {
    TempFolder folder;
    const auto before = folder.path / "before.png", during = folder.path / "during.png",
               after = folder.path / "after.png";
    const auto r =
        pc98sim({"--no-repeat", "time 2026-12-20T12:34:56", "exec TOKIPOP", "png " + before.string(),
                 "press CTRL+GRPH+Q", "wait 500ms", "attrs", "png " + during.string(), "release CTRL+GRPH+Q",
                 "wait 500ms", "png " + after.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string attrsText = r.out.substr(r.out.size() - rows * (columns * 3));
    const std::vector<uint8_t> attributes = parseAttributes(attrsText);
    ASSERT_EQ(attributes.size(), size_t(rows * columns));
    const Frame shot = readPng(during), plain = readPng(before);

    // Every dot that is lit has its cell's colour, and the cells that changed to show something are the
    // window: a rectangle
    // with its round corner at the top left, a cyan frame, the date and time in white, Sunday in red.
    int top = rows, left = columns, bottom = -1, right = -1;
    std::set<uint32_t> inWindow;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::set<uint32_t> colours = coloursOfCell(shot, row, column);
            const uint32_t expected = colourOf(attributes[size_t(row * columns + column)]);
            for (uint32_t c : colours) EXPECT_EQ(c, expected) << "row " << row << " column " << column;
            if (sameCell(shot, plain, row, column) || colours.empty()) continue; // the cursor went away
            top = std::min(top, row), bottom = std::max(bottom, row);
            left = std::min(left, column), right = std::max(right, column);
            inWindow.insert(colours.begin(), colours.end());
        }
    }
    ASSERT_GE(bottom - top, 2) << "no window in the screenshot";
    ASSERT_GE(right - left, 10);
    EXPECT_EQ(cellPicture(shot, top, left), "........\n........\n........\n........\n........\n........\n"
                                            "........\n....####\n...#....\n...#....\n...#....\n...#....\n"
                                            "...#....\n...#....\n...#....\n...#....\n");
    EXPECT_EQ(coloursOfCell(shot, top, left + 1), std::set<uint32_t>{0x00FFFF});
    EXPECT_EQ(coloursOfCell(shot, bottom, right), std::set<uint32_t>{0x00FFFF});
    EXPECT_EQ(inWindow, (std::set<uint32_t>{0x00FFFF, 0xFFFFFF, 0xFF0000}));

    EXPECT_EQ(readPng(after).pixels, plain.pixels) << "the screen is not restored";
}

TEST(Screenshot, FileThatCannotBeWritten) {
    const auto r = pc98sim({"exec VER", "png /nonexistent-folder/shot.png", "exec VER"});
    EXPECT_EQ(r.exitCode, 73);
    EXPECT_NE(r.err.find("cannot write /nonexistent-folder/shot.png"), std::string::npos) << r.err;

    TempFolder folder;
    const auto shot = folder.path / "console.png";
    const auto c = pc98simtest::runProgram(
        "console", {}, ":png /nonexistent-folder/shot.png\n:png " + shot.string() + "\nVER\n");
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_NE(c.out.find("cannot write /nonexistent-folder/shot.png"), std::string::npos);
    EXPECT_EQ(readPng(shot).pixels.size(), size_t(640 * 400)); // the console went on
}

} // namespace
