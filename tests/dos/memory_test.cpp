// The memory chain as programs use it: allocate, free, resize, the three fits, free neighbours merged only
// where an allocation or a resize walks, upper memory and its link, garbage in freed memory, a damaged chain.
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

// The control block right after the block at segment: its neighbour in the chain.
const MemoryBlock& blockAfter(const std::vector<MemoryBlock>& blocks, uint16_t segment) {
    return blockAt(blocks, static_cast<uint16_t>(segment + blockAt(blocks, segment).size + 1));
}

TEST_F(MemoryTest, FreedNeighboursStayApartUntilAnAllocationWalksOverThem) {
    boot();
    run([&](Regs&) {
        const uint16_t a = int21(0x4800, 0x10).ax, b = int21(0x4800, 0x20).ax, c = int21(0x4800, 0x30).ax;
        EXPECT_EQ(b, a + 0x11);
        EXPECT_EQ(c, b + 0x21);
        const uint16_t rest = static_cast<uint16_t>(c + 0x31); // the free rest of memory follows c
        const uint16_t restSize = blockAt(kernel().memoryBlocks(), rest).size;
        const uint16_t end = rest + restSize;
        int21(Regs{.ax = 0x4900, .es = b});
        int21(Regs{.ax = 0x4900, .es = a});
        auto blocks = kernel().memoryBlocks();
        for (const auto& [segment, size] : {std::pair<uint16_t, uint16_t>{a, 0x10}, {b, 0x20}}) {
            EXPECT_EQ(blockAt(blocks, segment).owner, ownerFree) << segment;
            EXPECT_EQ(blockAt(blocks, segment).size, size) << "freeing merges nothing";
        }
        // The walk merges a and b, and the merged block is the first that fits.
        EXPECT_EQ(int21(0x4800, 0x10 + 1 + 0x20).ax, a);
        EXPECT_EQ(blockAt(kernel().memoryBlocks(), a).size, 0x31);
        EXPECT_EQ(blockAfter(kernel().memoryBlocks(), a).mcb, c - 1);

        int21(Regs{.ax = 0x4900, .es = a});
        int21(Regs{.ax = 0x4900, .es = c});
        blocks = kernel().memoryBlocks();
        EXPECT_EQ(blockAt(blocks, rest).size, restSize) << "the free rest stays a block of its own";
        EXPECT_EQ(blockAfter(blocks, a).mcb, c - 1);
        // The largest block reported is the whole free run, which the failed allocation leaves merged.
        const Regs all = int21(0x4800, 0xFFFF);
        EXPECT_TRUE(all.carry());
        EXPECT_EQ(all.bx, end - a);
        blocks = kernel().memoryBlocks();
        EXPECT_EQ(blockAt(blocks, a).size, end - a);
        EXPECT_EQ(blockAt(blocks, a).type, mcbLast);
        EXPECT_EQ(int21(0x4800, all.bx).ax, a);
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

// A resize first merges the free run after the block into it, then splits off what the block does not keep
// as one free block; a block that cannot grow so far keeps its size.
TEST_F(MemoryTest, ResizeMergesTheFreeRunAfterTheBlock) {
    boot();
    constexpr uint16_t room = 0x10 + 1 + 0x10 + 1 + 0x10; // a with the freed b and c
    struct Case {
        uint16_t paragraphs;
        bool fits;
        uint16_t size; // a's size after the call
    };
    for (const Case k : {Case{0x18, true, 0x18}, Case{room, true, room}, Case{room + 1, false, 0x10},
                         Case{0x08, true, 0x08}}) {
        run([&](Regs&) {
            const uint16_t a = int21(0x4800, 0x10).ax, b = int21(0x4800, 0x10).ax, c = int21(0x4800, 0x10).ax;
            const uint16_t d = int21(0x4800, 0x10).ax;
            int21(Regs{.ax = 0x4900, .es = b});
            int21(Regs{.ax = 0x4900, .es = c});
            const Regs r = int21(Regs{.ax = 0x4A00, .bx = k.paragraphs, .es = a});
            EXPECT_EQ(!r.carry(), k.fits) << k.paragraphs;
            if (!k.fits) {
                EXPECT_EQ(r.bx, room) << k.paragraphs;
            }
            const auto blocks = kernel().memoryBlocks();
            EXPECT_EQ(blockAt(blocks, a).size, k.size) << k.paragraphs;
            EXPECT_EQ(blockAt(blocks, a).owner, blockAt(blocks, d).owner) << k.paragraphs;
            if (k.size == room) return;
            const MemoryBlock& after = blockAfter(blocks, a);
            EXPECT_EQ(after.owner, ownerFree) << k.paragraphs;
            EXPECT_EQ(after.mcb + 1 + after.size, d - 1) << k.paragraphs << ": one free block up to d";
        });
    }
}

// Each allocation walks and merges only the areas it searches: one in main memory leaves upper memory as
// DOS freed it.
TEST_F(MemoryTest, AnAllocationMergesOnlyInTheAreasItSearches) {
    config.upperMemory = true;
    boot();
    const uint16_t upperFree = umbEnd - umbFirstMcb - 1;
    run([&](Regs&) {
        int21(0x5803, 1);
        int21(0x5801, upperOnly | firstFit);
        const uint16_t h1 = int21(0x4800, 0x10).ax, h2 = int21(0x4800, 0x20).ax;
        int21(Regs{.ax = 0x4900, .es = h1});
        int21(Regs{.ax = 0x4900, .es = h2});
        int21(0x5801, firstFit);
        ASSERT_FALSE(int21(0x4800, 0x10).carry());
        EXPECT_EQ(blockAt(kernel().memoryBlocks(), h1).size, 0x10) << "a main-memory walk";
        int21(0x5801, upperOnly | firstFit);
        const Regs all = int21(0x4800, 0xFFFF);
        EXPECT_EQ(all.bx, upperFree);
        EXPECT_EQ(blockAt(kernel().memoryBlocks(), h1).size, upperFree);
        int21(0x5801, firstFit);
        int21(0x5803, 0);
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
    // The freed block and the free rest after it, apart: no allocation has walked upper memory since.
    const auto blocks = kernel().memoryBlocks();
    EXPECT_EQ(blockAt(blocks, umbLinkMcb + 1).owner, ownerDos);
    EXPECT_EQ(blockAt(blocks, umbFirstMcb + 1).owner, ownerFree);
    EXPECT_EQ(blockAt(blocks, umbFirstMcb + 1).size, 0x10);
    EXPECT_EQ(blockAfter(blocks, umbFirstMcb + 1).owner, ownerFree);
    EXPECT_EQ(blockAfter(blocks, umbFirstMcb + 1).size, umbEnd - umbFirstMcb - 1 - 0x11);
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
