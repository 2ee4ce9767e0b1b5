// The state of one run of the command flow, shared by the flow, the resident-copy client, the installer
// and the settings report.
#pragma once

#include <cstdint>

#include "platform/platform.h"

extern uint8_t notResident; // 1 when no resident copy answered
extern uint8_t copyId;      // multiplex ID of the copy found or being installed
extern uint16_t copyPsp;    // PSP segment of the copy found
extern uint8_t outcomeFlags;

enum OutcomeFlag : uint8_t {
    settingsChanged = 0x01,
    hotkeyToggled = 0x02,
    maintenanceRequested = 0x04,
    inhibitGiven = 0x08,
};

// Far pointers into the settings area of the copy found (or just installed).
extern platform::FarPtr copyPlacement;  // followCursor, line, lineOffset, column, columnOffset
extern platform::FarPtr copyFrame;      // frameChars
extern platform::FarPtr copyAttributes; // frameAttr, textAttr, useHolidays, weekdayAttr
extern platform::FarPtr copyForm;       // the DisplayForm
extern platform::FarPtr copyHotkey;     // the HotkeyRecord

extern uint16_t keepSize;           // paragraphs to keep resident
extern uint8_t placedInUmb;         // 1 when placement copied the copy into an upper memory block
extern uint8_t environmentAbsorbed; // 1 when placement moved the copy over the environment block
