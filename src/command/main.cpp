#include "command/main.h"

#include <cstddef>

#include "command/main_texts.h"
#include "command/runstate.h"
#include "command/selfcheck.h"
#include "command/tsrmain.h"
#include "config/default.h"
#include "config/getopt.h"
#include "fkey/klinectl.h"
#include "holidays/holiday.h"
#include "maintenance/geheim.h"
#include "resident/residentblock.h"
#include "runtime/dos.h"
#include "runtime/memory.h"
#include "runtime/printf.h"
#include "runtime/process.h"
#include "runtime/startup.h"

uint8_t notResident;
uint8_t copyId;
uint16_t copyPsp;
uint8_t outcomeFlags;
platform::FarPtr copyPlacement;
platform::FarPtr copyFrame;
platform::FarPtr copyAttributes;
platform::FarPtr copyForm;
platform::FarPtr copyHotkey;
uint16_t keepSize;
uint8_t placedInUmb;
uint8_t environmentAbsorbed;

namespace {

using platform::FarPtr;
using platform::Regs;

constexpr uint8_t levelFull = 0;
constexpr uint8_t levelNothing = 2;
constexpr uint16_t compactBannerStart = 6; // behind the banner's "\n" and four blanks
constexpr uint16_t compactStart = 2;       // behind a message's leading "\t"
constexpr uint16_t upperMemoryStart = 0xA000;

// Paragraphs of the copy's memory block: its PSP and the resident image up to (not including) end.
uint16_t paragraphsToKeep(uint16_t end) {
    return static_cast<uint16_t>((end + 256u + 15u) / 16u);
}

// A field of the copy being installed, which placement may move out of the program's own segment.
FarPtr ownField(size_t fieldOffset) {
    return blockField(residentSegment, fieldOffset);
}

void resetRunState() {
    notResident = 1;
    copyId = 0;
    copyPsp = 0;
    outcomeFlags = 0;
    copyPlacement = copyFrame = copyAttributes = copyForm = copyHotkey = FarPtr{0, 0};
    keepSize = 0;
    placedInUmb = 0;
    environmentAbsorbed = 0;
}

uint8_t level() {
    return settings.messageLevel;
}

[[noreturn]] void normalEnd() {
    exitProcess(options.noInstall ? notResident : 0);
}

// A failure that prints its own message: then "\n" to handle 2 and exit code 1.
[[noreturn]] void failedEnd() {
    printFormatted(2, mainTexts::newline);
    exitProcess(1);
}

[[noreturn]] void errorEnd(const char* message) {
    printBanner(2);
    printFormatted(2, message);
    failedEnd();
}

// A message of the text block after the banner, as the self-checks report.
[[noreturn]] void blockErrorEnd(BlockText text) {
    printBanner(2);
    char* message = blockText(text);
    revealText(message);
    printFormatted(2, message);
    failedEnd();
}

void checkOwnFile() {
    BlockText failure;
    if (checkProgramFile(failure) != 0) blockErrorEnd(failure);
}

void probeForCopy() {
    char signature[sizeof ResidentBlock::signature];
    platform::farRead(signature, ownField(offsetof(ResidentBlock, signature)), sizeof signature);
    copyId = findCopy(signature);
    if (copyId == 0) return;
    notResident = 0;
    readCopyLevel();
    copyPsp = multiplex(0x01).ax;
    readCopyPointers();
}

void runMaintenanceKeyword() {
    int16_t result = dispatchMaintenance();
    if (result == 1) normalEnd();
    if (result == -1) failedEnd();
}

void parseCommandLine() {
    if (parseArguments() == 0) return;
    printBanner(2);
    printFormatted(2, options.errorMessage, options.errorSubject);
    if (options.showUsage && level() == levelFull) {
        printFormatted(2, mainTexts::newline);
        printUsage(2);
    }
    failedEnd();
}

void showHiddenText() {
    char* text = blockText(hiddenTextText);
    revealText(text);
    printFormatted(1, text);
    normalEnd();
}

void showUsage() {
    printBanner(1);
    printUsage(1);
    printFormatted(1, mainTexts::newline);
    normalEnd();
}

void printHotkeyState(uint8_t enabled, uint16_t skip) {
    printFormatted(1, (enabled != 0 ? mainTexts::hotkeyEnabled : mainTexts::hotkeyDisabled) + skip,
                   mainTexts::hotkeyWord);
}

[[noreturn]] void release() {
    if (canRelease() != 0) errorEnd(mainTexts::cannotRelease);
    if (releaseCopy() != 0) errorEnd(mainTexts::releaseFailed);
    if (level() != levelNothing) {
        printBanner(1);
        printFormatted(1, mainTexts::released);
    }
    normalEnd();
}

// Steps for a copy found: refusals, release, or changes and the report.
[[noreturn]] void handleResidentCopy() {
    if (options.noInstall) outcomeFlags |= inhibitGiven;
    if (versionDiffers() != 0) errorEnd(mainTexts::versionDiffersMessage);
    if (options.weekdayGiven || options.levelGiven) errorEnd(mainTexts::cannotChange);
    if (options.releaseWanted) release();

    writeChanges();
    const char* toggleMessage = options.toggleWanted ? toggleHotkey() : nullptr;
    if (options.maintenanceArg != nullptr) outcomeFlags |= maintenanceRequested;

    bool quiet = level() == levelNothing && outcomeFlags != 0;
    if (!quiet) {
        printBanner(1);
        if (outcomeFlags & hotkeyToggled) printFormatted(1, toggleMessage, mainTexts::hotkeyWord);
        if (outcomeFlags & settingsChanged) printFormatted(1, mainTexts::settingsChangedMessage);
        if ((outcomeFlags & ~inhibitGiven) == 0) {
            printFormatted(1, mainTexts::residentIn,
                           copyPsp >= upperMemoryStart ? mainTexts::umbWord : mainTexts::mainMemoryWord);
            printHotkeyState(copyHotkeyEnabled(), 0);
        }
    }
    if (outcomeFlags & maintenanceRequested) maintenanceMessages(options.maintenanceArg);
    if (!quiet) {
        if (outcomeFlags == 0 || (outcomeFlags != hotkeyToggled && level() == levelFull))
            printSettingsReport();
        printFormatted(1, mainTexts::newline);
    }
    setCopyLabel();
    normalEnd();
}

void chooseMultiplexId() {
    if (options.wantedId == 0) {
        copyId = findFreeId();
        if (copyId == 0) errorEnd(mainTexts::noFreeId);
        return;
    }
    if (multiplexCall(static_cast<uint8_t>(options.wantedId), 0x00).al() != 0) errorEnd(mainTexts::idInUse);
    copyId = static_cast<uint8_t>(options.wantedId);
    platform::pokeb(ownField(offsetof(ResidentBlock, multiplexId)), copyId);
}

void printInstallMessages() {
    const char* place = placedInUmb || dataSegment - 0x10 >= upperMemoryStart ? mainTexts::umbWord
                                                                              : mainTexts::mainMemoryWord;
    uint8_t enabled = platform::peekb(ownField(offsetof(ResidentBlock, settings.hotkey.enabled)));
    const char* maintenance = options.maintenanceArg;
    if (options.compactMessages) {
        printFormatted(1, mainTexts::banner + compactBannerStart);
        printFormatted(1, mainTexts::reverseLineFeed);
        if (holidayMessage != nullptr)
            printFormatted(1, mainTexts::holidayLine + compactStart, holidayMessage);
        printFormatted(1, mainTexts::installedIn + compactStart, place);
        printHotkeyState(enabled, compactStart);
        if (maintenance != nullptr) maintenanceMessages(maintenance);
    } else if (level() == levelNothing) {
        if (maintenance != nullptr) maintenanceMessages(maintenance);
    } else {
        printBanner(1);
        if (holidayMessage != nullptr) printFormatted(1, mainTexts::holidayLine, holidayMessage);
        printFormatted(1, mainTexts::installedIn, place);
        printHotkeyState(enabled, 0);
        if (maintenance != nullptr) maintenanceMessages(maintenance);
        if (level() == levelFull) {
            readCopyPointers();
            printSettingsReport();
        }
        printFormatted(1, mainTexts::newline);
    }
}

// Steps for no copy found: the -I and -R answers, or a new copy.
[[noreturn]] void handleNoCopy() {
    if (options.noInstall) {
        if (level() != levelNothing) {
            printBanner(1);
            printFormatted(1, mainTexts::notResidentLine, mainTexts::notResidentWord);
        }
        normalEnd();
    }
    if (options.releaseWanted) errorEnd(mainTexts::notResidentYet);

    chooseMultiplexId();
    keepSize = paragraphsToKeep(residentLayout::blockEnd());
    holidayMessage = nullptr;
    if (settings.useHolidays != 0) {
        if (loadHolidays() < 0) failedEnd();
        keepSize =
            paragraphsToKeep(platform::peekw(FarPtr{residentSegment, residentLayout::holidayEndOffset()}));
    }
    placeResident(options.memoryStrategy);
    attachFkeyDriver();
    SettingsArea area;
    fillCopySettings(area);
    platform::farWrite(ownField(offsetof(ResidentBlock, settings)), &area, sizeof area);
    installCopy();
    setCopyLabel();
    multiplex(0x05, level());
    printInstallMessages();
    goResident();
}

} // namespace

void printBanner(uint16_t handle) {
    printFormatted(handle, mainTexts::banner);
}

void runCommandFlow() {
    resetRunState();
    startUp();
    checkOwnFile();
    if (loadSettings() != 0) errorEnd(mainTexts::badDefaults);
    probeForCopy();
    runMaintenanceKeyword();
    if (checkTextBlock() != 0) blockErrorEnd(blockAlteredText);
    parseCommandLine();
    if (options.hiddenTextWanted) showHiddenText();
    if (options.helpWanted) showUsage();
    if (notResident) handleNoCopy();
    handleResidentCopy();
}

void programEntry(platform::Regs&) {
    runCommandFlow();
}
