// Character classes shared by the program's texts, arguments and paths.
#pragma once

#include <cstdint>

// The first byte of a Shift-JIS double-byte character; the byte after it belongs to the same character.
inline constexpr bool isLeadByte(uint8_t c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// A blank between words: a space or a tab.
inline constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// A decimal digit.
inline constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A hexadecimal digit, in either case.
inline constexpr bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
