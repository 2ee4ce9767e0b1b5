// Where a new copy lives: over the environment block in main memory, in an upper memory block with a PSP of
// its own, or where the program was loaded; what the DOS allocation settings are afterwards, what the memory
// chain shows, and that a copy in upper memory works and goes away cleanly.
#include <filesystem>

#include "blockview.h"
#include "freeruns.h"
#include "placement/placement.h"

using namespace placementtest;
using Call = StrategyCalls::Call;

namespace {

const std::string inMainMemory = sjis("\tメインメモリに常駐しました.\r\n");
const std::string inUpperMemory = sjis("\tUMBに常駐しました.\r\n");

bool says(const sim::RunResult& run, const std::string& line) {
    return run.out.find(line) != std::string::npos;
}

TEST(Placement, InMainMemoryTheCopyTakesOverTheEnvironmentBlock) {
    struct Case {
        const char* what;
        bool upperMemory;
        uint16_t dosVersion;
        const char* tail;
        std::vector<Call> calls;
    };
    const std::vector<Case> cases = {
        // DOS 5 without upper memory: the link is asked for and refused, nothing else is changed.
        {"DOS 5, no upper memory", false, 0x0500, "", {{0x5802, 0}, {0x5803, 1}}},
        {"DOS 4.01", true, 0x0401, "", {}},
        {"-UN", true, 0x0500, " -UN", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::BootConfig config;
        config.upperMemory = c.upperMemory;
        config.dosVersion = c.dosVersion;
        Session s(config);
        const uint16_t environmentMcb = firstFreeMcb(s, false);
        const std::vector<sim::dos::MemoryBlock> upperBefore = blocksIn(s, true);
        StrategyCalls log(s);
        const sim::RunResult install = s.tokipop(c.tail);
        EXPECT_EQ(log.calls, c.calls);
        EXPECT_TRUE(install.stayedResident);
        EXPECT_TRUE(says(install, inMainMemory)) << install.out;

        // The copy starts where the environment was, in one block of keepSize paragraphs, with free memory
        // right behind it: no environment block of its own is left anywhere.
        const std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->psp, environmentMcb + 1);
        EXPECT_EQ(copy->block().residentPsp, copy->psp);
        const std::optional<sim::dos::MemoryBlock> block = s.blockAt(copy->psp);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->owner, copy->psp);
        EXPECT_EQ(block->size, keptWithoutHolidays);
        EXPECT_EQ(block->name, "TOKIPOP");
        const std::optional<sim::dos::MemoryBlock> behind = s.blockAt(copy->psp + keptWithoutHolidays + 1);
        ASSERT_TRUE(behind);
        EXPECT_EQ(behind->owner, sim::dos::ownerFree);
        EXPECT_TRUE(sameBlocks(blocksIn(s, true), upperBefore));
        EXPECT_EQ(s.system().kernel().strategy(), 0x00);
    }
}

// The move as it happens, before the program goes resident: the two blocks become one, the PSP's own
// pointers follow it, and the moved PSP is the current one.
TEST(PlacementCall, MovingOverTheEnvironmentMergesTheTwoBlocks) {
    Session s;
    const std::vector<sim::dos::MemoryBlock> before = s.blocks();
    runProgramStarted(s.system(), [&](Regs& r) {
        Placement placement(r.cs);
        placement.prepare();
        const uint16_t own = placement.pspSegment();
        const uint16_t environment = platform::peekw(FarPtr{own, 0x2C});
        const uint16_t environmentSize = s.blockAt(environment)->size;
        const uint16_t ownSize = s.blockAt(own)->size;
        const uint8_t ownType = s.blockAt(own)->type;
        const uint16_t memoryEnd = platform::peekw(FarPtr{own, 0x02});
        ASSERT_EQ(environment + environmentSize + 1, own) << "EXEC puts the environment right below";
        std::vector<uint8_t> kept(placement.keepSize() * 16u);
        platform::farRead(kept.data(), FarPtr{own, 0}, static_cast<uint16_t>(kept.size()));

        placement.placeResident(0x00);

        EXPECT_EQ(placement.environmentAbsorbed(), 1);
        EXPECT_EQ(placement.placedInUmb(), 0);
        EXPECT_EQ(placement.pspSegment(), environment);
        EXPECT_EQ(placement.residentSegment(), environment + 0x10);
        EXPECT_EQ(residentBlockAt(placement.residentSegment()).residentPsp, environment);
        const std::optional<sim::dos::MemoryBlock> merged = s.blockAt(environment);
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->size, environmentSize + ownSize + 1);
        EXPECT_EQ(merged->type, ownType);
        EXPECT_EQ(merged->owner, environment);
        EXPECT_EQ(merged->name, "TOKIPOP");
        // The PSP and the resident image arrived whole, but for the two words that had to change.
        std::vector<uint8_t> moved(kept.size());
        platform::farRead(moved.data(), FarPtr{environment, 0}, static_cast<uint16_t>(moved.size()));
        EXPECT_EQ(platform::peekw(FarPtr{environment, 0x36}), environment);
        EXPECT_EQ(platform::peekw(FarPtr{environment, 0x2C}), memoryEnd);
        for (uint16_t at : {0x2C, 0x2D, 0x36, 0x37}) moved[at] = kept[at];
        const size_t psp = offsetof(ResidentBlock, residentPsp) + layout::blockOffset() + 0x100;
        moved[psp] = kept[psp];
        moved[psp + 1] = kept[psp + 1];
        EXPECT_EQ(moved, kept);
        EXPECT_EQ(currentPsp(), environment);
    });
    EXPECT_TRUE(sameBlocks(freeRunsMerged(s.blocks()), before)) << "the merged block ends with the process";
}

