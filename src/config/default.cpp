#include "config/default.h"

#include <cstring>

#include "config/form.h"
#include "platform/platform.h"
#include "resident/residentblock.h"
#include "runtime/image.h"
#include "runtime/process.h"

SettingsRecord settings;

const uint16_t frameSets[3][frameCellCount] = {
    {0x95, 0x96, 0x98, 0x99, 0x9A, 0x9B}, // Formal: square corners
    {0x95, 0x96, 0x9C, 0x9D, 0x9E, 0x9F}, // Round
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20}, // Space: a frame of blanks
};

const uint16_t* frameSet(uint8_t frameType) {
    switch (frameType) {
    case 'f':
        return frameSets[0];
    case 'r':
        return frameSets[1];
    case 's':
        return frameSets[2];
    default:
        return nullptr;
    }
}

namespace {

bool recordIsSound(const SettingsRecord& s) {
    return s.form >= 1 && s.form <= formCount && frameSet(s.frameType) != nullptr &&
           s.line <= placementLimit && s.lineOffset <= placementLimit && s.column <= placementLimit &&
           s.columnOffset <= placementLimit && s.messageLevel <= highestLevel &&
           s.hotkey.scanCode <= highestScanCode;
}

} // namespace

int16_t loadDefaults() {
    platform::farRead(&settings, platform::FarPtr{dataSegment, image::defaultsOffset()}, sizeof settings);
    return recordIsSound(settings) ? 0 : -1;
}

void fillCopyArea(SettingsArea& area, uint8_t toggleWanted) {
    area.hotkey = settings.hotkey;
    area.hotkey.enabled = toggleWanted ? flagOff : flagOn;
    area.form = displayForm(settings.form);
    std::memcpy(&area.followCursor, &settings.followCursor, 5);
    std::memcpy(&area.frameAttr, &settings.frameAttr, 10);
    std::memcpy(area.frameChars, frameSet(settings.frameType), sizeof area.frameChars);
}
