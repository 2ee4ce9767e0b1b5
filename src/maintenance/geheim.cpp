#include "maintenance/geheim.h"

#include "platform/platform.h"
#include "runtime/image.h"
#include "runtime/process.h"

namespace {

platform::FarPtr blockAt(uint16_t offset) {
    return platform::FarPtr{dataSegment, static_cast<uint16_t>(image::textBlockOffset + offset)};
}

} // namespace

char* blockText(BlockText id) {
    return static_cast<char*>(platform::farAddress(blockAt(textBlock::textOffset(id))));
}

uint8_t blockComplemented() {
    return platform::peekb(blockAt(textBlock::stateOffset));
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

// The maintenance commands are not built yet: no keyword is recognised and -P adds no messages.
int16_t dispatchMaintenance() {
    return 0;
}
void maintenanceMessages(const char*) {}