TEST(Placement, AnUpperMemoryBlockGetsTheCopyWithAPspOfItsOwn) {
    sim::BootConfig config;
    config.upperMemory = true;
    Session s(config);
    const std::vector<sim::dos::MemoryBlock> mainBefore = blocksIn(s, false);
    const sim::RunResult install = s.tokipop();
    EXPECT_FALSE(install.stayedResident) << "the program itself ends with 4Ch";
    EXPECT_EQ(install.exitCode, 0);
    EXPECT_TRUE(says(install, inUpperMemory)) << install.out;

    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->psp, sim::dos::umbFirstMcb + 1);
    EXPECT_EQ(copy->block().residentPsp, copy->psp);
    EXPECT_EQ(copy->block().fkeyHook.seg, copy->segment);
    const std::optional<sim::dos::MemoryBlock> block = s.blockAt(copy->psp);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->owner, copy->psp);
    EXPECT_EQ(block->size, keptWithoutHolidays);
    EXPECT_EQ(block->name, "TOKIPOP");
    EXPECT_EQ(s.pspTail(copy->psp), "TOKIPOP -> Working");
    EXPECT_TRUE(sameBlocks(freeRunsMerged(blocksIn(s, false)), mainBefore))
        << "the program and its environment are gone";
    EXPECT_EQ(s.system().kernel().strategy(), 0x00);
    EXPECT_FALSE(s.system().kernel().upperMemoryLinked());

    // The copy up there pops up, reports where it lives, and gives its block back when released: the freed
    // block lies beside the free rest, apart, as DOS frees it, until an allocation there merges the two.
    const std::string window = poppedUpWindow(s);
    EXPECT_NE(window.find("12:34:5"), std::string::npos) << window;
    EXPECT_TRUE(says(s.tokipop(" -I"), sjis("\tUMBに常駐しています.\r\n")));
    EXPECT_EQ(s.tokipop(" -R").out, banner() + sjis("\t解放しました.\r\n\r\n"));
    EXPECT_FALSE(s.copy());
    const std::vector<sim::dos::MemoryBlock> upper = blocksIn(s, true);
    ASSERT_EQ(upper.size(), 2u);
    EXPECT_EQ(upper[0].owner, sim::dos::ownerFree);
    EXPECT_EQ(upper[0].size, keptWithoutHolidays);
    EXPECT_EQ(upper[1].owner, sim::dos::ownerFree);
    EXPECT_EQ(upper[1].size, upperFree - keptWithoutHolidays - 1);
    setAllocation(s, true, 0x40);
    EXPECT_EQ(dos(s, 0x4800, 0xFFFF).bx, upperFree);
    setAllocation(s, false, 0x00);
    ASSERT_EQ(blocksIn(s, true).size(), 1u);
    EXPECT_EQ(blocksIn(s, true)[0].size, upperFree);
}

