#include "runtime/startup.h"

#include <cstddef>
#include <cstring>

#include "platform/platform.h"
#include "resident/residentblock.h"
#include "runtime/chars.h"
#include "runtime/dos.h"
#include "runtime/image.h"
#include "runtime/process.h"
#include "runtime/startup_texts.h"

uint16_t pspSegment;
uint16_t residentSegment;
uint16_t dataSegment;
uint16_t dosVersion;
char programPath[144];
char programDrive[driveBufferSize];
char programDir[dirBufferSize];
char programName[nameBufferSize];
uint16_t programNameLength;
char programExt[extBufferSize];
uint16_t argCount;
char** argVector;

namespace {

using platform::FarPtr;

// The command tail (PSP 81h to the first CR, and never past the PSP's end) holds at most 127 bytes, so at
// most 64 words.
constexpr uint16_t tailOffset = 0x81;
constexpr uint16_t tailLimit = 0x100 - tailOffset;
constexpr uint16_t maxWords = (tailLimit + 1) / 2;
// The host side of the argument vector: pointers to programPath and to the strings in the heap.
char* argPointers[maxWords + 2];

// DOS keeps an environment block below 32 KB; the path trailer must lie inside it.
constexpr uint16_t environmentLimit = 0x8000;

constexpr uint16_t heapHeaderSize = 4;
constexpr uint16_t heapTerminal = 0xFFFF;
constexpr uint16_t heapTaken = 0xFFFF;
// Right above the stack: its initial SP.
uint16_t heapStart() {
    return layout::stackTop();
}

FarPtr data(uint16_t offset) {
    return FarPtr{dataSegment, offset};
}
uint16_t headerNext(uint16_t at) {
    return platform::peekw(data(at));
}
uint16_t headerInUse(uint16_t at) {
    return platform::peekw(data(static_cast<uint16_t>(at + 2)));
}
void writeHeader(uint16_t at, uint16_t next, uint16_t inUse) {
    platform::pokew(data(at), next);
    platform::pokew(data(static_cast<uint16_t>(at + 2)), inUse);
}

// Writes the banner and one message with DOS 2's "$"-ended string output, then ends through the INT 20h at
// the start of the PSP, which is all that DOS 2 offers (it gives no exit code).
[[noreturn]] void refuseOldDos() {
    const char* const texts[] = {startupTexts::libraryBanner, startupTexts::versionMessage};
    for (const char* text : texts) writeConsoleString(text);
    platform::Regs r;
    platform::farCall(FarPtr{pspSegment, 0}, r);
    __builtin_unreachable(); // INT 20h ends the process
}

void checkDosVersion() {
    platform::Regs r;
    r.ax = 0x3000;
    platform::intr(0x21, r);
    dosVersion = static_cast<uint16_t>(r.al() << 8 | r.ah());
    if (dosVersion >= 0x030A) return;
    if (dosVersion <= 0x0200) refuseOldDos();
    // Both texts end in "$" for DOS 2, which the handle write leaves out.
    writeHandle(2, startupTexts::libraryBanner, sizeof startupTexts::libraryBanner - 2);
    writeHandle(2, startupTexts::versionMessage, sizeof startupTexts::versionMessage - 2);
    exitProcess(2);
}

// The path DOS stores behind the environment strings, after the word 0001h.
void findProgramPath() {
    uint16_t environment = platform::peekw(FarPtr{pspSegment, 0x2C});
    uint16_t at = 0;
    while (at + 1 < environmentLimit && !(platform::peekb(FarPtr{environment, at}) == 0x01 &&
                                          platform::peekb(FarPtr{environment, uint16_t(at + 1)}) == 0x00))
        ++at;
    if (at + 1 >= environmentLimit) fatalStartError(startupTexts::badPath);
    at = static_cast<uint16_t>(at + 2);
    for (uint16_t i = 0; i < sizeof programPath; ++i) {
        programPath[i] = static_cast<char>(platform::peekb(FarPtr{environment, uint16_t(at + i)}));
        if (programPath[i] == 0) return;
    }
    programPath[0] = 0; // longer than DOS's own limit: not a path this program can use
    fatalStartError(startupTexts::badPath);
}

void checkPc98Dos() {
    platform::Regs r;
    r.ax = 0x0000;
    r.cx = 0x0012;
    platform::intr(0xDC, r);
    if (r.ax == 0x0000) fatalStartError(startupTexts::wrongDos);
}

// An 80186 or later masks the shift count; of the others only the NEC V20/V30 keep the carry through the
// bytes 0Fh 14h C0h.
void checkProcessor() {
    if (platform::shiftCountIsMasked()) return;
    if (platform::necBitSetKeepsCarry()) return;
    fatalStartError(startupTexts::cpu8086);
}

void checkDisplayMode() {
    if (platform::peekb(FarPtr{0x0000, 0x0501}) & 0x08) fatalStartError(startupTexts::hiresMode);
}

// The heap runs from the top of the stack to the end of the 64 KB segment or of the program's memory.
void setUpHeap() {
    uint16_t memoryEnd = platform::peekw(FarPtr{pspSegment, 0x02});
    uint32_t available = memoryEnd > dataSegment ? memoryEnd - dataSegment : 0;
    if (available > 0x1000) {
        platform::Regs r;
        r.ax = 0x4A00;
        r.es = pspSegment;
        r.bx = static_cast<uint16_t>(dataSegment - pspSegment + 0x1000);
        platform::intr(0x21, r);
        available = 0x1000;
    }
    uint32_t top = available * 16 - 2;
    if (available * 16 < 2 || top < uint32_t(heapStart()) + heapHeaderSize)
        fatalStartError(startupTexts::noMemory);
    platform::pokew(data(static_cast<uint16_t>(top)), heapTerminal);
    writeHeader(heapStart(), static_cast<uint16_t>(top), 0);
}

void buildArguments() {
    char tail[tailLimit];
    uint16_t length = 0;
    while (length < tailLimit) {
        char c = static_cast<char>(platform::peekb(FarPtr{pspSegment, uint16_t(tailOffset + length)}));
        if (c == '\r') break;
        tail[length++] = c;
    }
    uint16_t words = 0;
    for (uint16_t i = 0; i < length; ++i)
        if (!isBlank(tail[i]) && (i == 0 || isBlank(tail[i - 1]))) ++words;
    argCount = static_cast<uint16_t>(words + 1);
    // The vector as the program keeps it in its heap: the near offsets of the strings (the path is a
    // variable of its own), ended by 0. argVector holds the same strings as pointers.
    uint16_t nearVector = allocOrDie(static_cast<uint16_t>((argCount + 1) * 2));
    argPointers[0] = programPath;
    uint16_t n = 1;
    for (uint16_t i = 0; i < length;) {
        if (isBlank(tail[i])) {
            ++i;
            continue;
        }
        uint16_t end = i;
        while (end < length && !isBlank(tail[end])) ++end;
        uint16_t word = allocOrDie(static_cast<uint16_t>(end - i + 1));
        std::memcpy(platform::nearAddress(word), tail + i, end - i);
        platform::pokew(data(static_cast<uint16_t>(nearVector + 2 * n)), word);
        argPointers[n++] = static_cast<char*>(platform::nearAddress(word));
        i = end;
    }
    argPointers[n] = nullptr;
    argVector = argPointers;
}

void copyPart(char* to, uint16_t size, const char* from, size_t length, bool& cut) {
    if (to == nullptr) return;
    if (length >= size) {
        length = size - 1;
        cut = true;
    }
    std::memcpy(to, from, length);
    to[length] = 0;
}

// The data segment is the program image. The program's entry has already moved the stack into it, as every
// routine's entry does.
void enterDataSegment() {
    platform::Regs r;
    r.ax = 0x5100; // the PSP that DOS passed in DS and ES at the entry
    platform::intr(0x21, r);
    pspSegment = r.bx;
    dataSegment = static_cast<uint16_t>(pspSegment + 0x10);
    residentSegment = dataSegment;
    platform::clearDirection();
    platform::pokew(blockField(residentSegment, offsetof(ResidentBlock, residentPsp)), pspSegment);
}

} // namespace

