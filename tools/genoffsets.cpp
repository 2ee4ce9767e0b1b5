// Writes the assembler's view of the ResidentBlock: every field under its own name, as an address in the
// resident segment (the block lies at layoutBlock, where the link puts it), from the one definition in
// resident/residentblock.h, so that the resident code and the transient program cannot disagree.
//
//   genoffsets RESIDENTBLOCK.INC
#include <cstddef>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "resident/residentblock.h"

namespace {

#define FIELD(name, member) {name, offsetof(ResidentBlock, member)}

struct Named {
    const char* name;
    size_t value;
};

// The block's fields, in the order of the block.
const Named fields[] = {
    FIELD("settingsArea", settings),
    FIELD("followCursor", settings.followCursor),
    FIELD("line", settings.line),
    FIELD("lineOffset", settings.lineOffset),
    FIELD("column", settings.column),
    FIELD("columnOffset", settings.columnOffset),
    FIELD("frameChars", settings.frameChars),
    FIELD("frameAttr", settings.frameAttr),
    FIELD("textAttr", settings.textAttr),
    FIELD("useHolidays", settings.useHolidays),
    FIELD("weekdayAttr", settings.weekdayAttr),
    FIELD("form", settings.form),
    FIELD("formNumber", settings.form.formNumber),
    FIELD("formWidth", settings.form.width),
    FIELD("formHeight", settings.form.height),
    FIELD("yearPos", settings.form.yearPos),
    FIELD("monthPos", settings.form.monthPos),
    FIELD("monthNamePos", settings.form.monthNamePos),
    FIELD("dayPos", settings.form.dayPos),
    FIELD("weekdayPos", settings.form.weekdayPos),
    FIELD("kanjiWeekdayPos", settings.form.kanjiWeekdayPos),
    FIELD("hourPos", settings.form.hourPos),
    FIELD("minutePos", settings.form.minutePos),
    FIELD("secondPos", settings.form.secondPos),
    FIELD("ampmPos", settings.form.ampmPos),
    FIELD("kanjiAmpmPos", settings.form.kanjiAmpmPos),
    FIELD("formTemplate", settings.form.templateText),
    FIELD("hotkey", settings.hotkey),
    FIELD("continuous", settings.hotkey.continuous),
    FIELD("enabled", settings.hotkey.enabled),
    FIELD("scanCode", settings.hotkey.scanCode),
    FIELD("keyMask", settings.hotkey.keyMask),
    FIELD("keyStateAddress", settings.hotkey.keyStateAddress),
    FIELD("shiftValue", settings.hotkey.shiftValue),
    FIELD("shiftMask", settings.hotkey.shiftMask),
    FIELD("monthNames", monthNames),
    FIELD("weekdayNames", weekdayNames),
    FIELD("kanjiWeekdays", kanjiWeekdays),
    FIELD("kanjiAmpm", kanjiAmpm),
    FIELD("popupBusy", popupBusy),
    FIELD("stopKeyHook", stopKeyHook),
    FIELD("windowOrigin", windowOrigin),
    FIELD("windowLeft", windowLeft),
    FIELD("windowEnd", windowEnd),
    FIELD("fkeyState", fkeyState),
    FIELD("savedStack", savedStack),
    FIELD("charSave", charSave),
    FIELD("attrSave", attrSave),
    FIELD("privateStack", privateStack),
    FIELD("hookTable", hooks),
    FIELD("keyboardHook", hooks.group1[hookKeyboard]),
    FIELD("vsyncHook", hooks.group1[hookVsync]),
    FIELD("savedMask", hooks.savedMask),
    FIELD("crtBiosHook", hooks.group2[hookCrtBios]),
    FIELD("timerBiosHook", hooks.group2[hookTimerBios]),
    FIELD("idleHook", hooks.group2[hookIdle]),
    FIELD("inIdle", hooks.group2[hookIdle].busy),
    FIELD("multiplexHook", hooks.group2[hookMultiplex]),
    FIELD("cursorShown", cursorShown),
    FIELD("popupRequest", popupRequest),
    FIELD("windowsActive", windowsActive),
    FIELD("displayOn", displayOn),
    FIELD("testGuard", testGuard),
    FIELD("critErrPtr", critErrPtr),
    FIELD("inDosPtr", inDosPtr),
    FIELD("keyBufSave", keyBufHeadSave),
    FIELD("keyBufTailSave", keyBufTailSave),
    FIELD("keyBufCountSave", keyBufCountSave),
    FIELD("convServiceId", convServiceId),
    FIELD("signature", signature),
    FIELD("versionText", versionText),
    FIELD("messageLevel", messageLevel),
    FIELD("fkeyHook", fkeyHook),
    FIELD("isHoliday", isHoliday),
    FIELD("holidayHook", holidayHook),
    FIELD("multiplexId", multiplexId),
    FIELD("residentPsp", residentPsp),
};

// Offsets inside one HookTable entry, and the sizes the resident code works with.
const Named constants[] = {
    {"hookNumber", offsetof(HookEntry, number)},
    {"hookBusy", offsetof(HookEntry, busy)},
    {"hookSavedOffset", offsetof(HookEntry, saved) + offsetof(platform::FarAddress, off)},
    {"hookSavedSegment", offsetof(HookEntry, saved) + offsetof(platform::FarAddress, seg)},
    {"hookHandler", offsetof(HookEntry, handler)},
    {"hookEntrySize", sizeof(HookEntry)},
    {"residentBlockSize", sizeof(ResidentBlock)},
    {"charSaveCells", charSaveCells},
    {"attrSaveBytes", attrSaveBytes},
    {"privateStackSize", privateStackSize},
    {"holidayTableSize", residentLayout::holidayTableSize},
    {"flagOn", flagOn},
    {"flagOff", flagOff},
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: genoffsets RESIDENTBLOCK.INC\n";
        return 64;
    }
    std::ostringstream out;
    out << "# Generated by genoffsets from src/resident/residentblock.h; do not edit.\n"
        << "# The ResidentBlock's fields as addresses in the resident segment, and its sizes.\n";
    for (const Named& c : constants) out << "    .set " << c.name << ", " << c.value << "\n";
    for (const Named& f : fields) out << "    .set " << f.name << ", layoutBlock + " << f.value << "\n";
    std::ifstream existing(argv[1]);
    std::stringstream old;
    old << existing.rdbuf();
    if (old.str() == out.str()) return 0; // unchanged: nothing that includes it is rebuilt
    std::ofstream file(argv[1], std::ios::trunc);
    file << out.str();
    if (!file) {
        std::cerr << "genoffsets: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
