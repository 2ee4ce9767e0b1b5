// The settings report of a resident copy, in colour, and the usage text.
#include "command/runstate.h"
#include "config/default.h"
#include "config/form.h"
#include "config/getopt.h"
#include "config/getopt_texts.h"
#include "runtime/printf.h"

namespace {

using namespace getoptTexts;

constexpr uint16_t standardOutput = 1;

const char* const colourNames[8] = {black, blue, red, magenta, green, cyan, yellow, white};
// By colour number, then the same colours for reverse attributes.
const char* const colourSequences[16] = {
    normalBlack,  normalBlue,  normalRed,     normalMagenta, normalGreen, normalCyan,
    normalYellow, normalWhite, reverseBlack,  reverseBlue,   reverseRed,  reverseMagenta,
    reverseGreen, reverseCyan, reverseYellow, reverseWhite,
};
const char* const weekdayNames[7] = {sunday, monday, tuesday, wednesday, thursday, friday, saturday};
const char* const kanjiWeekdayNames[7] = {kanjiSunday,   kanjiMonday, kanjiTuesday, kanjiWednesday,
                                          kanjiThursday, kanjiFriday, kanjiSaturday};
const char* const levelNames[3] = {fullName, minimumName, nothingName};

// The frame sets as the report tells them apart: by the character of the top-left cell.
struct FrameName {
    uint8_t topLeft;
    const char* name;
};
const FrameName frameNames[] = {{0x98, formalName}, {0x9C, roundName}, {0x20, spaceName}};

// The shift keys in the order the report names them.
struct ShiftKeyShown {
    uint8_t bit;
    const char* name;
};
const ShiftKeyShown shiftKeysShown[] = {{0x10, ctrlName}, {0x08, grphName}, {0x01, shiftName}};

constexpr uint16_t screenColumns = 80;
// DOS work bytes: the function-key line flag and the number of text rows below the first.
constexpr platform::FarPtr fkeyLineFlag{0x0060, 0x0111};
constexpr platform::FarPtr lastTextRow{0x0060, 0x0112};

// The copy's settings area as the report reads it.
struct Placement {
    uint8_t followCursor, line, lineOffset, column, columnOffset;
};
struct Attributes {
    uint8_t frameAttr, textAttr, useHolidays, weekdayAttr[7];
};
struct ReportedCopy {
    Placement placement;
    uint16_t frameChars[6];
    Attributes attributes;
    DisplayForm form;
    HotkeyRecord hotkey;
};

void readCopy(ReportedCopy& copy) {
    platform::farRead(&copy.placement, copyPlacement, sizeof copy.placement);
    platform::farRead(copy.frameChars, copyFrame, sizeof copy.frameChars);
    platform::farRead(&copy.attributes, copyAttributes, sizeof copy.attributes);
    platform::farRead(&copy.form, copyForm, sizeof copy.form);
    platform::farRead(&copy.hotkey, copyHotkey, sizeof copy.hotkey);
}

const char* colourSequence(uint8_t attr) {
    return colourSequences[(attr >> attrColourShift) + ((attr & attrReverse) ? 8 : 0)];
}
const char* colourName(uint8_t attr) {
    return colourNames[attr >> attrColourShift];
}

void printHotkey(const HotkeyRecord& hotkey) {
    printFormatted(standardOutput, labelLine, hotkeyLabel);
    for (const ShiftKeyShown& key : shiftKeysShown)
        if (hotkey.shiftValue & key.bit) printFormatted(standardOutput, shiftKeyPart, key.name);
    const uint8_t scan = hotkey.scanCode;
    if (scan >= 0x52 && scan <= 0x56)
        printFormatted(standardOutput, functionKey, scan - 0x47);
    else if (scan >= 0x62 && scan <= 0x6B)
        printFormatted(standardOutput, functionKey, scan - 0x61);
    else
        printFormatted(standardOutput, characterKey, scanToChar(scan));
}

// The smaller of the wanted place and the last place the window fits, less the offset, never below 0.
int clampedPlace(int wanted, int room, int offset) {
    const int place = (wanted < room ? wanted : room) - offset;
    return place < 0 ? 0 : place;
}

// Where the copy puts its window on this screen.
void printPlacement(const Placement& placement, const DisplayForm& form) {
    printFormatted(standardOutput, placementLabel);
    if (placement.followCursor) {
        printFormatted(standardOutput, followingCursor);
        return;
    }
    const int rows = platform::peekb(lastTextRow) + 1 + (platform::peekb(fkeyLineFlag) != 0 ? 1 : 0);
    const int top = clampedPlace(placement.line, rows - form.height, placement.lineOffset);
    const int left = clampedPlace(placement.column, screenColumns - form.width, placement.columnOffset);
    printFormatted(standardOutput, placementLine, top, left);
}

void printWeekdays(const Attributes& attributes, const DisplayForm& form) {
    if (!attributes.useHolidays || (!form.weekdayPos && !form.kanjiWeekdayPos)) return;
    const char* const* names = form.weekdayPos ? weekdayNames : kanjiWeekdayNames;
    printFormatted(standardOutput, weekdayLabel);
    for (uint8_t day = 0; day < 7; ++day) {
        const uint8_t attr = attributes.weekdayAttr[day] ? attributes.weekdayAttr[day] : attributes.textAttr;
        printFormatted(standardOutput, weekdayPart, colourSequence(attr), names[day], resetColour);
    }
    printFormatted(standardOutput, lineBreak);
}

void printFrame(uint8_t frameAttr, uint16_t topLeftCell) {
    printFormatted(standardOutput, frameLine, colourSequence(frameAttr), colourName(frameAttr), resetColour);
    for (const FrameName& frame : frameNames)
        if (topLeftCell == frame.topLeft) printFormatted(standardOutput, frameNamePart, frame.name);
    printFormatted(standardOutput, lineBreak);
}

} // namespace

void printSettingsReport() {
    ReportedCopy copy;
    readCopy(copy);
    const Attributes& attributes = copy.attributes;
    printFormatted(standardOutput, lineBreak);
    printFormatted(standardOutput, formLine, copy.form.formNumber);
    printFormSummary(copy.form);
    printHotkey(copy.hotkey);
    printFormatted(standardOutput, modeLine, copy.hotkey.continuous ? continuousName : momentaryName);
    printPlacement(copy.placement, copy.form);
    printFormatted(standardOutput, textAttrLine, colourSequence(attributes.textAttr),
                   colourName(attributes.textAttr), resetColour);
    printWeekdays(attributes, copy.form);
    printFrame(attributes.frameAttr, copy.frameChars[2]);
    printFormatted(standardOutput, messageLine, levelNames[settings.messageLevel]);
}

void printUsage(uint16_t handle) {
    static const char* const lines[14] = {usage1, usage2, usage3,  usage4,  usage5,  usage6,  usage7,
                                          usage8, usage9, usage10, usage11, usage12, usage13, usage14};
    for (const char* line : lines) printFormatted(handle, line);
}
