// installCopy as the real program has it, called at its linked address from inside the program's process on
// the program's own image: each of the six vectors saved in the hook table before it points at the copy's
// handler, the second group set through DOS and the first written straight into the vector table, the
// interrupt mask kept in the table and given back with the vertical sync unmasked, and the vertical sync
// armed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "blockview.h"
#include "resident/residentblock.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/transient_call.h"

using namespace programtest;
using platform::FarPtr;
using platform::Regs;

namespace {

uint8_t vectorNumber(const Regs& r) {
    return r.al();
}
// The interrupt numbers that DOS is asked to set (function 25h).
using SetVectorLog = DosCallLog<0x25, uint8_t, vectorNumber, sim::nativeIds::fixtureBase + 0x1D8>;

FarPtr slotIn(const std::vector<uint8_t>& vectors, uint8_t number) {
    FarPtr p;
    std::memcpy(&p.off, &vectors[number * 4u], 2);
    std::memcpy(&p.seg, &vectors[number * 4u + 2], 2);
    return p;
}

TEST(InstallCopy, SavesEachVectorThenPointsItAtTheCopy) {
    for (const bool vsyncUnmaskedBefore : {false, true}) {
        SCOPED_TRACE(vsyncUnmaskedBefore);
        Drive drive;
        std::unique_ptr<sim::System> system = boot(drive);
        sim::Machine& m = system->machine();
        runBody(*system, [&](Regs& r) {
            // The copy-to-be is the program's own image, as before placement.
            const uint16_t segment = r.cs;
            std::memcpy(m.at(FarPtr{segment, layout::residentSegment()}), &segment, sizeof segment);
            const uint8_t mask =
                static_cast<uint8_t>(vsyncUnmaskedBefore ? m.pic.imr & ~0x04 : m.pic.imr | 0x04);
            m.out(0x02, mask);
            m.vsyncArmed = false;
            const uint8_t* ivt = m.at(FarPtr{0, 0});
            const std::vector<uint8_t> vectors(ivt, ivt + 0x400);

            SetVectorLog::hook(m);
            callTransientRoutine(m, segment, layout::installCopy(), {});
            SetVectorLog::unhook(m);

            EXPECT_EQ(SetVectorLog::values(), (std::vector<uint8_t>{0x18, 0x1C, 0x28, 0x2F}))
                << "the second group through DOS, the first not";
            const HookTable& hooks = residentBlockAt(segment).hooks;
            std::vector<HookEntry> entries(std::begin(hooks.group1), std::end(hooks.group1));
            entries.insert(entries.end(), std::begin(hooks.group2), std::end(hooks.group2));
            for (const HookEntry& e : entries) {
                SCOPED_TRACE(static_cast<int>(e.number));
                EXPECT_EQ(m.vector(e.number).seg, segment);
                EXPECT_EQ(m.vector(e.number).off, e.handler);
                EXPECT_EQ(e.saved.seg, slotIn(vectors, e.number).seg);
                EXPECT_EQ(e.saved.off, slotIn(vectors, e.number).off);
            }
            EXPECT_EQ(hooks.savedMask, mask);
            EXPECT_EQ(m.pic.imr, mask & ~0x04) << "the vertical sync unmasked, the rest as found";
            EXPECT_TRUE(m.vsyncArmed);

            // The machine's vectors and mask back before the process and its image go.
            std::memcpy(m.at(FarPtr{0, 0}), vectors.data(), vectors.size());
            m.out(0x02, mask);
        });
    }
}

} // namespace
