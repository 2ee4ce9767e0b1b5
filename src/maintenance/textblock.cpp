// Finding a text of the TextBlock, its state byte, making a text readable, and for the block in the loaded
// program file its markers and its complement, in the host build; the real program has them in assembly
// (maintenance/geheim.S).
#include "maintenance/geheim.h"

using platform::FarPtr;

char* blockText(BlockText id) {
    return blockBytes(textBlock::textOffset(id));
}

uint8_t blockComplemented() {
    return static_cast<uint8_t>(*blockBytes(textBlock::stateOffset));
}

void revealText(char* text) {
    if (blockComplemented() == 0) return;
    for (;;) {
        *text = static_cast<char>(~*text);
        if (*text++ == 0) return;
    }
}

void readBlockText(BlockText id, char* buffer, uint16_t size) {
    uint8_t mask = blockComplemented() == 0 ? 0x00 : 0xFF;
    const char* text = blockText(id);
    uint16_t n = 0;
    for (; n + 1 < size; ++n) {
        char c = static_cast<char>(text[n] ^ mask);
        if (c == 0) break;
        buffer[n] = c;
    }
    buffer[n] = 0;
}

uint16_t findBytes(FarPtr range, uint16_t length, const uint8_t* pattern, uint16_t patternLength) {
    if (patternLength == 0 || patternLength > length) return noPosition;
    for (uint16_t at = 0; at <= length - patternLength; ++at) {
        uint16_t n = 0;
        while (n < patternLength &&
               platform::peekb(platform::offsetBy(range, uint16_t(at + n))) == pattern[n])
            ++n;
        if (n == patternLength) return at;
    }
    return noPosition;
}

void complementBytes(uint16_t segment, uint16_t from, uint16_t to) {
    for (uint16_t i = from; i < to; ++i) {
        const FarPtr at{segment, i};
        platform::pokeb(at, static_cast<uint8_t>(~platform::peekb(at)));
    }
}
