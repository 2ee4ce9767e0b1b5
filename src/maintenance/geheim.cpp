#include "maintenance/geheim.h"

#include <cstddef>
#include <cstring>

#include "command/main.h"
#include "command/runstate.h"
#include "command/tsrmain.h"
#include "config/default.h"
#include "config/getopt.h"
#include "platform/platform.h"
#include "resident/residentblock.h"
#include "runtime/files.h"
#include "runtime/handles.h"
#include "runtime/image.h"
#include "runtime/printf.h"
#include "runtime/process.h"

namespace {

using platform::FarPtr;
using platform::Regs;

constexpr uint16_t openingLength = sizeof geheimTexts::openingMarker - 1;
constexpr uint16_t closingLength = sizeof geheimTexts::closingMarker - 1;

// For a text used once: made readable, then handed on.
const char* revealed(BlockText id) {
    char* text = blockText(id);
    revealText(text);
    return text;
}

// ---------------------------------------------------------------- storing the block in the program file

// DOS's largest block within one segment: 0FFFh paragraphs, 65,520 bytes. Longer files keep their tail as it
// is, since the rewrite opens the file without cutting it.
constexpr uint16_t fileBlockParagraphs = 0x0FFF;
constexpr uint16_t fileBlockSize = fileBlockParagraphs * 16;

int16_t allocateFileBlock(uint16_t& segment) {
    Regs r;
    r.ax = 0x4800;
    r.bx = fileBlockParagraphs;
    platform::intr(0x21, r);
    segment = r.ax;
    return r.carry() ? -1 : 0;
}

int16_t readWholeFile(uint16_t segment, uint16_t& length) {
    int16_t handle = openFile(programPath, forReading);
    if (handle < 0) return -1;
    int16_t read = readFileFar(static_cast<uint16_t>(handle), FarPtr{segment, 0}, fileBlockSize, length);
    int16_t closed = closeFile(static_cast<uint16_t>(handle));
    return read == 0 && closed == 0 ? 0 : -1;
}

// The program file in a memory block of its own: its segment and the file's length.
int16_t loadOwnFile(uint16_t& segment, uint16_t& length) {
    if (allocateFileBlock(segment) == 0 && readWholeFile(segment, length) == 0) return 0;
    printBanner(2);
    printFormatted(2, revealed(ownFileUnreadableText),
                   static_cast<unsigned>(static_cast<uint8_t>(programPath[0])));
    return -1;
}

// The rewritten bytes over the file from its start, with the file's date and time kept. A write that fails
// once writing has begun, or a date and time that DOS does not set back, leaves the file changed: the
// original bytes (the range from..to complemented back) go over it again and the date and time are set once
// more, so that a failed rewrite leaves the file as it was wherever DOS lets it. The failure is reported
// either way.
int16_t writeOwnFile(uint16_t segment, uint16_t length, uint16_t from, uint16_t to) {
    int16_t handle = openFile(programPath, forWriting);
    if (handle >= 0) {
        uint16_t h = static_cast<uint16_t>(handle);
        FileStamp stamp{0, 0};
        bool written = false;
        if (getFileStamp(h, stamp) == 0) {
            written = writeFileFar(h, FarPtr{segment, 0}, length) == 0 && setFileStamp(h, stamp) == 0;
            if (!written) {
                complementBytes(segment, from, to);
                if (rewindFile(h) == 0) writeFileFar(h, FarPtr{segment, 0}, length);
                setFileStamp(h, stamp);
            }
        }
        if (closeFile(h) == 0 && written) return 0;
    }
    printBanner(2);
    printFormatted(2, revealed(ownFileUnwritableText), programPath);
    return -1;
}

int16_t reportMissingMarker(uint16_t markerOffset) {
    char* marker = blockBytes(markerOffset);
    revealText(marker);
    printBanner(2);
    printFormatted(2, revealed(markerMissingText), marker);
    return -1;
}

// The markers are looked for as the block in memory holds them, which is how the file stores them: in the
// complemented form they have no 00h to end them, so their lengths come from their plain texts. The closing
// marker is looked for behind the opening one, with room for its whole field before the file's end.
int16_t toggleBlockInFile() {
    uint16_t segment = 0, length = 0;
    if (loadOwnFile(segment, length) != 0) return -1;
    const uint8_t* opening = reinterpret_cast<const uint8_t*>(blockBytes(0));
    const uint8_t* closing = reinterpret_cast<const uint8_t*>(blockBytes(textBlock::closingFieldOffset));

    uint16_t start = findBytes(FarPtr{segment, 0}, length, opening, openingLength);
    if (start == noPosition) return reportMissingMarker(0);
    uint16_t from = static_cast<uint16_t>(start + openingLength);
    uint16_t slack = textBlock::closingFieldSize - closingLength;
    uint16_t searchable = length - from > slack ? static_cast<uint16_t>(length - from - slack) : 0;
    uint16_t found = findBytes(FarPtr{segment, from}, searchable, closing, closingLength);
    if (found == noPosition) return reportMissingMarker(textBlock::closingFieldOffset);

    uint16_t end = static_cast<uint16_t>(from + found + textBlock::closingFieldSize);
    complementBytes(segment, start, end);
    return writeOwnFile(segment, length, start, end);
}

// The two commands that store the block one way or the other; the texts they print are revealed only while
// the block in memory is complemented (revealText does nothing otherwise).
int16_t storeBlockAs(bool complemented, BlockText stateWord) {
    if ((blockComplemented() != 0) == complemented) {
        printBanner(2);
        const char* message = revealed(alreadyStoredText);
        printFormatted(2, message, revealed(stateWord));
        return -1;
    }
    if (toggleBlockInFile() != 0) return -1;
    printBanner(1);
    const char* message = revealed(nowStoredText);
    printFormatted(1, message, revealed(stateWord));
    return 1;
}

int16_t complementCommand() {
    return storeBlockAs(true, complementedWordText);
}

int16_t plainCommand() {
    return storeBlockAs(false, plainWordText);
}

// ---------------------------------------------------------------- revision lines

constexpr uint16_t headerKeywordLength = 7; // "$Header"
constexpr uint16_t nameLimit = 12;
constexpr uint16_t nameColumns = 13;

void putCharacter(char c) {
    Regs r;
    r.ax = 0x0200;
    r.setDl(static_cast<uint8_t>(c));
    platform::intr(0x21, r);
}

const char* dataText(uint16_t offset) {
    return static_cast<const char*>(platform::nearAddress(offset));
}

// DOS prints the image's bytes from this offset up to the next "$".
void putUpToDollar(uint16_t offset) {
    Regs r;
    r.ax = 0x0900;
    r.ds = dataSegment;
    r.dx = offset;
    platform::intr(0x21, r);
}

// "\t", the module's file name in 13 columns, ":" and the fields behind it; at is the line's offset.
void printRevisionLine(uint16_t at, const char* lineEnd) {
    const char* line = dataText(at);
    auto offsetOf = [&](const char* p) { return static_cast<uint16_t>(at + (p - line)); };
    putCharacter('\t');
    const char* blank = std::strchr(line, ' ');
    if (blank == nullptr) {
        putUpToDollar(offsetOf(line + 1));
    } else {
        const char* name = blank + 1;
        uint16_t n = 0;
        for (; n < nameLimit && name[n] != ' ' && name[n] != 0; ++n) putCharacter(name[n]);
        for (; n < nameColumns; ++n) putCharacter(' ');
        putCharacter(':');
        const char* nameEnd = std::strchr(name, ' ');
        if (nameEnd != nullptr) putUpToDollar(offsetOf(nameEnd + 1));
    }
    printFormatted(1, lineEnd);
}

// Every revision line in the image's order, found by the "$Header" that begins the module's own.
int16_t listRevisions() {
    printBanner(1);
    const char* lineEnd = revealed(lineEndText);
    const uint8_t* key = reinterpret_cast<const uint8_t*>(imageTexts::revisionGeheim);
    uint16_t size = image::revisionsSize();
    for (uint16_t from = 0;;) {
        const FarPtr lines{dataSegment, static_cast<uint16_t>(image::revisionsOffset() + from)};
        uint16_t at = findBytes(lines, static_cast<uint16_t>(size - from), key, headerKeywordLength);
        if (at == noPosition) break;
        printRevisionLine(static_cast<uint16_t>(image::revisionsOffset() + from + at), lineEnd);
        from = static_cast<uint16_t>(from + at + headerKeywordLength);
    }
    printFormatted(1, lineEnd);
    return 1;
}

// ---------------------------------------------------------------- state dump

constexpr uint16_t versionScanLimit = 20;

// The copy's version text: the word between its first two blanks when it begins with "$", the whole text
// when it begins with a digit, nothing otherwise.
void printCopyVersion() {
    Regs r = multiplex(0x10);
    FarPtr text{r.es, r.di};
    uint8_t first = platform::peekb(text);
    if (first >= '0' && first <= '9') {
        printFormatted(1, revealed(dumpCopyVersionText), text);
        return;
    }
    if (first != '$') return;
    uint16_t blanks[2];
    uint8_t found = 0;
    for (uint16_t i = 0; i < versionScanLimit && found < 2; ++i) {
        uint8_t c = platform::peekb(platform::offsetBy(text, i));
        if (c == 0) break;
        if (c == ' ') blanks[found++] = i;
    }
    if (found < 2) return;
    unsigned length = static_cast<unsigned>(blanks[1] - blanks[0] - 1);
    printFormatted(1, revealed(dumpCopyVersionWordText), length,
                   platform::offsetBy(text, static_cast<uint16_t>(blanks[0] + 1)));
}

uint16_t vectorSegment(uint8_t number) {
    return platform::peekw(FarPtr{0x0000, static_cast<uint16_t>(number * 4 + 2)});
}

// The numbers of the copy's hooked interrupts, or only of those whose vector has left the copy's segment;
// returns how many were printed.
uint8_t printHookNumbers(const HookTable& hooks, uint16_t copySegment, bool takenOnly, const char* item) {
    uint8_t printed = 0;
    auto print = [&](const HookEntry& e) {
        if (takenOnly && vectorSegment(e.number) == copySegment) return;
        printFormatted(1, item, static_cast<unsigned>(e.number));
        ++printed;
    };
    for (const HookEntry& e : hooks.group1) print(e);
    for (const HookEntry& e : hooks.group2) print(e);
    return printed;
}

void printCopyState(const char* lineEnd) {
    printFormatted(1, revealed(dumpCopyHeadingText));
    Regs check = multiplex(0x00);
    printFormatted(1, revealed(dumpSignatureText), FarPtr{check.es, check.di});
    printCopyVersion();
    printFormatted(1, revealed(dumpCopyIdText), static_cast<unsigned>(copyId));
    Regs info = multiplex(0x01);
    printFormatted(1, revealed(dumpCopySegmentText), static_cast<unsigned>(info.ax));
    uint16_t paragraphs = platform::peekw(FarPtr{static_cast<uint16_t>(info.ax - 1), 3});
    printFormatted(1, revealed(dumpCopySizeText),
                   static_cast<unsigned>(static_cast<uint16_t>(paragraphs * 16)));

    HookTable hooks;
    platform::farRead(&hooks, FarPtr{info.es, info.di}, sizeof hooks);
    const char* item = revealed(dumpNumberText);
    printFormatted(1, revealed(dumpHookedText));
    printHookNumbers(hooks, info.es, false, item);
    printFormatted(1, lineEnd);
    printFormatted(1, revealed(dumpTakenOverText));
    if (printHookNumbers(hooks, info.es, true, item) == 0) {
        char* none = blockBytes(textBlock::closingFieldOffset);
        revealText(none);
        printFormatted(1, revealed(dumpWordText), none);
    }
    printFormatted(1, lineEnd);
}

int16_t dumpState() {
    printBanner(1);
    printFormatted(1, revealed(dumpTitleText));
    printFormatted(1, revealed(dumpPathText), programPath);
    char stamp[18];
    fileDateTimeText(programPath, stamp);
    printFormatted(1, revealed(dumpFileTimeText), stamp);
    const char* nameLine = revealed(dumpFileNameText);
    printFormatted(1, nameLine, revealed(programFileNameText));
    char version[sizeof ResidentBlock::versionText];
    platform::farRead(version, blockField(residentSegment, offsetof(ResidentBlock, versionText)),
                      sizeof version);
    printFormatted(1, revealed(dumpVersionText), version);
    const char* stateLine = revealed(dumpBlockStateText);
    printFormatted(1, stateLine,
                   revealed(blockComplemented() != 0 ? blockStoredComplementedText : blockStoredPlainText));
    const char* lineEnd = revealed(lineEndText);
    if (notResident == 0) printCopyState(lineEnd);
    printFormatted(1, lineEnd);
    return 1;
}

// ---------------------------------------------------------------- -P

constexpr uint8_t levelNothing = 2;
constexpr uint16_t farewellCompactStart = 4; // behind the "\n\t"
constexpr uint16_t pauseLines = 65535;
constexpr uint16_t gdcStatusPort = 0x60;
constexpr uint8_t gdcHorizontalBlank = 0x40;

// IOCTL 4400h: the handle is the console device with these bits of its device word set.
bool isConsole(uint16_t handle, uint8_t bits) {
    Regs r;
    r.ax = 0x4400;
    r.bx = handle;
    platform::intr(0x21, r);
    return !r.carry() && (r.dl() & bits) == bits;
}

void flushKeyboard() {
    Regs r;
    r.ax = 0x0C00;
    platform::intr(0x21, r);
}

bool keyWaiting() {
    Regs r;
    r.ax = 0x0B00;
    platform::intr(0x21, r);
    return r.al() != 0;
}

// Waits for one new key and throws it away.
void waitForKey() {
    flushKeyboard();
    while (!keyWaiting()) {
    }
    flushKeyboard();
}

// About 2.6 seconds: horizontal blanking periods of the text display, counted on the GDC's status.
void pauseForLines() {
    for (uint16_t n = 0; n < pauseLines; ++n) {
        while ((platform::inPort(gdcStatusPort) & gdcHorizontalBlank) == 0) {
        }
        while ((platform::inPort(gdcStatusPort) & gdcHorizontalBlank) != 0) {
        }
    }
}

// The two prompts are for a user at the console who asked for nothing but -P from a copy found.
bool promptsWanted() {
    return argCount == 2 && notResident == 0 && settings.messageLevel != levelNothing && isConsole(0, 0x81) &&
           isConsole(1, 0x82);
}

struct MaintenanceCommand {
    BlockText keyword;
    int16_t (*run)();
};

// Tried in this order; the end mark has no command.
const MaintenanceCommand commands[] = {
    {keywordComplementText, complementCommand},
    {keywordPlainText, plainCommand},
    {keywordRevisionsText, listRevisions},
    {keywordDumpText, dumpState},
    {blockTextCount, nullptr},
};

// A command-line argument has at most 127 bytes.
constexpr uint16_t wordBufferSize = 128;

} // namespace

