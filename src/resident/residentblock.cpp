#include "resident/residentblock.h"

#include <cstring>

#include "resident/residentblock_texts.h"

namespace {

// Copies a table text into its field; the field is exactly as long as the text (no terminator).
template <size_t fieldSize, size_t textSize>
void putTable(char (&field)[fieldSize], const char (&text)[textSize]) {
    static_assert(fieldSize == textSize - 1, "a name table fills its field exactly");
    std::memcpy(field, text, fieldSize);
}

// Copies an identification text with its terminator; the rest of the field stays zero.
template <size_t fieldSize, size_t textSize>
void putString(char (&field)[fieldSize], const char (&text)[textSize]) {
    static_assert(textSize <= fieldSize, "the text and its terminator fit the field");
    std::memcpy(field, text, textSize);
}

void setHook(HookEntry& entry, uint8_t number, uint16_t handler) {
    entry.number = number;
    entry.handler = handler;
}

} // namespace

void initResidentBlock(ResidentBlock& block) {
    std::memset(&block, 0, sizeof block);

    putTable(block.monthNames, residentblockTexts::monthNames);
    putTable(block.weekdayNames, residentblockTexts::weekdayNames);
    putTable(block.kanjiWeekdays, residentblockTexts::kanjiWeekdays);
    putTable(block.kanjiAmpm, residentblockTexts::kanjiAmpm);

    setHook(block.stopKeyHook, 0x06, layout::stopKeyHandler());

    HookTable& hooks = block.hooks;
    setHook(hooks.group1[hookKeyboard], 0x09, layout::keyboardHandler());
    setHook(hooks.group1[hookVsync], 0x0A, layout::vsyncHandler());
    hooks.separator = hookTableMark;
    setHook(hooks.group2[hookCrtBios], 0x18, layout::crtBiosHandler());
    setHook(hooks.group2[hookTimerBios], 0x1C, layout::timerBiosHandler());
    setHook(hooks.group2[hookIdle], 0x28, layout::idleHandler());
    setHook(hooks.group2[hookMultiplex], 0x2F, layout::multiplexHandler());
    hooks.end = hookTableMark;

    block.cursorShown = 0xFF;
    block.displayOn = 0xFF;

    putString(block.signature, residentblockTexts::signature);
    putString(block.versionText, residentblockTexts::versionText);
    // The segments of the far hook are the resident segment, known only at installation.
    block.fkeyHook.off = layout::fkeyReturn();
    block.holidayHook = layout::holidayReturn();
}
