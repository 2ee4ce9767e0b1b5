// Writes the assembler's view of the ResidentBlock: every field under its own name, as an address in the
// resident segment (the block lies at layoutBlock, where the link puts it), from the one definition in
// resident/residentblock.h, so that the resident code and the transient program cannot disagree, with the
// holiday loader's equinox days beside it (holidays/holiday.h); and in
// the same way the StartRecord that the program's entry fills in for startUp (runtime/startrecord.h), with
// the near heap's block header beside it (runtime/heapheader.h); the fields of one DisplayForm record
// (config/form.h), as offsets in the record; the TextBlock's place in the image, its state byte and where
// each of its texts begins (maintenance/geheim.h); and the fields of the working SettingsRecord and of the
// OptionState in the real program's layout (config/default.h), with the records and pointers the settings
// report reads, as offsets in them.
//
//   genoffsets RESIDENTBLOCK.INC STARTRECORD.INC DISPLAYFORM.INC TEXTBLOCK.INC SETTINGS.INC
#include <cstddef>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "command/runstate.h"
#include "command/selfcheck.h"
#include "config/default.h"
#include "config/form.h"
#include "holidays/holiday.h"
#include "maintenance/geheim.h"
#include "platform/platform.h"
#include "resident/residentblock.h"
#include "runtime/heapheader.h"
#include "runtime/image.h"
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
    FIELD("hookGroup1", hooks.group1),
    FIELD("keyboardHook", hooks.group1[hookKeyboard]),
    FIELD("vsyncHook", hooks.group1[hookVsync]),
    FIELD("savedMask", hooks.savedMask),
    FIELD("hookGroup2", hooks.group2),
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
    {"farAddressOffset", offsetof(platform::FarAddress, off)},
    {"farAddressSegment", offsetof(platform::FarAddress, seg)},
    {"hookEntrySize", sizeof(HookEntry)},
    {"hookTableMark", hookTableMark},
    {"hookSeparatorSize", offsetof(HookTable, group2) - offsetof(HookTable, separator)},
    {"hookMaskAfterMark", offsetof(HookTable, savedMask) - offsetof(HookTable, separator)},
    {"hookGroup1InTable", offsetof(HookTable, group1)},
    {"hookGroup1Count", std::size(HookTable{}.group1)},
    {"hookGroup2InTable", offsetof(HookTable, group2)},
    {"hookGroup2Count", std::size(HookTable{}.group2)},
    {"residentBlockSize", sizeof(ResidentBlock)},
    {"versionTextSize", sizeof ResidentBlock::versionText},
    {"signatureSize", sizeof ResidentBlock::signature},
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

// What the program's check of its own file needs (command/selfcheck.h): the file positions where its regions
// begin, the check record's fields as addresses in the image segment, the numbers of the texts it reports,
// the sum's start and the correction for a block stored complemented, and crcByteTable: a macro that lays
// down the CRC's byte table, one word each.
void fileCheckLines(std::ostream& out) {
    const size_t record = image::defaultsMarkerSize + sizeof(SettingsRecord);
    out << "# The program file's check, from src/command/selfcheck.h and src/runtime/image.h.\n"
        << "    .set fileHeaderSize, " << image::headerSize << "\n"
        << "    .set fileDefaultsAt, fileHeaderSize + layoutDefaultsMarker + " << image::defaultsMarkerSize
        << "\n"
        << "    .set fileBlockAt, fileHeaderSize + textBlock\n"
        << "    .set fileBlockStateAt, fileHeaderSize + blockState\n"
        << "    .set fileBlockEnd, fileBlockAt + " << textBlock::size << "\n"
        << "    .set checkFileLength, layoutDefaultsMarker + "
        << record + offsetof(image::FileCheck, fileLength) << "\n"
        << "    .set checkFileCrc, layoutDefaultsMarker + " << record + offsetof(image::FileCheck, fileCrc)
        << "\n"
        << "    .set checkBlockCrc, layoutDefaultsMarker + " << record + offsetof(image::FileCheck, blockCrc)
        << "\n"
        << "    .set transferSize, " << image::transferSize << "\n"
        << "    .set programFileNameTextId, " << unsigned{programFileNameText} << "\n"
        << "    .set fileUnreadableTextId, " << unsigned{fileUnreadableText} << "\n"
        << "    .set fileAlteredTextId, " << unsigned{fileAlteredText} << "\n"
        << "    .set fileRenamedTextId, " << unsigned{fileRenamedText} << "\n"
        << "    .set hiddenTextTextId, " << unsigned{hiddenTextText} << "\n"
        << "    .set blockAlteredTextId, " << unsigned{blockAlteredText} << "\n"
        << "    .set crcStart, " << crcStart << "\n"
        << "    .set blockSumBytes, " << blockSumBytes << "\n"
        << "    .set blockOnesSum, " << blockOnesSum << "\n"
        << "    .macro crcByteTable\n";
    for (uint16_t entry : crcBytes) out << "    .word " << entry << "\n";
    out << "    .endm\n";
}

