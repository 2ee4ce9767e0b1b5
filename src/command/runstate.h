// The outcome flags of one run of the command flow (command/main.S), as the flow, the resident-copy client
// and the settings report set and read them.
#pragma once

#include <cstdint>

enum OutcomeFlag : uint8_t {
    settingsChanged = 0x01,
    hotkeyToggled = 0x02,
    maintenanceRequested = 0x04,
    inhibitGiven = 0x08,
};
