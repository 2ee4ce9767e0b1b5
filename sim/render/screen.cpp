#include "sim/render/screen.h"

#include <algorithm>

#include "sim/dos/sjis.h"
#include "sim/render/png.h"

namespace sim::render {

namespace {

// The 8 dots of a glyph row that fall into this cell: the whole of a half-width glyph, the left or the
// right half of a double-width one (the right cell holds the same code with bit 7 set).
uint8_t dotsInCell(const Glyph& glyph, uint16_t cell, int row) {
    const uint16_t dots = glyph[row];
    return static_cast<uint8_t>(sjis::isRightHalf(cell) ? dots & 0xFF : dots >> 8);
}

void drawCell(const Screen& screen, const Font& font, unsigned index, Frame& frame) {
    const int cellHeight = screenHeight / screen.rows;
    const uint16_t cell = screen.cells[index];
    const uint8_t attribute = screen.attributes[index];
    const Glyph& glyph = font.glyph(cell);
    const uint32_t colour = colourOf(attribute);
    const bool cursorHere = int(index) == screen.cursor;
    const int left = int(index % textColumns) * cellWidth;
    const int top = int(index / textColumns) * cellHeight;
    for (int y = 0; y < cellHeight; ++y) {
        uint8_t dots = 0;
        if (y < glyphHeight && (attribute & attr::shown)) dots = dotsInCell(glyph, cell, y);
        if (y == glyphHeight - 1 && (attribute & attr::underline)) dots = 0xFF;
        if (attribute & attr::reverse) dots = static_cast<uint8_t>(~dots);
        if (cursorHere) dots = static_cast<uint8_t>(~dots);
        uint32_t* out = &frame.pixels[size_t(top + y) * screenWidth + size_t(left)];
        for (int x = 0; x < cellWidth; ++x) out[x] = (dots & (0x80 >> x)) ? colour : 0;
    }
}

} // namespace

Screen screenOf(const Machine& machine) {
    Screen screen;
    screen.rows = machine.config().rows == 20 ? 20 : 25;
    const unsigned count = textColumns * screen.rows;
    for (unsigned i = 0; i < count; ++i) {
        const auto offset = static_cast<uint16_t>(i * 2);
        screen.cells[i] = machine.readWord(FarPtr{textSegment, offset});
        screen.attributes[i] = machine.readByte(FarPtr{attrSegment, offset});
    }
    if (machine.gdc.cursorShown && machine.gdc.cursorAddress < count)
        screen.cursor = int(machine.gdc.cursorAddress);
    screen.displayOn = machine.gdc.displayOn;
    return screen;
}

uint32_t colourOf(uint8_t attribute) {
    const unsigned bits = attribute >> attr::colourShift; // 1 blue, 2 red, 4 green
    return ((bits & 2) ? 0xFF0000u : 0) | ((bits & 4) ? 0x00FF00u : 0) | ((bits & 1) ? 0x0000FFu : 0);
}

void render(const Screen& screen, const Font& font, Frame& frame) {
    if (!screen.displayOn) {
        std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
        return;
    }
    const unsigned count = textColumns * screen.rows;
    for (unsigned i = 0; i < count; ++i) drawCell(screen, font, i, frame);
}

void saveScreenshot(const Machine& machine, const std::filesystem::path& file) {
    Frame frame;
    render(screenOf(machine), Font::standard(), frame);
    writePng(frame, file);
}

} // namespace sim::render