// Every text of the block under its own name, for the maintenance commands that print them.
const Named blockTextNames[] = {
    {"letterZMessageAt", letterZMessageText},
    {"hiddenTextAt", hiddenTextText},
    {"holidaySizeLimitAt", holidaySizeLimitText},
    {"programFileNameAt", programFileNameText},
    {"fileUnreadableAt", fileUnreadableText},
    {"fileAlteredAt", fileAlteredText},
    {"fileRenamedAt", fileRenamedText},
    {"blockAlteredAt", blockAlteredText},
    {"keywordComplementAt", keywordComplementText},
    {"keywordPlainAt", keywordPlainText},
    {"keywordRevisionsAt", keywordRevisionsText},
    {"keywordDumpAt", keywordDumpText},
    {"ownFileUnreadableAt", ownFileUnreadableText},
    {"markerMissingAt", markerMissingText},
    {"ownFileUnwritableAt", ownFileUnwritableText},
    {"alreadyStoredAt", alreadyStoredText},
    {"nowStoredAt", nowStoredText},
    {"complementedWordAt", complementedWordText},
    {"plainWordAt", plainWordText},
    {"dumpTitleAt", dumpTitleText},
    {"dumpPathAt", dumpPathText},
    {"dumpFileTimeAt", dumpFileTimeText},
    {"dumpFileNameAt", dumpFileNameText},
    {"dumpVersionAt", dumpVersionText},
    {"dumpBlockStateAt", dumpBlockStateText},
    {"blockStoredComplementedAt", blockStoredComplementedText},
    {"blockStoredPlainAt", blockStoredPlainText},
    {"dumpCopyHeadingAt", dumpCopyHeadingText},
    {"dumpSignatureAt", dumpSignatureText},
    {"dumpCopyVersionWordAt", dumpCopyVersionWordText},
    {"dumpCopyVersionAt", dumpCopyVersionText},
    {"dumpCopyIdAt", dumpCopyIdText},
    {"dumpCopySegmentAt", dumpCopySegmentText},
    {"dumpCopySizeAt", dumpCopySizeText},
    {"dumpHookedAt", dumpHookedText},
    {"dumpTakenOverAt", dumpTakenOverText},
    {"dumpNumberAt", dumpNumberText},
    {"dumpWordAt", dumpWordText},
    {"lineEndAt", lineEndText},
    {"promptFirstAt", promptFirstText},
    {"promptControlAt", promptControlText},
    {"promptSecondAt", promptSecondText},
    {"promptSecondControlAt", promptSecondControlText},
    {"farewellAt", farewellText},
};
static_assert(std::size(blockTextNames) == blockTextCount);

// The TextBlock behind the defaults marker (at layoutDefaultsMarker), its state byte, the number of letter
// Z's text (which the argument walk asks blockText for), blockTextOffsets: a macro that lays down the
// address of every text in BlockText's order, one word each; every text's address under its name, the
// closing field's, and the revision lines behind the block.
std::string textBlockInclude() {
    std::ostringstream out;
    out << "# Generated by genoffsets from src/maintenance/geheim.h; do not edit.\n"
        << "# The TextBlock's addresses in the image segment.\n"
        << "    .set textBlock, layoutDefaultsMarker + " << image::textBlockFromMarker << "\n"
        << "    .set blockState, textBlock + " << textBlock::stateOffset << "\n"
        << "    .set letterZMessageTextId, " << unsigned{letterZMessageText} << "\n"
        << "    .set holidaySizeLimitTextId, " << unsigned{holidaySizeLimitText} << "\n"
        << "    .macro blockTextOffsets\n";
    for (uint8_t id = 0; id < blockTextCount; ++id)
        out << "    .word textBlock + " << textBlock::textOffset(id) << "\n";
    out << "    .endm\n";
    for (const Named& t : blockTextNames)
        out << "    .set " << t.name << ", textBlock + "
            << textBlock::textOffset(static_cast<uint8_t>(t.value)) << "\n";
    out << "    .set blockClosingField, textBlock + " << textBlock::closingFieldOffset << "\n"
        << "    .set blockClosingFieldSize, " << textBlock::closingFieldSize << "\n"
        << "    .set revisionLines, textBlock + " << textBlock::size << "\n"
        << "    .set revisionLinesSize, " << image::revisionsSize() << "\n";
    fileCheckLines(out);
    return out.str();
}

