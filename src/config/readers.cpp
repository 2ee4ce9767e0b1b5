// The command line's small readers: upper-casing, the number readers, attribute numbers, tokens and the
// key tables. The host build's; the real program has them in assembly (config/getopt.S, called through
// platform/real/getoptcall.cpp), and the two read alike.
#include <cstring>

#include "config/default.h"
#include "config/getopt.h"
#include "runtime/chars.h"

namespace {

// Scan codes of the characters 2Ch-5Fh; FFh where the character names no key.
constexpr uint8_t charToScanTable[52] = {
    0x30, 0x0B, 0x31, 0x32,                                                 // , - . /
    0x0A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,             // 0-9
    0x27, 0x26, 0xFF, 0xFF, 0xFF, 0xFF, 0x1A,                               // : ; < = > ? @
    0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17, 0x23, 0x24, 0x25, // A-L
    0x2F, 0x2E, 0x18, 0x19, 0x10, 0x13, 0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, // M-X
    0x15, 0x29, 0x1B, 0x0D, 0x28, 0x0C, 0x33,                               // Y Z [ \ ] ^ _
};
constexpr uint8_t firstKeyChar = 0x2C;

// Characters of the scan codes 00h-33h; FFh for ESC, BS, TAB and RETURN.
constexpr uint8_t scanToCharTable[52] = {
    0xFF, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '^',  '\\', 0xFF, 0xFF, // 00h-0Fh
    'Q',  'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '@', '[', 0xFF, 'A',  'S',  'D',  // 10h-1Fh
    'F',  'G', 'H', 'J', 'K', 'L', ';', ':', ']', 'Z', 'X', 'C', 'V',  'B',  'N',  'M',  // 20h-2Fh
    ',',  '.', '/', '_',                                                                 // 30h-33h
};

} // namespace

void toUpperAscii(char* text) {
    for (uint8_t* p = reinterpret_cast<uint8_t*>(text); *p != 0; ++p) {
        if (isLeadByte(*p)) {
            if (*++p == 0) return;
        } else if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<uint8_t>(*p - 'a' + 'A');
        }
    }
}

const char* readDecimal(const char* text, uint32_t& value) {
    value = 0;
    for (uint8_t digits = 0; digits < 5 && isDigit(*text); ++digits, ++text)
        value = value * 10 + (*text - '0');
    return text;
}

const char* readHex(const char* text, uint32_t& value) {
    value = 0;
    for (uint8_t digits = 0; digits < 4 && isHexDigit(*text); ++digits, ++text) {
        const char c = *text;
        const uint8_t digit = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * 16 + digit;
    }
    return text;
}

bool isAttributeNumber(uint32_t n) {
    return (n & ~uint32_t{0x17}) == 0;
}

uint8_t attributeFromNumber(uint32_t n) {
    return textAttribute(static_cast<uint8_t>(n & 7), n >= 0x10);
}

char* nextToken(char* text, const char* separators, char& separator) {
    static char* position;
    if (text != nullptr) position = text;
    separator = '\0';
    if (position == nullptr) return nullptr;
    while (isBlank(*position)) ++position;
    if (*position == '\0') return nullptr;
    char* token = position;
    while (*position != '\0' && !isBlank(*position) && std::strchr(separators, *position) == nullptr)
        ++position;
    if (*position == '\0') return token;
    const char end = *position;
    *position++ = '\0';
    if (!isBlank(end)) {
        separator = end;
        return token;
    }
    while (isBlank(*position)) ++position;
    separator = ' ';
    if (*position != '\0' && std::strchr(separators, *position) != nullptr) separator = *position++;
    return token;
}

uint8_t charToScan(uint8_t character) {
    if (character >= 'a' && character <= 'z') character = static_cast<uint8_t>(character - 'a' + 'A');
    if (character < firstKeyChar || character >= firstKeyChar + sizeof charToScanTable) return noKey;
    return charToScanTable[character - firstKeyChar];
}

uint8_t scanToChar(uint8_t scanCode) {
    return scanCode < sizeof scanToCharTable ? scanToCharTable[scanCode] : noKey;
}
