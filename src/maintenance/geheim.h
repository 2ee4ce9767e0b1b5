// The texts stored complemented in the program file, made readable one by one.
//
// The TextBlock lies in the program image (at image::textBlockOffset()): the opening marker and its NUL, the
// state byte blockComplemented, the texts with their NULs in the order of BlockText, and a closing field of
// seven bytes that starts with the closing marker. Stored complemented, every byte of it from the opening
// marker to the end of the closing field is the complement of its plain value; the state byte's plain value
// is 00h, so it reads FFh while the block is complemented and 00h when it is stored plain.
#pragma once

#include <cstdint>

#include "maintenance/geheim_texts.h"
#include "platform/platform.h"

// The texts of the block, in block order: first those that other modules print, then the maintenance
// commands' own.
enum BlockText : uint8_t {
    letterZMessageText,   // the message of option letter Z (format, "%s" = the option prefix)
    hiddenTextText,       // the text of -H
    holidaySizeLimitText, // second line of the holiday table's size-limit message
    programFileNameText,  // the name the program file must have
    fileUnreadableText,   // the program's own file cannot be read for its check
    fileAlteredText,      // the program file is not as built
    fileRenamedText,      // the program runs under another file name
    blockAlteredText,     // the text block is not as built
    keywordComplementText,
    keywordPlainText,
    keywordRevisionsText,
    keywordDumpText,
    ownFileUnreadableText, // "%c" = the drive letter
    markerMissingText,     // "%s" = the marker
    ownFileUnwritableText, // "%s" = the path
    alreadyStoredText,     // "%s" = the state word
    nowStoredText,         // "%s" = the state word
    complementedWordText,
    plainWordText,
    dumpTitleText,
    dumpPathText,
    dumpFileTimeText,
    dumpFileNameText,
    dumpVersionText,
    dumpBlockStateText,
    blockStoredComplementedText,
    blockStoredPlainText,
    dumpCopyHeadingText,
    dumpSignatureText,       // "%Fs"
    dumpCopyVersionWordText, // "%.*Fs"
    dumpCopyVersionText,     // "%Fs"
    dumpCopyIdText,
    dumpCopySegmentText,
    dumpCopySizeText,
    dumpHookedText,
    dumpTakenOverText,
    dumpNumberText,
    dumpWordText,
    lineEndText,
    promptFirstText, // "%s%s" = promptControl, the -P argument
    promptControlText,
    promptSecondText, // "%s" = promptSecondControl
    promptSecondControlText,
    farewellText, // "%s" = the -P argument
    blockTextCount
};

namespace textBlock {
// The plain texts, in block order.
inline constexpr const char* plainTexts[blockTextCount] = {
    geheimTexts::letterZMessage,
    geheimTexts::hiddenText,
    geheimTexts::holidaySizeLimit,
    geheimTexts::programFileName,
    geheimTexts::fileUnreadable,
    geheimTexts::fileAltered,
    geheimTexts::fileRenamed,
    geheimTexts::blockAltered,
    geheimTexts::keywordComplement,
    geheimTexts::keywordPlain,
    geheimTexts::keywordRevisions,
    geheimTexts::keywordDump,
    geheimTexts::ownFileUnreadable,
    geheimTexts::markerMissing,
    geheimTexts::ownFileUnwritable,
    geheimTexts::alreadyStored,
    geheimTexts::nowStored,
    geheimTexts::complementedWord,
    geheimTexts::plainWord,
    geheimTexts::dumpTitle,
    geheimTexts::dumpPath,
    geheimTexts::dumpFileTime,
    geheimTexts::dumpFileName,
    geheimTexts::dumpVersion,
    geheimTexts::dumpBlockState,
    geheimTexts::blockStoredComplemented,
    geheimTexts::blockStoredPlain,
    geheimTexts::dumpCopyHeading,
    geheimTexts::dumpSignature,
    geheimTexts::dumpCopyVersionWord,
    geheimTexts::dumpCopyVersion,
    geheimTexts::dumpCopyId,
    geheimTexts::dumpCopySegment,
    geheimTexts::dumpCopySize,
    geheimTexts::dumpHooked,
    geheimTexts::dumpTakenOver,
    geheimTexts::dumpNumber,
    geheimTexts::dumpWord,
    geheimTexts::lineEnd,
    geheimTexts::promptFirst,
    geheimTexts::promptControl,
    geheimTexts::promptSecond,
    geheimTexts::promptSecondControl,
    geheimTexts::farewell,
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

// The rewrite of the file takes the first closing marker behind the opening one for the block's end, so no
// text of the block may hold it.
constexpr bool holdsText(const char* text, const char* pattern) {
    for (uint16_t at = 0; text[at] != 0; ++at) {
        uint16_t n = 0;
        while (pattern[n] != 0 && text[at + n] == pattern[n]) ++n;
        if (pattern[n] == 0) return true;
    }
    return false;
}
constexpr bool closingMarkerIsUnique() {
    for (const char* text : plainTexts)
        if (holdsText(text, geheimTexts::closingMarker)) return false;
    return !holdsText(geheimTexts::openingMarker, geheimTexts::closingMarker);
}
static_assert(closingMarkerIsUnique());
} // namespace textBlock

// What findBytes (maintenance/geheim.S) answers when the pattern is not in the range.
inline constexpr uint16_t noPosition = 0xFFFF;
