// The memory chain as a memory lister sees it after TOKIPOP in upper memory is released: the real MCBWALK
// (a walk through INT 21h 52h) and the shell's MEM both show the freed block and the free rest after it
// as two free blocks, as DOS leaves them until an allocation walks over them there.
#include <cstdio>
#include <optional>
#include <string>

#include "realcode/realcode.h"
#include "sim/dos/kernel.h"

using namespace realcode;
using sim::dos::MemoryBlock;

namespace {

using ChainWalk = RealCode;

// MCBWALK's line of a block.
std::string walkLine(char type, uint16_t mcb, uint16_t owner, uint16_t size) {
    char line[32];
    std::snprintf(line, sizeof line, "%c %04X %04X %04X\r\n", type, mcb, owner, size);
    return line;
}

// MEM's row of a free block.
std::string memFreeRow(uint16_t mcb, uint16_t size) {
    char row[40];
    std::snprintf(row, sizeof row, "%04Xh  %9u  free\r\n", mcb + 1u, size * 16u);
    return row;
}

} // namespace

TEST_F(ChainWalk, ReleasedFromUpperMemoryTheBlockLiesFreeBesideTheFreeRest) {
    config.upperMemory = true;
    boot();
    ASSERT_EQ(system->exec("TOKIPOP").exitCode, 0);
    std::optional<MemoryBlock> copy;
    for (const MemoryBlock& b : system->kernel().memoryBlocks())
        if (b.name == "TOKIPOP" && b.mcb >= sim::dos::umbFirstMcb) copy = b;
    ASSERT_TRUE(copy) << "installed in upper memory";
    const uint16_t rest = static_cast<uint16_t>(copy->mcb + copy->size + 1);
    const uint16_t restSize = static_cast<uint16_t>(sim::dos::umbEnd - rest - 1);
    EXPECT_NE(system->exec("MCBWALK").out.find(walkLine('M', copy->mcb, copy->mcb + 1, copy->size) +
                                               walkLine('Z', rest, 0, restSize)),
              std::string::npos);

    ASSERT_EQ(system->exec("TOKIPOP -R").exitCode, 0);
    const sim::RunResult walk = system->exec("MCBWALK");
    EXPECT_EQ(walk.exitCode, 0);
    EXPECT_NE(walk.out.find(walkLine('M', copy->mcb, 0, copy->size) + walkLine('Z', rest, 0, restSize)),
              std::string::npos)
        << walk.out;
    const sim::RunResult mem = system->exec("MEM");
    EXPECT_NE(mem.out.find(memFreeRow(copy->mcb, copy->size) + memFreeRow(rest, restSize)), std::string::npos)
        << mem.out;
}
