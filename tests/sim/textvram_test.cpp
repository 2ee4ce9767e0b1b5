// Text VRAM as code and the host see it: the attribute plane at A200h holds one byte a cell at the even
// addresses; an odd address there reads FFh and keeps nothing written to it. The character plane below it
// and the memory above it keep every byte.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/platform.h"
#include "sim/core/machine.h"

using namespace sim;
using platform::FarPtr;
using platform::Regs;

namespace {

constexpr FarPtr code{0x4000, 0x0000};

// Real code that stores value at seg:off (STOSB or STOSW), then reads the same place back into AL or AX
// and returns far.
std::vector<uint8_t> storeAndLoad(FarPtr at, uint16_t value, bool word) {
    const auto lo = [](uint16_t v) { return static_cast<uint8_t>(v); };
    const auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
    return {0xFC, // cld
            0xB8,
            lo(at.seg),
            hi(at.seg), // mov ax, seg
            0x8E,
            0xC0, // mov es, ax
            0xBF,
            lo(at.off),
            hi(at.off), // mov di, off
            0xB8,
            lo(value),
            hi(value),                                // mov ax, value
            static_cast<uint8_t>(word ? 0xAB : 0xAA), // stosw / stosb
            0xBF,
            lo(at.off),
            hi(at.off), // mov di, off
            0x26,
            static_cast<uint8_t>(word ? 0x8B : 0x8A),
            0x05,  // mov ax/al, es:[di]
            0xCB}; // retf
}

} // namespace

TEST(TextVram, OddAttributeBytesReadFFhAndTakeNoWrites) {
    struct Case {
        const char* what;
        FarPtr at;
        bool word;
        uint16_t value, read; // written, then read back by the code (AL or AX)
    };
    const Case cases[] = {
        {"byte 00h at the first odd attribute address", {attrSegment, 0x0001}, false, 0x0000, 0x00FF},
        {"byte 00h at the last odd attribute address", {attrSegment, 0x1FFF}, false, 0x0000, 0x00FF},
        {"byte at an even attribute address", {attrSegment, 0x0002}, false, 0x0042, 0x0042},
        {"word at a cell: the attribute and FFh", {attrSegment, 0x0100}, true, 0x1234, 0xFF34},
        {"word at an odd address: its high byte is the next cell's attribute",
         {attrSegment, 0x0101},
         true,
         0x5678,
         0x56FF},
        {"word into the plane from the character plane", {textSegment, 0x1FFF}, true, 0x1234, 0x1234},
        {"word out of the plane: its high byte is kept above it",
         {attrSegment, 0x1FFF},
         true,
         0x1234,
         0x12FF},
        {"byte at an odd character address", {textSegment, 0x1FFF}, false, 0x0000, 0x0000},
        {"byte just past the attribute plane", {0xA400, 0x0001}, false, 0x0000, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine{BootConfig{}};
        machine.setDeadline(second);
        const std::vector<uint8_t> bytes = storeAndLoad(c.at, c.value, c.word);
        machine.writeCode(code, bytes.data(), bytes.size());
        Regs r;
        machine.farCall(code, r);
        EXPECT_EQ(c.word ? r.ax : r.al(), c.read);
        // The host sees what the code read.
        const uint16_t host = c.word ? machine.readWord(c.at) : machine.readByte(c.at);
        EXPECT_EQ(host, c.read);
    }
}

TEST(TextVram, TheHostsWritesAtOddAttributeAddressesAreLostAsWell) {
    Machine machine{BootConfig{}};
    const FarPtr odd{attrSegment, 0x00A1}, even{attrSegment, 0x00A2};
    machine.writeByte(odd, 0x00);
    machine.writeWord(even, 0x0041);
    EXPECT_EQ(machine.readByte(odd), 0xFF);
    EXPECT_EQ(machine.readWord(even), 0xFF41);
    const uint8_t zeros[4] = {};
    machine.writeCode(FarPtr{attrSegment, 0x00B0}, zeros, sizeof zeros);
    EXPECT_EQ(machine.readWord(FarPtr{attrSegment, 0x00B0}), 0xFF00);
    EXPECT_EQ(machine.readWord(FarPtr{attrSegment, 0x00B2}), 0xFF00);
}