// The copying as it happens: the new PSP's own fields, and the program's PSP current again.
TEST(PlacementCall, CopyingIntoUpperMemoryMakesTheCopysPsp) {
    sim::BootConfig config;
    config.upperMemory = true;
    Session s(config);
    runProgramStarted(s.system(), [&](Regs& r) {
        Placement placement(r.cs);
        placement.prepare();
        const uint16_t own = placement.pspSegment();
        std::vector<uint8_t> image((placement.keepSize() - 0x10) * 16u);
        platform::farRead(image.data(), FarPtr{placement.residentSegment(), 0},
                          static_cast<uint16_t>(image.size()));

        placement.placeResident(0x41);

        EXPECT_EQ(placement.placedInUmb(), 1);
        EXPECT_EQ(placement.environmentAbsorbed(), 0) << "the environment lies in main memory";
        const uint16_t copy = placement.pspSegment();
        const uint16_t residentSegment = placement.residentSegment();
        EXPECT_GE(copy, sim::dos::umbFirstMcb);
        EXPECT_EQ(residentSegment, copy + 0x10);
        const std::optional<sim::dos::MemoryBlock> block = s.blockAt(copy);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->owner, own) << "until the program goes resident";
        EXPECT_EQ(block->name, "TOKIPOP");
        EXPECT_EQ(platform::peekw(FarPtr{copy, 0x02}), copy + block->size);
        EXPECT_EQ(platform::peekw(FarPtr{copy, 0x16}), own);
        EXPECT_EQ(platform::peekw(FarPtr{copy, 0x36}), copy);
        EXPECT_EQ(currentPsp(), own);
        EXPECT_EQ(residentBlockAt(residentSegment).residentPsp, copy);
        residentBlockAt(residentSegment).residentPsp = own;
        std::vector<uint8_t> copied(image.size());
        platform::farRead(copied.data(), FarPtr{residentSegment, 0}, static_cast<uint16_t>(copied.size()));
        EXPECT_EQ(copied, image);
        EXPECT_EQ(s.system().kernel().strategy(), 0x00);
        EXPECT_FALSE(s.system().kernel().upperMemoryLinked());
    });
}

// -U chooses the strategy the upper memory block is allocated with; the settings are given back after.
TEST(Placement, TheStrategyOptionsReachDos) {
    struct Case {
        const char* tail;
        uint16_t strategy;
        bool atTop; // last fit takes the end of the free block
    };
    for (const Case& c : {Case{"", 0x41, false}, Case{" -UF", 0x40, false}, Case{" -UL", 0x42, true}}) {
        SCOPED_TRACE(c.tail);
        sim::BootConfig config;
        config.upperMemory = true;
        Session s(config);
        StrategyCalls log(s);
        s.tokipop(c.tail);
        const std::vector<Call> expected = {{0x5802, 0},          {0x5803, 1}, {0x5800, 0},
                                            {0x5801, c.strategy}, {0x5801, 0}, {0x5803, 0}};
        EXPECT_EQ(log.calls, expected);
        const std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->psp, c.atTop ? sim::dos::umbEnd - keptWithoutHolidays : sim::dos::umbFirstMcb + 1);
    }
}

TEST(Placement, UpperMemoryTooSmallLeavesTheCopyInMainMemory) {
    sim::BootConfig config;
    config.upperMemory = true;
    Session s(config);
    // Leave a free upper memory block one paragraph smaller than the copy.
    setAllocation(s, true, 0x40);
    ASSERT_FALSE(dos(s, 0x4800, upperFree - keptWithoutHolidays).carry());
    setAllocation(s, true, 0x01);
    const uint16_t environmentMcb = firstFreeMcb(s, false);
    const std::vector<sim::dos::MemoryBlock> upperBefore = blocksIn(s, true);

    StrategyCalls log(s);
    const sim::RunResult install = s.tokipop();
    const std::vector<Call> expected = {{0x5802, 0},    {0x5803, 1},    {0x5800, 0},
                                        {0x5801, 0x41}, {0x5801, 0x01}, {0x5803, 1}};
    EXPECT_EQ(log.calls, expected);
    EXPECT_TRUE(install.stayedResident);
    EXPECT_TRUE(says(install, inMainMemory)) << install.out;
    EXPECT_EQ(s.system().kernel().strategy(), 0x01);
    EXPECT_TRUE(s.system().kernel().upperMemoryLinked());
    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->psp, environmentMcb + 1);
    EXPECT_TRUE(sameBlocks(blocksIn(s, true), upperBefore));
}

