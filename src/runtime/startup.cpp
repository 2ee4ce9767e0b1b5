#include "runtime/startup.h"

#include <cstddef>
#include <cstring>

#include "platform/platform.h"
#include "resident/residentblock.h"
#include "runtime/chars.h"
#include "runtime/dos.h"
#include "runtime/image.h"
#include "runtime/nearheap.h"
#include "runtime/process.h"
#include "runtime/startup_texts.h"

uint16_t pspSegment;
uint16_t residentSegment;
uint16_t dataSegment;
uint16_t dosVersion;
char programPath[sizeof StartRecord::programPath];
char programDrive[sizeof StartRecord::programDrive];
char programDir[sizeof StartRecord::programDir];
char programName[sizeof StartRecord::programName];
uint16_t programNameLength;
char programExt[sizeof StartRecord::programExt];
uint16_t argCount;
char** argVector;

namespace {

using nearheap::data;
using platform::FarPtr;

// The command tail (PSP 81h to the first CR, and never past the PSP's end) holds at most 127 bytes, so at
// most 64 words.
constexpr uint16_t tailOffset = 0x81;
constexpr uint16_t tailLimit = 0x100 - tailOffset;
constexpr uint16_t maxWords = (tailLimit + 1) / 2;
// The host side of the argument vector: pointers to programPath and to the strings in the heap.
char* argPointers[maxWords + 2];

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
    if (available * 16 < 2 || top < uint32_t(nearheap::start()) + nearheap::headerSize)
        fatalStartError(startupTexts::noMemory);
    platform::pokew(data(static_cast<uint16_t>(top)), heapTerminal);
    nearheap::writeHeader(nearheap::start(), static_cast<uint16_t>(top), 0);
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

// The data segment is the program image. The program's entry has already moved the stack into it, as every
// routine's entry does, and cleared the direction flag.
void enterDataSegment() {
    platform::Regs r;
    r.ax = 0x5100; // the PSP that DOS passed in DS and ES at the entry
    platform::intr(0x21, r);
    pspSegment = r.bx;
    dataSegment = static_cast<uint16_t>(pspSegment + 0x10);
    residentSegment = dataSegment;
    platform::pokew(blockField(residentSegment, offsetof(ResidentBlock, residentPsp)), pspSegment);
}

// What the program's entry found before the compiled program ran: the DOS version, the path and its parts.
void takeOverStartRecord() {
    StartRecord found;
    platform::farRead(&found, data(layout::startRecord()), sizeof found);
    dosVersion = found.dosVersion;
    std::memcpy(programPath, found.programPath, sizeof programPath);
    std::memcpy(programDrive, found.programDrive, sizeof programDrive);
    std::memcpy(programDir, found.programDir, sizeof programDir);
    std::memcpy(programName, found.programName, sizeof programName);
    programNameLength = found.programNameLength;
    std::memcpy(programExt, found.programExt, sizeof programExt);
}

} // namespace

void startUp() {
    argCount = 0;
    argVector = nullptr;
    enterDataSegment();
    takeOverStartRecord();
    checkDisplayMode();
    setUpHeap();
    buildArguments();
}