void fatalStartError(const char* text, uint16_t length) {
    writeHandle(2, startupTexts::libraryBanner, sizeof startupTexts::libraryBanner - 2);
    writeHandle(2, programName, programNameLength);
    writeHandle(2, text, length);
    exitProcess(2);
}

uint16_t heapAlloc(uint16_t size) {
    for (uint16_t at = heapStart(); headerNext(at) != heapTerminal; at = headerNext(at)) {
        uint32_t next = headerNext(at);
        uint32_t dataStart = uint32_t(at) + heapHeaderSize;
        if (headerInUse(at) != 0 || next < dataStart || next - dataStart < size) continue;
        uint32_t rest = dataStart + size;
        if (next - rest > heapHeaderSize) {
            writeHeader(static_cast<uint16_t>(rest), static_cast<uint16_t>(next), 0);
            next = rest;
        }
        writeHeader(at, static_cast<uint16_t>(next), heapTaken);
        std::memset(platform::nearAddress(static_cast<uint16_t>(dataStart)), 0, size);
        return static_cast<uint16_t>(dataStart);
    }
    return 0;
}

uint16_t allocOrDie(uint16_t size) {
    uint16_t block = heapAlloc(size);
    if (block == 0) fatalStartError(startupTexts::noMemory);
    return block;
}

int16_t splitPath(const char* path, char* drive, char* dir, char* name, char* ext) {
    char* const parts[] = {drive, dir, name, ext};
    for (char* part : parts)
        if (part != nullptr) part[0] = 0;
    bool cut = false;
    if (path[0] == 0) return 0;
    if (path[1] == ':') {
        copyPart(drive, driveBufferSize, path, 2, cut);
        path += 2;
    }
    const char* nameStart = path;
    for (const char* p = path; *p != 0; ++p) {
        if (isLeadByte(static_cast<uint8_t>(*p))) {
            if (*++p == 0) break;
        } else if (*p == '\\') {
            nameStart = p + 1;
        }
    }
    copyPart(dir, dirBufferSize, path, nameStart - path, cut);
    const char* dot = nameStart;
    while (*dot != 0 && *dot != '.') {
        if (isLeadByte(static_cast<uint8_t>(*dot)) && dot[1] != 0) ++dot;
        ++dot;
    }
    copyPart(name, nameBufferSize, nameStart, dot - nameStart, cut);
    if (*dot == '.' && dot[1] != 0) copyPart(ext, extBufferSize, dot, std::strlen(dot), cut);
    return cut ? -1 : 0;
}

void startUp() {
    programPath[0] = programDrive[0] = programDir[0] = programName[0] = programExt[0] = 0;
    programNameLength = 0;
    argCount = 0;
    argVector = nullptr;
    enterDataSegment();
    checkDosVersion();
    findProgramPath();
    if (splitPath(programPath, programDrive, programDir, programName, programExt) != 0)
        fatalStartError(startupTexts::badPath);
    programNameLength = static_cast<uint16_t>(std::strlen(programName));
    checkPc98Dos();
    checkProcessor();
    checkDisplayMode();
    setUpHeap();
    buildArguments();
}
