// The PC-98 text screen as it is shown: 80 columns of 8-dot cells on 640 x 400 dots, 25 rows of 16 lines
// or 20 rows of 20, characters from text VRAM (A000h) in the colours and with the attributes of A200h,
// the GDC's cursor over them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "sim/core/machine.h"
#include "sim/render/font.h"

namespace sim::render {

inline constexpr int screenWidth = 640;
inline constexpr int screenHeight = 400;
inline constexpr int cellWidth = 8;
inline constexpr unsigned maxCells = textColumns * 25;

// Attribute bits of A200h (the low byte of each word).
namespace attr {
inline constexpr uint8_t shown = 0x01; // clear: a secret cell, its character hidden
inline constexpr uint8_t blink = 0x02; // shown steady
inline constexpr uint8_t reverse = 0x04;
inline constexpr uint8_t underline = 0x08;
inline constexpr uint8_t colourShift = 5; // bits 5-7: blue, red, green
} // namespace attr

// What the screen shows at one moment, taken from the machine.
struct Screen {
    uint8_t rows = 25;
    std::array<uint16_t, maxCells> cells{};
    std::array<uint8_t, maxCells> attributes{};
    int cursor = -1; // the cell the cursor is shown on, or -1
    bool displayOn = true;
    bool operator==(const Screen&) const = default;
};
Screen screenOf(const Machine& machine);

// The eight colours of the text screen as 0xRRGGBB, by attribute bits 7-5 (green, red, blue).
uint32_t colourOf(uint8_t attribute);

// 640 x 400 dots, each 0x00RRGGBB, row by row.
struct Frame {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(screenWidth) * screenHeight);
    uint32_t at(int x, int y) const { return pixels[size_t(y) * screenWidth + size_t(x)]; }
};

void render(const Screen& screen, const Font& font, Frame& frame);

// The screen as a PNG file, with the standard fonts. Throws FontError, PngError.
void saveScreenshot(const Machine& machine, const std::filesystem::path& file);

} // namespace sim::render
