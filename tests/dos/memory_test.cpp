// The memory chain as programs use it: allocate, free, resize, the three fits, upper memory and its link,
// garbage in freed memory, a damaged chain.
#include "dostest.h"

using namespace dostest;
using namespace sim;
using namespace sim::dos;

namespace {

using MemoryTest = DosTest;

const MemoryBlock& blockAt(const std::vector<MemoryBlock>& blocks, uint16_t segment) {
    for (const MemoryBlock& b : blocks)
        if (b.mcb + 1 == segment) return b;
    throw std::runtime_error("no block at that segment");
}

TEST_F(MemoryTest, FreedNeighboursMergeIntoOneBlock) {
    boot();
    run([&](Regs&) {
        const uint16_t a = int21(0x4800, 0x10).ax, b = int21(0x4800, 0x20).ax, c = int21(0x4800, 0x30).ax;
        EXPECT_EQ(b, a + 0x11);
        EXPECT_EQ(c, b + 0x21);
        const uint16_t top = blockAt(kernel().memoryBlocks(), c).size + c; // c's end: the free rest follows
        int21(Regs{.ax = 0x4900, .es = a});
        int21(Regs{.ax = 0x4900, .es = b});
        auto blocks = kernel().memoryBlocks();
        EXPECT_EQ(blockAt(blocks, a).size, 0x10 + 1 + 0x20);
        EXPECT_EQ(blockAt(blocks, a).owner, ownerFree);
        int21(Regs{.ax = 0x4900, .es = c});
        blocks = kernel().memoryBlocks();
        EXPECT_EQ(blockAt(blocks, a).type, mcbLast);
        EXPECT_GT(blockAt(blocks, a).size, top - a);
    });
}

TEST_F(MemoryTest, StrategyChoosesAmongTheHoles) {
    boot();
    struct Case {
        uint16_t strategy;
        int hole; // which hole a 10h-paragraph request lands in: 0 the first (30h), 1 the small (10h), 2 the
                  // top
    };
    for (const Case c : {Case{firstFit, 0}, Case{bestFit, 1}, Case{lastFit, 2}}) {
        run([&](Regs&) {
            // Holes of 30h and 10h paragraphs between kept blocks, then the free rest of memory.
            const uint16_t h0 = int21(0x4800, 0x30).ax;
            int21(0x4800, 0x08);
            const uint16_t h1 = int21(0x4800, 0x10).ax;
            int21(0x4800, 0x08);
            int21(Regs{.ax = 0x4900, .es = h0});
            int21(Regs{.ax = 0x4900, .es = h1});
            ASSERT_FALSE(int21(0x5801, c.strategy).carry());
            EXPECT_EQ(int21(0x5800).ax, c.strategy);
            const uint16_t got = int21(0x4800, 0x10).ax;
            int21(0x5801, firstFit);
            const uint16_t expected[] = {h0, h1, 0xA000 - 0x10}; // the last: from the end of the top block
            EXPECT_EQ(got, expected[c.hole]) << c.strategy;
        });
    }
}

TEST_F(MemoryTest, RefusalsCarryTheirErrorCodes) {
    boot();
    run([&](Regs& r) {
        const Regs tooMuch = int21(0x4800, 0xFFFF);
        EXPECT_TRUE(tooMuch.carry());
        EXPECT_EQ(tooMuch.ax, error::insufficientMemory);
        EXPECT_FALSE(int21(0x4800, tooMuch.bx).carry()); // BX was the largest block there is

        const Regs notABlock = int21(Regs{.ax = 0x4900, .es = static_cast<uint16_t>(r.ds + 1)});
        EXPECT_TRUE(notABlock.carry());
        EXPECT_EQ(notABlock.ax, error::invalidBlock);

        const Regs badStrategy = int21(0x5801, 0x03);
        EXPECT_TRUE(badStrategy.carry());
        EXPECT_EQ(badStrategy.ax, error::invalidFunction);
        const Regs noUpper = int21(0x5803, 1);
        EXPECT_TRUE(noUpper.carry());
        EXPECT_EQ(noUpper.ax, error::invalidFunction);
    });
}

TEST_F(MemoryTest, ResizeGrowsIntoFreeSpaceShrinksAndSaysHowFarItCouldGrow) {
    boot();
    run([&](Regs&) {
        const uint16_t a = int21(0x4800, 0x10).ax;
        const uint16_t b = int21(0x4800, 0x10).ax;
        const uint16_t c = int21(0x4800, 0x10).ax;
        int21(Regs{.ax = 0x4900, .es = b});
        const Regs grow = int21(Regs{.ax = 0x4A00, .bx = 0x21, .es = a});
        EXPECT_FALSE(grow.carry());
        EXPECT_EQ(blockAt(kernel().memoryBlocks(), a).size, 0x21);
        const Regs tooFar = int21(Regs{.ax = 0x4A00, .bx = 0x22, .es = a});
        EXPECT_TRUE(tooFar.carry());
        EXPECT_EQ(tooFar.ax, error::insufficientMemory);
        EXPECT_EQ(tooFar.bx, 0x21);
        EXPECT_FALSE(int21(Regs{.ax = 0x4A00, .bx = 0x04, .es = a}).carry());
        const auto blocks = kernel().memoryBlocks();
        EXPECT_EQ(blockAt(blocks, a).size, 0x04);
        EXPECT_EQ(blockAt(blocks, a + 5).owner, ownerFree);
        EXPECT_EQ(blockAt(blocks, a + 5).size, c - 1 - (a + 5));
    });
}

TEST_F(MemoryTest, FreedMemoryHoldsNoneOfItsOldBytes) {
    boot();
    run([&](Regs&) {
        const uint16_t a = int21(0x4800, 0x04).ax;
        sim::Machine::current().placeThunk(FarPtr{a, 0}, nativeIds::dosBase);
        int21(Regs{.ax = 0x4900, .es = a});
        EXPECT_LT(readThunk(sim::Machine::current().at(FarPtr{a, 0})), 0);
        EXPECT_NE(platform::peekb(FarPtr{a, 0}), 0x0F);
    });
}

TEST_F(MemoryTest, UpperMemoryIsUsedOnlyWhileLinked) {
    config.upperMemory = true;
    boot();
    run([&](Regs&) {
        EXPECT_EQ(int21(0x5802).al(), 0);
        int21(0x5801, upperOnly | bestFit);
        const uint16_t low = int21(0x4800, 0x10).ax; // not linked: main memory whatever the strategy
        EXPECT_LT(low, 0xA000);
        ASSERT_FALSE(int21(0x5803, 1).carry());
        EXPECT_EQ(int21(0x5802).al(), 1);
        const uint16_t high = int21(0x4800, 0x10).ax;
        EXPECT_GT(high, umbFirstMcb);
        EXPECT_LT(high, umbEnd);
        int21(0x5801, firstFit);
        EXPECT_LT(int21(0x4800, 0x10).ax, 0xA000); // low strategies stay in main memory though linked
        int21(0x5803, 0);
        int21(Regs{.ax = 0x4900, .es = high}); // a block in upper memory is freed also while not linked
        EXPECT_FALSE(int21(0x5803, 1).carry());
    });
    const auto blocks = kernel().memoryBlocks();
    EXPECT_EQ(blockAt(blocks, umbLinkMcb + 1).owner, ownerDos);
    EXPECT_EQ(blockAt(blocks, umbFirstMcb + 1).owner, ownerFree);
    EXPECT_EQ(blockAt(blocks, umbFirstMcb + 1).size, umbEnd - umbFirstMcb - 1);
}

TEST_F(MemoryTest, DamagedChainIsReportedNotWalked) {
    boot();
    run([&](Regs&) {
        const uint16_t a = int21(0x4800, 0x10).ax;
        platform::pokeb(FarPtr{static_cast<uint16_t>(a - 1), 0}, 'X');
        const Regs alloc = int21(0x4800, 0x10);
        EXPECT_TRUE(alloc.carry());
        EXPECT_EQ(alloc.ax, error::chainDestroyed);
        platform::pokeb(FarPtr{static_cast<uint16_t>(a - 1), 0}, 'M');
    });
}

} // namespace
