// Writes the assembler's view of the ResidentBlock: every field under its own name, as an address in the
// resident segment (the block lies at layoutBlock, where the link puts it), from the one definition in
// resident/residentblock.h, so that the resident code and the transient program cannot disagree; and in
// the same way the StartRecord that the program's entry fills in for startUp (runtime/startrecord.h), with
// the near heap's block header beside it (runtime/heapheader.h); and the fields of one DisplayForm record
// (config/form.h), as offsets in the record.
//
//   genoffsets RESIDENTBLOCK.INC STARTRECORD.INC DISPLAYFORM.INC
#include <cstddef>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "config/form.h"
#include "resident/residentblock.h"
#include "runtime/heapheader.h"
#include "runtime/startrecord.h"

namespace {

#define FIELD(name, member)                                                                                  \
    { name, offsetof(ResidentBlock, member) }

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

// Offsets inside one HookTable entry, the sizes the resident code works with, and the text attribute's
// bits.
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
    {"attrShown", attrShown},
    {"attrReverse", attrReverse},
    {"attrColourShift", attrColourShift},
};

#define START_FIELD(name, member)                                                                            \
    { name, offsetof(StartRecord, member), sizeof(StartRecord::member) }

struct Sized {
    const char* name;
    size_t offset, size;
};

// The StartRecord's fields (at layoutStartRecord) and their sizes.
const Sized startFields[] = {
    START_FIELD("recordDosVersion", dosVersion), START_FIELD("recordPath", programPath),
    START_FIELD("recordDrive", programDrive),    START_FIELD("recordDir", programDir),
    START_FIELD("recordName", programName),      START_FIELD("recordNameLength", programNameLength),
    START_FIELD("recordExt", programExt),
};

// The near heap's block header, which the start-up lays out and the allocator walks.
const Named heapHeader[] = {
    {"heapNext", offsetof(HeapHeader, next)},
    {"heapInUse", offsetof(HeapHeader, inUse)},
    {"heapHeaderSize", sizeof(HeapHeader)},
    {"heapTerminal", heapTerminal},
    {"heapTaken", heapTaken},
};

#define FORM_FIELD(name, member)                                                                             \
    { name, offsetof(DisplayForm, member) }

// A DisplayForm's fields, in record order, and the record's size.
const Named formFields[] = {
    FORM_FIELD("displayFormNumber", formNumber),
    FORM_FIELD("displayFormWidth", width),
    FORM_FIELD("displayFormHeight", height),
    FORM_FIELD("displayFormYearPos", yearPos),
    FORM_FIELD("displayFormMonthPos", monthPos),
    FORM_FIELD("displayFormMonthNamePos", monthNamePos),
    FORM_FIELD("displayFormDayPos", dayPos),
    FORM_FIELD("displayFormWeekdayPos", weekdayPos),
    FORM_FIELD("displayFormKanjiWeekdayPos", kanjiWeekdayPos),
    FORM_FIELD("displayFormHourPos", hourPos),
    FORM_FIELD("displayFormMinutePos", minutePos),
    FORM_FIELD("displayFormSecondPos", secondPos),
    FORM_FIELD("displayFormAmpmPos", ampmPos),
    FORM_FIELD("displayFormKanjiAmpmPos", kanjiAmpmPos),
    FORM_FIELD("displayFormTemplate", templateText),
    {"displayFormSize", sizeof(DisplayForm)},
};

// Writes the file only when its text changed, so that nothing that includes it is rebuilt for nothing.
bool writeChanged(const char* path, const std::string& text) {
    std::ifstream existing(path);
    std::stringstream old;
    old << existing.rdbuf();
    if (old.str() == text) return true;
    std::ofstream file(path, std::ios::trunc);
    file << text;
    if (file) return true;
    std::cerr << "genoffsets: cannot write " << path << "\n";
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: genoffsets RESIDENTBLOCK.INC STARTRECORD.INC DISPLAYFORM.INC\n";
        return 64;
    }
    std::ostringstream out;
    out << "# Generated by genoffsets from src/resident/residentblock.h; do not edit.\n"
        << "# The ResidentBlock's fields as addresses in the resident segment, and its sizes.\n";
    for (const Named& c : constants) out << "    .set " << c.name << ", " << c.value << "\n";
    for (const Named& f : fields) out << "    .set " << f.name << ", layoutBlock + " << f.value << "\n";
    std::ostringstream start;
    start << "# Generated by genoffsets from src/runtime/startrecord.h; do not edit.\n"
          << "# The StartRecord's fields as addresses in the image segment, and their sizes.\n";
    for (const Sized& f : startFields)
        start << "    .set " << f.name << ", layoutStartRecord + " << f.offset << "\n"
              << "    .set " << f.name << "Size, " << f.size << "\n";
    start << "# The near heap's block header, from src/runtime/heapheader.h.\n";
    for (const Named& h : heapHeader) start << "    .set " << h.name << ", " << h.value << "\n";
    std::ostringstream form;
    form << "# Generated by genoffsets from src/config/form.h; do not edit.\n"
         << "# A DisplayForm's fields as offsets in the record, and its size.\n";
    for (const Named& f : formFields) form << "    .set " << f.name << ", " << f.value << "\n";
    return writeChanged(argv[1], out.str()) && writeChanged(argv[2], start.str()) &&
                   writeChanged(argv[3], form.str())
               ? 0
               : 1;
}