// The years of the holiday loader's equinox days and the constants of their formula (holidays/holiday.h).
void equinoxLines(std::ostream& out) {
    out << "# The equinox days, from src/holidays/holiday.h.\n"
        << "    .set firstEquinoxYear, " << firstEquinoxYear << "\n"
        << "    .set equinoxYears, " << equinoxYears << "\n"
        << "    .set equinoxStepMillionths, " << equinoxStepMillionths << "\n"
        << "    .set marchEquinoxBase, " << marchEquinoxBase << "\n"
        << "    .set septemberEquinoxBase, " << septemberEquinoxBase << "\n";
}

#define SETTINGS_FIELD(name, member)                                                                         \
    { name, offsetof(SettingsRecord, member) }

#define OPTION_FIELD(name, member)                                                                           \
    { name, offsetof(OptionState, member) }
#define AREA_FIELD(name, member)                                                                             \
    { name, offsetof(SettingsArea, member) }
#define HOTKEY_FIELD(name, member)                                                                           \
    { name, offsetof(HotkeyRecord, member) }

// The SettingsRecord's fields as offsets in the record (the stored defaults' layout too); a copy's
// SettingsArea and a HotkeyRecord in the same way; the bounds a sound record keeps; the frame sets' size; the
// two words of a far pointer variable, which holds the segment first; the OptionState's fields (its texts
// are near offsets).
const Named settingsFields[] = {
    SETTINGS_FIELD("settingsForm", form),
    SETTINGS_FIELD("settingsFrameType", frameType),
    SETTINGS_FIELD("settingsFollowCursor", followCursor),
    SETTINGS_FIELD("settingsLine", line),
    SETTINGS_FIELD("settingsLineOffset", lineOffset),
    SETTINGS_FIELD("settingsColumn", column),
    SETTINGS_FIELD("settingsColumnOffset", columnOffset),
    SETTINGS_FIELD("settingsFrameAttr", frameAttr),
    SETTINGS_FIELD("settingsTextAttr", textAttr),
    SETTINGS_FIELD("settingsUseHolidays", useHolidays),
    SETTINGS_FIELD("settingsWeekdayAttr", weekdayAttr),
    SETTINGS_FIELD("settingsHotkey", hotkey),
    SETTINGS_FIELD("settingsContinuous", hotkey.continuous),
    SETTINGS_FIELD("settingsEnabled", hotkey.enabled),
    SETTINGS_FIELD("settingsScanCode", hotkey.scanCode),
    SETTINGS_FIELD("settingsKeyMask", hotkey.keyMask),
    SETTINGS_FIELD("settingsKeyStateAddress", hotkey.keyStateAddress),
    SETTINGS_FIELD("settingsShiftValue", hotkey.shiftValue),
    SETTINGS_FIELD("settingsShiftMask", hotkey.shiftMask),
    SETTINGS_FIELD("settingsMessageLevel", messageLevel),
    {"settingsRecordSize", sizeof(SettingsRecord)},
    AREA_FIELD("areaFollowCursor", followCursor),
    AREA_FIELD("areaLine", line),
    AREA_FIELD("areaLineOffset", lineOffset),
    AREA_FIELD("areaColumn", column),
    AREA_FIELD("areaColumnOffset", columnOffset),
    AREA_FIELD("areaFrameChars", frameChars),
    AREA_FIELD("areaFrameAttr", frameAttr),
    AREA_FIELD("areaTextAttr", textAttr),
    AREA_FIELD("areaUseHolidays", useHolidays),
    AREA_FIELD("areaWeekdayAttr", weekdayAttr),
    AREA_FIELD("areaForm", form),
    AREA_FIELD("areaHotkey", hotkey),
    AREA_FIELD("areaEnabled", hotkey.enabled),
    {"settingsAreaSize", sizeof(SettingsArea)},
    HOTKEY_FIELD("hotkeyContinuous", continuous),
    HOTKEY_FIELD("hotkeyEnabled", enabled),
    HOTKEY_FIELD("hotkeyScanCode", scanCode),
    HOTKEY_FIELD("hotkeyShiftValue", shiftValue),
    HOTKEY_FIELD("hotkeyShiftMask", shiftMask),
    {"hotkeyRecordSize", sizeof(HotkeyRecord)},
    {"frameCellCount", frameCellCount},
    {"defaultsMarkerSize", image::defaultsMarkerSize},
    {"formCount", formCount},
    {"placementLimit", placementLimit},
    {"highestLevel", highestLevel},
    {"highestScanCode", highestScanCode},
    {"noKey", noKey},
    {"settingsChangedFlag", settingsChanged},
    {"hotkeyToggledFlag", hotkeyToggled},
    {"maintenanceRequestedFlag", maintenanceRequested},
    {"inhibitGivenFlag", inhibitGiven},
    {"farPtrSegment", offsetof(platform::FarPtr, seg)},
    {"farPtrOffset", offsetof(platform::FarPtr, off)},
    OPTION_FIELD("optionErrorSubject", errorSubject),
    OPTION_FIELD("optionErrorMessage", errorMessage),
    OPTION_FIELD("optionMaintenanceArg", maintenanceArg),
    OPTION_FIELD("optionPrefix", optionPrefix),
    OPTION_FIELD("optionShowUsage", showUsage),
    OPTION_FIELD("optionWantedId", wantedId),
    OPTION_FIELD("optionMemoryStrategy", memoryStrategy),
    OPTION_FIELD("optionHelpWanted", helpWanted),
    OPTION_FIELD("optionReleaseWanted", releaseWanted),
    OPTION_FIELD("optionToggleWanted", toggleWanted),
    OPTION_FIELD("optionNoInstall", noInstall),
    OPTION_FIELD("optionHotkeyGiven", hotkeyGiven),
    OPTION_FIELD("optionFormGiven", formGiven),
    OPTION_FIELD("optionModeGiven", modeGiven),
    OPTION_FIELD("optionLineGiven", lineGiven),
    OPTION_FIELD("optionColumnGiven", columnGiven),
    OPTION_FIELD("optionTextAttrGiven", textAttrGiven),
    OPTION_FIELD("optionFrameAttrGiven", frameAttrGiven),
    OPTION_FIELD("optionFrameTypeGiven", frameTypeGiven),
    OPTION_FIELD("optionFollowGiven", followGiven),
    OPTION_FIELD("optionWeekdayGiven", weekdayGiven),
    OPTION_FIELD("optionLevelGiven", levelGiven),
    OPTION_FIELD("optionCompactMessages", compactMessages),
    OPTION_FIELD("optionHiddenTextWanted", hiddenTextWanted),
    OPTION_FIELD("optionLetterZMessage", letterZMessage),
    {"optionStateSize", sizeof(OptionState)},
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
    if (argc != 6) {
        std::cerr << "usage: genoffsets RESIDENTBLOCK.INC STARTRECORD.INC DISPLAYFORM.INC TEXTBLOCK.INC "
                     "SETTINGS.INC\n";
        return 64;
    }
    std::ostringstream out;
    out << "# Generated by genoffsets from src/resident/residentblock.h; do not edit.\n"
        << "# The ResidentBlock's fields as addresses in the resident segment, and its sizes.\n";
    for (const Named& c : constants) out << "    .set " << c.name << ", " << c.value << "\n";
    for (const Named& f : fields) out << "    .set " << f.name << ", layoutBlock + " << f.value << "\n";
    equinoxLines(out);
    std::ostringstream start;
    start << "# Generated by genoffsets from src/runtime/startrecord.h; do not edit.\n"
          << "# The StartRecord's fields as addresses in the image segment, and their sizes.\n";
    for (const Sized& f : startFields)
        start << "    .set " << f.name << ", layoutStartRecord + " << f.offset << "\n"
              << "    .set " << f.name << "Size, " << f.size << "\n";
    start << "    .set startRecordSize, " << sizeof(StartRecord) << "\n";
    start << "# The image areas the generator of the program file fills, and the stack, from "
             "src/runtime/image.h.\n"
          << "    .set imageDataSize, "
          << image::defaultsMarkerSize + sizeof(SettingsRecord) + sizeof(image::FileCheck) + textBlock::size +
                 image::revisionsSize()
          << "\n"
          << "    .set stackSize, " << image::stackSize << "\n";
    start << "# The near heap's block header, from src/runtime/heapheader.h.\n";
    for (const Named& h : heapHeader) start << "    .set " << h.name << ", " << h.value << "\n";
    std::ostringstream form;
    form << "# Generated by genoffsets from src/config/form.h; do not edit.\n"
         << "# A DisplayForm's fields as offsets in the record, and its size.\n";
    for (const Named& f : formFields) form << "    .set " << f.name << ", " << f.value << "\n";
    std::ostringstream record;
    record << "# Generated by genoffsets from src/config/default.h; do not edit.\n"
           << "# The SettingsRecord's and the real program's OptionState's fields as offsets in them, and "
              "the sizes beside them.\n";
    for (const Named& f : settingsFields) record << "    .set " << f.name << ", " << f.value << "\n";
    return writeChanged(argv[1], out.str()) && writeChanged(argv[2], start.str()) &&
                   writeChanged(argv[3], form.str()) && writeChanged(argv[4], textBlockInclude()) &&
                   writeChanged(argv[5], record.str())
               ? 0
               : 1;
}
