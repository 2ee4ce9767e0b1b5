// The texts stored complemented in the program file, made readable one by one.
//
// The TextBlock lies in the program image (at image::textBlockOffset): the opening marker and its NUL, the
// state byte blockComplemented, the texts with their NULs in the order of BlockText, and a closing field of
// seven bytes that starts with the closing marker. Stored complemented, every byte of it from the opening
// marker to the end of the closing field is the complement of its plain value; the state byte's plain value
// is 00h, so it reads FFh while the block is complemented and 00h when it is stored plain.
#pragma once

#include <cstdint>

#include "maintenance/geheim_texts.h"

// The texts of the block that other modules print.
enum BlockText : uint8_t {
    letterZMessageText,   // the message of option letter Z (format, "%s" = the option prefix)
    hiddenTextText,       // the text of -H
    holidaySizeLimitText, // second line of the holiday table's size-limit message
    programFileNameText,  // the name the program file must have
    fileUnreadableText,   // the program's own file cannot be read for its check
    fileAlteredText,      // the program file is not as built
    fileRenamedText,      // the program runs under another file name
    blockAlteredText,     // the text block is not as built
    blockTextCount
};

namespace textBlock {
// The plain texts, in block order.
inline constexpr const char* plainTexts[blockTextCount] = {
    geheimTexts::letterZMessage,  geheimTexts::hiddenText,     geheimTexts::holidaySizeLimit,
    geheimTexts::programFileName, geheimTexts::fileUnreadable, geheimTexts::fileAltered,
    geheimTexts::fileRenamed,     geheimTexts::blockAltered,
};

constexpr uint16_t textLength(const char* text) {
    uint16_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

inline constexpr uint16_t stateOffset = sizeof geheimTexts::openingMarker;
inline constexpr uint16_t firstTextOffset = stateOffset + 1;
// Offset of a text from the block's start; textOffset(blockTextCount) is the closing field.
constexpr uint16_t textOffset(uint8_t id) {
    uint16_t at = firstTextOffset;
    for (uint8_t i = 0; i < id; ++i) at = static_cast<uint16_t>(at + textLength(plainTexts[i]) + 1);
    return at;
}
inline constexpr uint16_t closingFieldOffset = textOffset(blockTextCount);
inline constexpr uint16_t closingFieldSize = 7;
static_assert(sizeof geheimTexts::closingMarker <= closingFieldSize);
inline constexpr uint16_t size = closingFieldOffset + closingFieldSize;
} // namespace textBlock

// The text as it lies in the loaded program image (still complemented until revealText).
char* blockText(BlockText id);
// The state byte: FFh while the block is stored complemented, 00h when it is stored plain.
uint8_t blockComplemented();
// Makes one text of the block readable in place; does nothing when the block is stored plain.
void revealText(char* text);
// Copies the plain form of a text into a buffer of the given size, truncated and NUL-terminated, leaving the
// block as it is (for comparisons that must not use up the one reveal a text gets).
void readBlockText(BlockText id, char* buffer, uint16_t size);

// The maintenance commands reached by a keyword as first argument: 0 = no keyword, 1 done, -1 failed.
int16_t dispatchMaintenance();
// The message sequence of -P at the end of a run.
void maintenanceMessages(const char* maintenanceArg);
