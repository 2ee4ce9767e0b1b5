// The settings a user gives on the command line, their stored defaults, and the parse results beside them.
#pragma once

#include <cstddef>
#include <cstdint>

// The hotkey: one key with a combination of SHIFT, GRPH and CTRL, in momentary or continuous mode.
struct [[gnu::packed]] HotkeyRecord {
    uint8_t continuous;       // 00h momentary, FFh continuous
    uint8_t enabled;          // FFh works, 00h switched off
    uint8_t scanCode;         // PC-98 scan code of the key
    uint8_t keyMask;          // derived: 1 << (scanCode & 7)
    uint16_t keyStateAddress; // derived: 052Ah + (scanCode >> 3), in segment 0000h
    uint8_t shiftValue;       // shift keys that must be down: 01h SHIFT, 08h GRPH, 10h CTRL
    uint8_t shiftMask;        // shift-state bits compared
};
static_assert(sizeof(HotkeyRecord) == 8);

// The 28 bytes behind the defaults marker in the program image.
struct [[gnu::packed]] SettingsRecord {
    uint8_t spare0;
    uint8_t form;         // DisplayForm number 1-10
    uint8_t frameType;    // 'f' Formal, 'r' Round, 's' Space
    uint8_t followCursor; // 00h fixed place, FFh follows the text cursor
    uint8_t line;
    uint8_t lineOffset;
    uint8_t column;
    uint8_t columnOffset;
    uint8_t frameAttr;
    uint8_t textAttr;
    uint8_t useHolidays;    // FFh weekday colours and holidays in use
    uint8_t weekdayAttr[7]; // Sunday ... Saturday; 00h keeps textAttr
    HotkeyRecord hotkey;
    uint8_t messageLevel; // 0 Full, 1 Minimum, 2 Nothing
    uint8_t spare27;
};
static_assert(sizeof(SettingsRecord) == 28);
static_assert(offsetof(SettingsRecord, followCursor) == 3);
static_assert(offsetof(SettingsRecord, frameAttr) == 8);
static_assert(offsetof(SettingsRecord, weekdayAttr) == 11);
static_assert(offsetof(SettingsRecord, hotkey) == 18);
static_assert(offsetof(SettingsRecord, messageLevel) == 26);

// The parse results that are not settings. Flags are 00h (no) or FFh (yes); a text is a near offset in the
// program's segment, 0 for none.
struct OptionState {
    uint16_t errorSubject;   // what a parse error's "%s" names, or 0
    uint16_t errorMessage;   // the format printed on a parse error
    uint16_t maintenanceArg; // the whole -P argument as typed, or 0
    char optionPrefix[3];    // first two characters of the current argument as typed
    uint8_t showUsage;
    uint16_t wantedId;       // -X: multiplex ID C0h-FFh; 0 = choose a free one
    uint16_t memoryStrategy; // -U: INT 21h 5801h strategy; 41h unless given
    uint8_t helpWanted;
    uint8_t releaseWanted;
    uint8_t toggleWanted;
    uint8_t noInstall;
    uint8_t hotkeyGiven;
    uint8_t formGiven;
    uint8_t modeGiven;
    uint8_t lineGiven;
    uint8_t columnGiven;
    uint8_t textAttrGiven;
    uint8_t frameAttrGiven;
    uint8_t frameTypeGiven;
    uint8_t followGiven;
    uint8_t weekdayGiven;
    uint8_t levelGiven;
    uint8_t compactMessages;
    uint8_t hiddenTextWanted;
    uint16_t letterZMessage; // what option letter Z answers with in this walk
};

inline constexpr uint8_t flagOn = 0xFF;
inline constexpr uint8_t flagOff = 0x00;

// The text attribute byte: bit 0 shown, 1 blink, 2 reverse, 3 underline, 4 vertical line, bits 5-7 colour
// (5 blue, 6 red, 7 green). The options produce only the colour, the reverse bit and the shown bit.
inline constexpr uint8_t attrShown = 0x01;
inline constexpr uint8_t attrReverse = 0x04;
inline constexpr uint8_t attrColourShift = 5;
inline constexpr uint8_t textAttribute(uint8_t colour, bool reverse) {
    return static_cast<uint8_t>((colour << attrColourShift) | attrShown | (reverse ? attrReverse : 0));
}

// The cells of a frame set: horizontal, vertical, top-left, top-right, bottom-left, bottom-right.
inline constexpr uint8_t frameCellCount = 6;

// The bounds the parsers keep the record's numbers within; a record edited in the program file may break
// them, and the window code, the report and the form lookup would then read outside their tables.
inline constexpr uint8_t placementLimit = 99;
inline constexpr uint8_t highestLevel = 2;
inline constexpr uint8_t highestScanCode = 0x7F; // the key-state bitmap has a bit for 00h-7Fh
// What the key tables answer for a character that no key types, or a key that types no character.
inline constexpr uint8_t noKey = 0xFF;