// A DOS that refuses the upper-memory link or the strategy: the copy stays in main memory over its
// environment, and only what was changed is given back.
TEST(Placement, ARefusedLinkOrStrategyLeavesTheCopyInMainMemory) {
    struct Case {
        const char* what;
        Call refused;
        std::vector<Call> calls;
    };
    const std::vector<Case> cases = {
        {"the link refused", {0x5803, 1}, {{0x5802, 0}, {0x5803, 1}}},
        {"the strategy refused",
         {0x5801, 0x41},
         {{0x5802, 0}, {0x5803, 1}, {0x5800, 0}, {0x5801, 0x41}, {0x5803, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::BootConfig config;
        config.upperMemory = true;
        Session s(config);
        const uint16_t environmentMcb = firstFreeMcb(s, false);
        const std::vector<sim::dos::MemoryBlock> upperBefore = blocksIn(s, true);
        StrategyCalls log(s, c.refused);
        const sim::RunResult install = s.tokipop();
        EXPECT_EQ(log.calls, c.calls);
        EXPECT_TRUE(install.stayedResident);
        EXPECT_TRUE(says(install, inMainMemory)) << install.out;
        const std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->psp, environmentMcb + 1);
        EXPECT_TRUE(sameBlocks(blocksIn(s, true), upperBefore));
        EXPECT_EQ(s.system().kernel().strategy(), 0x00);
        EXPECT_FALSE(s.system().kernel().upperMemoryLinked());
    }
}

// A program that DOS loaded into upper memory: no second copy is made, the environment is still taken in.
TEST(Placement, AProgramLoadedHighStaysThere) {
    sim::BootConfig config;
    config.upperMemory = true;
    Session s(config);
    setAllocation(s, true, 0x40);
    StrategyCalls log(s);
    const sim::RunResult install = s.tokipop();
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(install.stayedResident);
    EXPECT_TRUE(says(install, inUpperMemory)) << install.out;
    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->psp, sim::dos::umbFirstMcb + 1) << "where the environment was";
    EXPECT_EQ(s.blockAt(copy->psp)->size, keptWithoutHolidays);
}

// The owner name in the control block takes the file name's first 8 characters, with a NUL only after a
// shorter one, in main and in upper memory alike.
TEST(PlacementCall, TheBlockCarriesTheProgramName) {
    struct Case {
        const char* file;
        std::string field;
    };
    const std::vector<Case> cases = {
        {"CLOCKPOP.EXE", "CLOCKPOP"},
        {"TP.EXE", std::string("TP\0\0\0\0\0\0", 8)},
    };
    for (uint16_t strategy : {0x00, 0x41})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + (strategy ? " in upper memory" : " in main memory"));
            sim::BootConfig config;
            config.upperMemory = true;
            Session s(config);
            std::filesystem::rename(s.drive().path() / "TOKIPOP.EXE", s.drive().path() / c.file);
            const auto placeInProcess = [&](Regs& r) {
                Placement placement(r.cs);
                placement.prepare();
                placement.placeResident(strategy);
                EXPECT_EQ(placement.pspSegment() >= sim::dos::umbFirstMcb, strategy != 0);
                const FarPtr field{static_cast<uint16_t>(placement.pspSegment() - 1), 8};
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(sim::Machine::current().at(field)), 8),
                          c.field);
            };
            runProgramStarted(s.system(), placeInProcess, "", std::string("A:\\") + c.file);
        }
}

// On release only an environment block that the PSP still owns is given back; a field naming nothing, a
// block of another owner or a paragraph that is no control block leaves the chain as it was.
TEST(PlacementCall, OnlyAnEnvironmentBlockThePspOwnsIsFreed) {
    struct Case {
        const char* what;
        void (*arrange)(uint16_t psp, uint16_t environment);
        bool freed;
    };
    const std::vector<Case> cases = {
        {"its own environment", [](uint16_t, uint16_t) {}, true},
        {"no environment",
         [](uint16_t psp, uint16_t) {
             platform::pokew(FarPtr{psp, 0x2C}, 0);
         },
         false},
        {"a block DOS owns",
         [](uint16_t, uint16_t environment) {
             platform::pokew(FarPtr{static_cast<uint16_t>(environment - 1), 1}, sim::dos::ownerDos);
         },
         false},
        {"no control block below",
         [](uint16_t psp, uint16_t) {
             // A paragraph inside the program's own block, owner word and all, but no block type.
             const uint16_t place = static_cast<uint16_t>(psp + 0x20);
             platform::pokeb(FarPtr{static_cast<uint16_t>(place - 1), 0}, 'X');
             platform::pokew(FarPtr{static_cast<uint16_t>(place - 1), 1}, psp);
             platform::pokew(FarPtr{psp, 0x2C}, place);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        runProgramStarted(s.system(), [&](Regs& r) {
            Placement placement(r.cs);
            const uint16_t pspSegment = placement.pspSegment();
            const uint16_t environment = platform::peekw(FarPtr{pspSegment, 0x2C});
            c.arrange(pspSegment, environment);
            std::vector<sim::dos::MemoryBlock> expected = s.blocks();
            if (c.freed)
                for (auto& b : expected)
                    if (b.mcb + 1 == environment) b.owner = sim::dos::ownerFree;

            placement.freeKeptEnvironment(pspSegment);

            EXPECT_TRUE(sameBlocks(s.blocks(), expected));
        });
    }
}

} // namespace
