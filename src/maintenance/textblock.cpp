// Finding a text of the TextBlock, its state byte and making a text readable, in the host build; the real
// program has them in assembly (maintenance/geheim.S).
#include "maintenance/geheim.h"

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
