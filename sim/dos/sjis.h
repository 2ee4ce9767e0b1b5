// Shift-JIS as the PC-98 text screen holds it, and as the host shows it.
//
// A double-width character takes two cells: the left cell's low byte is the first JIS byte minus 20h and its
// high byte the second JIS byte; the right cell is the same word with bit 7 of the low byte set. Single-width
// characters (ASCII, half-width katakana, the PC-98 line characters) have their code in the low byte and 0 in
// the high byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim::sjis {

// A byte that starts a two-byte Shift-JIS character: 81h-9Fh, E0h-FCh.
inline bool isLeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// A half-width katakana byte, one cell wide: A1h-DFh.
inline bool isHalfWidthKana(uint8_t b) {
    return b >= 0xA1 && b <= 0xDF;
}

// The left-half cell of a Shift-JIS character; its right half is leftCell | 80h.
uint16_t leftCell(uint8_t lead, uint8_t trail);
inline uint16_t rightCell(uint16_t left) {
    return static_cast<uint16_t>(left | 0x80);
}
inline bool isDoubleWidth(uint16_t cell) {
    return (cell >> 8) != 0;
}
inline bool isRightHalf(uint16_t cell) {
    return isDoubleWidth(cell) && (cell & 0x80) != 0;
}
// The Shift-JIS bytes of a double-width cell (either half).
std::array<uint8_t, 2> bytesOfCell(uint16_t cell);

// A character that has no form in the wanted encoding.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Shift-JIS bytes as UTF-8. Control bytes and ASCII stay as they are, half-width katakana become
// U+FF61-U+FF9F; a byte or pair that is no character becomes U+FFFD, so nothing is silently dropped.
std::string toUtf8(std::string_view sjis);
// UTF-8 text as Shift-JIS; throws ConversionError for a character Shift-JIS cannot hold or bad UTF-8.
std::string fromUtf8(std::string_view utf8);
// What a single-width cell shows, as UTF-8: ASCII, half-width katakana, the PC-98 line characters and the
// graphic characters the half-width font draws at 01h-1Fh; a blank for a code that draws nothing (00h, 7Fh,
// 80h-94h, 97h, A0h, E0h-FFh, the marker FEh of the function-key line among them). Never U+FFFD: the text
// shows what the screen's picture shows.
std::string singleCellText(uint8_t code);
// The character of a double-width cell given by its left half, or two blanks where it has no Unicode form.
std::string doubleCellText(uint16_t left);
// A row of text cells as UTF-8, the way the screen shows it, trailing blanks removed.
std::string rowToUtf8(const uint16_t* cells, size_t count);

} // namespace sim::sjis
