// The DOS records that programs see in memory: the memory control block, the program segment prefix and the
// header of an MZ program file. Packed, little-endian, with their published offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace sim::dos {

// One paragraph below every memory block.
struct [[gnu::packed]] Mcb {
    uint8_t type;   // 'M' more blocks follow, 'Z' the last block of the chain
    uint16_t owner; // the owning PSP's segment; 0 = free, 8 = DOS itself
    uint16_t size;  // paragraphs, not counting this one
    uint8_t reserved[3];
    char name[8]; // the owner's program name, NUL-terminated only when shorter than 8
};
static_assert(sizeof(Mcb) == 16);
static_assert(offsetof(Mcb, owner) == 1 && offsetof(Mcb, size) == 3 && offsetof(Mcb, name) == 8);

inline constexpr uint8_t mcbMore = 'M';
inline constexpr uint8_t mcbLast = 'Z';
inline constexpr uint16_t ownerFree = 0x0000;
inline constexpr uint16_t ownerDos = 0x0008;

inline constexpr uint8_t handleTableSize = 20;
inline constexpr uint8_t closedHandle = 0xFF;

// The 256 bytes in front of every program.
struct [[gnu::packed]] Psp {
    uint8_t int20[2];   // CD 20: a far return to offset 0 ends the process
    uint16_t memoryEnd; // the first segment past the program's memory
    uint8_t reserved04;
    uint8_t cpmCall[5];
    platform::FarAddress terminateVector; // INT 22h, 23h, 24h as they were when the program started
    platform::FarAddress breakVector;
    platform::FarAddress criticalErrorVector;
    uint16_t parent;
    uint8_t handles[handleTableSize]; // the handle table: an open-file number per handle, FFh = closed
    uint16_t environment;
    platform::FarAddress savedStack;
    uint16_t handleCount;
    platform::FarAddress handleTable; // where the handle table lies (at offset 18h unless moved)
    platform::FarAddress previousPsp;
    uint8_t reserved3C[4];
    uint16_t dosVersion;
    uint8_t reserved42[14];
    uint8_t dosCall[3]; // INT 21h, RETF
    uint8_t reserved53[9];
    uint8_t fcb1[16];
    uint8_t fcb2[20];
    uint8_t tailLength;
    uint8_t tail[127]; // the command tail, ended by CR
};
static_assert(sizeof(Psp) == 256);
static_assert(offsetof(Psp, memoryEnd) == 0x02 && offsetof(Psp, parent) == 0x16);
static_assert(offsetof(Psp, handles) == 0x18 && offsetof(Psp, environment) == 0x2C);
static_assert(offsetof(Psp, handleCount) == 0x32 && offsetof(Psp, handleTable) == 0x34);
static_assert(offsetof(Psp, dosCall) == 0x50 && offsetof(Psp, fcb1) == 0x5C);
static_assert(offsetof(Psp, tailLength) == 0x80 && offsetof(Psp, tail) == 0x81);

// The longest command tail: its CR must still lie inside the PSP.
inline constexpr size_t maxTailLength = 126;

struct [[gnu::packed]] ExeHeader {
    uint16_t signature; // "MZ"
    uint16_t lastPageBytes;
    uint16_t pages; // 512-byte pages of the file, the last one counted whole
    uint16_t relocationCount;
    uint16_t headerParagraphs;
    uint16_t minAlloc; // paragraphs the program needs beyond its load module
    uint16_t maxAlloc; // paragraphs it would like
    uint16_t ss, sp;
    uint16_t checksum;
    uint16_t ip, cs;
    uint16_t relocationOffset;
    uint16_t overlay;
};
static_assert(sizeof(ExeHeader) == 28);

} // namespace sim::dos
