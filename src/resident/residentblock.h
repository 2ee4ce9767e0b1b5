// The resident copy's data: one record behind the resident code, in the resident segment (code and data
// share it), reached only by offsets so that the copy works wherever its memory block lies. This is the one
// definition of its layout: the resident part's assembly reads the same offsets by name from the include
// that tools/genoffsets.cpp makes of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/default.h"
#include "config/form.h"
#include "platform/platform.h"
#include "runtime/layout.h"

// The settings as the resident copy uses them; multiplex function 11h points at the first byte.
struct [[gnu::packed]] SettingsArea {
    uint8_t followCursor;
    uint8_t line;
    uint8_t lineOffset;
    uint8_t column;
    uint8_t columnOffset;
    uint16_t frameChars[6]; // horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight
    uint8_t frameAttr;
    uint8_t textAttr;
    uint8_t useHolidays;
    uint8_t weekdayAttr[7];
    DisplayForm form;
    HotkeyRecord hotkey;
};
static_assert(sizeof(SettingsArea) == 97);
static_assert(offsetof(SettingsArea, frameChars) == 5);
static_assert(offsetof(SettingsArea, frameAttr) == 17);
static_assert(offsetof(SettingsArea, form) == 27);
static_assert(offsetof(SettingsArea, hotkey) == 89);

// One hooked interrupt: its number, the busy byte of its handler, the vector it replaced, its handler.
struct [[gnu::packed]] HookEntry {
    uint8_t number;
    uint8_t busy;
    platform::FarAddress saved;
    uint16_t handler; // offset in the resident segment
};
static_assert(sizeof(HookEntry) == 8);

inline constexpr uint8_t hookTableMark = 0xFF;

// Group 1 is written straight into the vector table with IRQ2 masked, group 2 through DOS.
struct [[gnu::packed]] HookTable {
    HookEntry group1[2]; // INT 09h, INT 0Ah
    uint8_t separator;   // FFh
    uint8_t savedMask;   // the master 8259A's mask register as read at installation
    HookEntry group2[4]; // INT 18h, INT 1Ch, INT 28h, INT 2Fh
    uint8_t end;         // FFh
};
static_assert(sizeof(HookTable) == 51);

enum HookSlot : uint8_t { hookKeyboard, hookVsync };
enum HookSlot2 : uint8_t { hookCrtBios, hookTimerBios, hookIdle, hookMultiplex };

inline constexpr uint16_t charSaveCells = 123;
inline constexpr uint16_t attrSaveBytes = 117;
inline constexpr uint16_t privateStackSize = 256;

struct [[gnu::packed]] ResidentBlock {
    // 1. settings area
    SettingsArea settings;
    // 2. constant name tables
    char monthNames[36];
    char weekdayNames[21];
    char kanjiWeekdays[14];
    char kanjiAmpm[4];
    // 3. pop-up work area
    uint8_t popupBusy;
    HookEntry stopKeyHook;
    uint16_t windowOrigin;
    uint8_t windowLeft;
    uint8_t windowEnd;
    uint16_t fkeyState;
    platform::FarAddress savedStack; // the interrupted SP, then SS
    uint16_t charSave[charSaveCells];
    uint8_t attrSave[attrSaveBytes];
    uint8_t privateStack[privateStackSize]; // grows down from the first byte of the HookTable
    // 4. hooked interrupts
    HookTable hooks;
    // 5. shared flags and pointers
    uint8_t cursorShown;
    uint8_t popupRequest;
    uint8_t windowsActive;
    uint8_t displayOn;
    uint8_t testGuard;
    platform::FarAddress critErrPtr;
    platform::FarAddress inDosPtr;
    uint16_t keyBufHeadSave; // 0000:0524h
    uint16_t keyBufTailSave; // 0000:0526h
    uint8_t keyBufCountSave; // 0000:0528h
    uint8_t convServiceId;
    // 6. identification and hooks
    char signature[12];
    char versionText[6];
    uint8_t messageLevel;
    platform::FarAddress fkeyHook;
    uint8_t isHoliday;
    uint16_t holidayHook; // near entry in the resident segment
    uint8_t multiplexId;
    uint16_t residentPsp;
};
static_assert(sizeof(ResidentBlock) == 909);
static_assert(offsetof(ResidentBlock, hooks) + sizeof(HookTable) + 19 + 29 == sizeof(ResidentBlock));
static_assert(offsetof(ResidentBlock, privateStack) + privateStackSize == offsetof(ResidentBlock, hooks));

// The resident image, from the start of the resident segment: the resident code, the ResidentBlock, then the
// holiday section, which stays resident only when a table is loaded.
namespace residentLayout {
// Where the block and the holiday section's parts lie is decided when the program is linked
// (runtime/layout.h).
inline uint16_t blockEnd() {
    return static_cast<uint16_t>(layout::blockOffset() + sizeof(ResidentBlock));
}

// The holiday section, right behind the block: holidayEnd, the holiday check, the table area.
inline uint16_t holidaySectionOffset() {
    return blockEnd();
}
inline uint16_t holidayEndOffset() {
    return holidaySectionOffset();
}
inline constexpr uint16_t holidayTableSize = 391;
inline uint16_t holidaySectionEnd() {
    return static_cast<uint16_t>(layout::holidayTableOffset() + holidayTableSize);
}
} // namespace residentLayout

// The offset of a field of the ResidentBlock in the resident segment.
inline uint16_t blockFieldOffset(size_t fieldOffset) {
    return static_cast<uint16_t>(layout::blockOffset() + fieldOffset);
}

// A field of the ResidentBlock in the resident image at segment, as the transient program reaches it: far,
// since the copy may have moved to a segment of its own.
inline platform::FarPtr blockField(uint16_t segment, size_t fieldOffset) {
    return platform::FarPtr{segment, blockFieldOffset(fieldOffset)};
}

// Fills a block with the values the program image holds for it before installation: the name tables, the
// identification, the HookTable's numbers and handler offsets, the initial flags.
void initResidentBlock(ResidentBlock& block);
