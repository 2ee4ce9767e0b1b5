#include "runtime/memory.h"

#include <cstring>

#include "command/runstate.h"
#include "platform/platform.h"
#include "resident/residentblock.h"
#include "runtime/process.h"

namespace {

using platform::FarPtr;
using platform::Regs;

// DOS's memory control block, one paragraph below the block it describes.
struct [[gnu::packed]] MemoryControlBlock {
    uint8_t type;   // 'M' more blocks follow, 'Z' the last block
    uint16_t owner; // the owning PSP's segment
    uint16_t size;  // paragraphs, this one not counted
    uint8_t reserved[3];
    char ownerName[8]; // NUL-terminated only when shorter than 8
};
static_assert(sizeof(MemoryControlBlock) == 16);
static_assert(offsetof(MemoryControlBlock, size) == 3 && offsetof(MemoryControlBlock, ownerName) == 8);

constexpr uint8_t moreBlocks = 'M';
constexpr uint8_t lastBlock = 'Z';
constexpr uint16_t upperMemoryStart = 0xA000;
constexpr uint16_t pspParagraphs = 0x10;
constexpr uint16_t noUpperMemory = 0x00;

// PSP fields.
constexpr uint16_t memoryEndField = 0x02;
constexpr uint16_t environmentField = 0x2C;
constexpr uint16_t handleTableSegmentField = 0x36;

// The control block lies in DOS's memory, one paragraph below the block: read in, changed, written back.
FarPtr controlBlockPlace(uint16_t block) {
    return FarPtr{static_cast<uint16_t>(block - 1), 0};
}
MemoryControlBlock controlBlockOf(uint16_t block) {
    MemoryControlBlock m;
    platform::farRead(&m, controlBlockPlace(block), sizeof m);
    return m;
}
void writeControlBlock(uint16_t block, const MemoryControlBlock& m) {
    platform::farWrite(controlBlockPlace(block), &m, sizeof m);
}

void nameOwner(MemoryControlBlock& m) {
    const uint16_t length = programNameLength < sizeof m.ownerName ? programNameLength : sizeof m.ownerName;
    std::memset(m.ownerName, 0, sizeof m.ownerName);
    std::memcpy(m.ownerName, programName, length);
}

// INT 21h with AX and BX; the registers as DOS leaves them.
Regs dosCall(uint16_t ax, uint16_t bx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    platform::intr(0x21, r);
    return r;
}

void copyKeptParagraphs(uint16_t to) {
    platform::farCopy(FarPtr{to, 0}, FarPtr{pspSegment, 0}, static_cast<uint16_t>(keepSize * 16));
}

// The copy now lives in the block at psp.
void settleCopyAt(uint16_t psp) {
    pspSegment = psp;
    residentSegment = static_cast<uint16_t>(psp + pspParagraphs);
    platform::pokew(blockField(residentSegment, offsetof(ResidentBlock, residentPsp)), psp);
}

} // namespace

void placeResident(uint16_t strategy) {
    if (dosVersion >= 0x0500 && pspSegment < upperMemoryStart && strategy != noUpperMemory)
        copyToUpperMemory(strategy);
    absorbEnvironment();
}

void copyToUpperMemory(uint16_t strategy) {
    const uint16_t keptLink = dosCall(0x5802).al();
    if (dosCall(0x5803, 1).carry()) return;
    const uint16_t keptStrategy = dosCall(0x5800).ax;
    if (!dosCall(0x5801, strategy).carry()) {
        const Regs allocated = dosCall(0x4800, keepSize);
        if (!allocated.carry()) {
            const uint16_t block = allocated.ax;
            placedInUmb = 1;
            copyKeptParagraphs(block);
            // DOS turns the copied PSP into one of the block's own and makes it current for a moment.
            Regs child;
            child.ax = 0x5500;
            child.dx = block;
            child.si = static_cast<uint16_t>(block + controlBlockOf(block).size);
            platform::intr(0x21, child);
            dosCall(0x5000, pspSegment);
            settleCopyAt(block);
            MemoryControlBlock owner = controlBlockOf(block);
            nameOwner(owner);
            writeControlBlock(block, owner);
        }
        dosCall(0x5801, keptStrategy);
    }
    dosCall(0x5803, keptLink);
}

void absorbEnvironment() {
    const uint16_t environment = platform::peekw(FarPtr{pspSegment, environmentField});
    MemoryControlBlock below = controlBlockOf(environment);
    if (below.type != moreBlocks) return;
    if (static_cast<uint16_t>(environment + below.size + 1) != pspSegment) return;
    const MemoryControlBlock own = controlBlockOf(pspSegment);
    below.type = own.type;
    below.size = static_cast<uint16_t>(below.size + own.size + 1);
    writeControlBlock(environment, below);
    copyKeptParagraphs(environment);
    settleCopyAt(environment);
    // The handle table moved with the PSP; the environment has no block of its own any more.
    platform::pokew(FarPtr{environment, handleTableSegmentField}, environment);
    platform::pokew(FarPtr{environment, environmentField},
                    platform::peekw(FarPtr{environment, memoryEndField}));
    below.owner = environment;
    nameOwner(below);
    writeControlBlock(environment, below);
    if (placedInUmb != 0) {
        Regs r;
        r.ax = 0x4A00;
        r.es = environment;
        r.bx = keepSize;
        platform::intr(0x21, r);
    } else {
        dosCall(0x5000, environment);
    }
    environmentAbsorbed = 1;
}

// The environment field may name a block long given back, or (after the copy moved over its environment)
// no block at all: only a control block that DOS could have made, owned by the PSP, is freed.
void freeKeptEnvironment(uint16_t psp) {
    const uint16_t environment = platform::peekw(FarPtr{psp, environmentField});
    if (environment == 0) return;
    const MemoryControlBlock m = controlBlockOf(environment);
    if ((m.type != moreBlocks && m.type != lastBlock) || m.owner != psp) return;
    Regs r;
    r.ax = 0x4900;
    r.es = environment;
    platform::intr(0x21, r);
}
