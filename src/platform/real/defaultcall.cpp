// frameSet, loadDefaults, fillCopyArea, loadSettings and fillCopySettings in the real program: the compiled
// callers' arguments handed to the assembly routines (config/default.S) as their words, through
// callTransient.
#include <cstdint>

#include "config/default.h"
#include "platform/real/transientcall.h"
#include "resident/residentblock.h"

extern "C" const char frameSetRoutine[] asm("frameSet");
extern "C" const char loadDefaultsRoutine[] asm("loadDefaults");
extern "C" const char fillCopyAreaRoutine[] asm("fillCopyArea");
extern "C" const char loadSettingsRoutine[] asm("loadSettings");
extern "C" const char fillCopySettingsRoutine[] asm("fillCopySettings");

const uint16_t* frameSet(uint8_t frameType) {
    return nearPointer<const uint16_t>(callRoutine(frameSetRoutine, {frameType}));
}

int16_t loadDefaults() {
    return static_cast<int16_t>(callRoutine(loadDefaultsRoutine));
}

void fillCopyArea(SettingsArea& area, uint8_t toggleWanted) {
    callRoutine(fillCopyAreaRoutine, {nearOffset(&area), toggleWanted});
}

int16_t loadSettings() {
    return static_cast<int16_t>(callRoutine(loadSettingsRoutine));
}

void fillCopySettings(SettingsArea& area) {
    callRoutine(fillCopySettingsRoutine, {nearOffset(&area)});
}