char* blockBytes(uint16_t offset) {
    return static_cast<char*>(
        platform::nearAddress(static_cast<uint16_t>(image::textBlockOffset() + offset)));
}

int16_t dispatchMaintenance() {
    if (argCount < 2) return 0;
    const char* argument = argVector[1];
    if (std::strlen(argument) >= wordBufferSize) return 0;
    char word[wordBufferSize];
    std::strcpy(word, argument);
    toUpperAscii(word);
    for (const MaintenanceCommand* c = commands; c->run != nullptr; ++c)
        if (std::strcmp(word, revealed(c->keyword)) == 0) return c->run();
    return 0;
}

void maintenanceMessages(const char* maintenanceArg) {
    if (promptsWanted()) {
        const char* lineEnd = revealed(lineEndText);
        const char* first = revealed(promptFirstText);
        printFormatted(1, first, revealed(promptControlText), maintenanceArg);
        waitForKey();
        printFormatted(1, lineEnd);
        const char* second = revealed(promptSecondText);
        printFormatted(1, second, revealed(promptSecondControlText));
        waitForKey();
        printFormatted(1, lineEnd);
    }
    pauseForLines();
    if (settings.messageLevel == levelNothing) return;
    const char* farewell = revealed(farewellText);
    printFormatted(1,
                   notResident != 0 && options.compactMessages ? farewell + farewellCompactStart : farewell,
                   maintenanceArg);
}
