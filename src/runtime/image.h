// The program image: what TOKIPOP.EXE loads at PSP + 10h, the segment that holds the program's code and data,
// its stack and its near heap. Where each part begins is decided when the program is linked
// (runtime/layout.h); the sizes of the parts and what follows from them are here, for the program, the
// generator of the program file and the tests.
//
//   0000h                 the resident image: resident code, ResidentBlock, holiday section
//                         (residentblock.h)
//   programEntry          the program entry (CS:IP of the file): the start-up's 8086 code and its texts
//   flowEntry             the transient code in 80186 assembly, entered at the command flow's set-up
//   defaultsMarkerOffset  "$DEFAULT:$", then at defaultsOffset the 28 bytes of the stored SettingsRecord
//   fileCheckOffset       what the program's check of its own file compares against
//   textBlockOffset       the TextBlock, stored complemented (geheim.h)
//   revisionsOffset       the revision lines of the modules, each with its NUL
//   loadImageSize         end of what the file holds; then, uninitialised:
//   startRecord           what the start-up found, for startUp (startrecord.h)
//   transferOffset        the buffer that DOS calls taking DS:DX read from or write into
//   stackTop              the top of the 2,048-byte stack, the initial SP; the near heap starts here
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/default.h"
#include "maintenance/geheim.h"
#include "resident/residentblock.h"
#include "runtime/image_texts.h"
#include "runtime/layout.h"

namespace image {

inline constexpr char defaultsMarker[] = "$DEFAULT:$";
inline constexpr uint16_t defaultsMarkerSize = sizeof defaultsMarker - 1;
inline uint16_t defaultsOffset() {
    return static_cast<uint16_t>(layout::defaultsMarkerOffset() + defaultsMarkerSize);
}
// The defaults as built; users may edit these bytes in the file.
inline constexpr uint8_t builtDefaults[sizeof(SettingsRecord)] = {
    0x00, 0x01, 0x72, 0x00, 0x63, 0x02, 0x63, 0x01, 0xA1, 0xE1, 0xFF, 0x41, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x61, 0x00, 0xFF, 0x10, 0x00, 0x00, 0x00, 0x18, 0x19, 0x00, 0x00,
};

// Written by the generator: the file's length and two CRCs, one over the whole file except the defaults,
// this record and the TextBlock, one over the TextBlock's plain bytes except its state byte.
struct [[gnu::packed]] FileCheck {
    uint16_t fileLength;
    uint16_t fileCrc;
    uint16_t blockCrc;
};
inline uint16_t fileCheckOffset() {
    return static_cast<uint16_t>(defaultsOffset() + sizeof(SettingsRecord));
}
// The TextBlock's distance from the defaults marker: the assembly finds the block by it.
inline constexpr uint16_t textBlockFromMarker =
    defaultsMarkerSize + sizeof(SettingsRecord) + sizeof(FileCheck);
inline uint16_t textBlockOffset() {
    return static_cast<uint16_t>(layout::defaultsMarkerOffset() + textBlockFromMarker);
}

inline constexpr const char* revisionLines[] = {
    imageTexts::revisionMain,     imageTexts::revisionGetopt,  imageTexts::revisionForm,
    imageTexts::revisionDefault,  imageTexts::revisionTsrmain, imageTexts::revisionHandler,
    imageTexts::revisionKlinectl, imageTexts::revisionHoliday, imageTexts::revisionGeheim,
};
inline uint16_t revisionsOffset() {
    return static_cast<uint16_t>(textBlockOffset() + textBlock::size);
}
constexpr uint16_t revisionsSize() {
    uint16_t n = 0;
    for (const char* line : revisionLines) n = static_cast<uint16_t>(n + textBlock::textLength(line) + 1);
    return n;
}

inline constexpr uint16_t transferSize = 512;
inline constexpr uint16_t stackSize = 2048;
// What the program asks DOS for beyond its image at least: enough heap for the longest command tail's
// argument vector (64 words: 130 bytes of vector, 128 bytes of strings, a header each).
inline constexpr uint16_t heapMinimum = 1024;

// The MZ header the generator writes: two paragraphs, no relocations.
inline constexpr uint16_t headerParagraphs = 2;
inline constexpr uint16_t headerSize = headerParagraphs * 16;
inline uint16_t fileLength() {
    return static_cast<uint16_t>(headerSize + layout::loadImageSize());
}

} // namespace image
