// The function-key line driver as a new copy finds it: the hook the copy gets with no driver, a file of the
// driver's name, a driver that is not ready, a ready one (in main and in upper memory), and the driver's
// calls when a window opens and closes.
#include <cstddef>
#include <fstream>

#include "placement/placement.h"
#include "resident/residentblock.h"
#include "runtime/layout.h"
#include "runtime/transient_call.h"
#include "sim/dos/fixtures.h"

using namespace placementtest;

namespace {

enum class Driver { none, diskFile, notReady, ready };

// The PSP of the resident KLINE fixture, or 0.
uint16_t klinePsp(Session& s) {
    for (const auto& b : s.blocks())
        if (b.name == "KLINE" && b.owner == b.mcb + 1) return b.owner;
    return 0;
}

uint16_t klineWord(Session& s, uint16_t offset) {
    return s.machine().readWord(FarPtr{klinePsp(s), offset});
}

void setUp(Session& s, Driver driver) {
    if (driver == Driver::diskFile) std::ofstream(s.drive().path() / "$KLINE$") << "not a driver";
    const char* command = driver == Driver::notReady ? "KLINE BUSY"
                          : driver == Driver::ready  ? "KLINE"
                                                     : nullptr;
    if (command != nullptr) {
        ASSERT_EQ(s.exec(command).exitCode, 0);
    }
}

// 0 only when a ready device was asked for its entry point; a file of the name is opened but not asked. The
// hook's segment is the copy's, its whole address the driver's entry point once the driver was asked.
TEST(FkeyAttach, TheResultSaysWhetherTheDriverWasAsked) {
    for (Driver driver : {Driver::none, Driver::diskFile, Driver::notReady, Driver::ready}) {
        SCOPED_TRACE(static_cast<int>(driver));
        Session s;
        setUp(s, driver);
        runProgramStarted(s.system(), [&](Regs& r) {
            const uint16_t residentSegment = Placement(r.cs).residentSegment();
            EXPECT_EQ(
                static_cast<int16_t>(callTransientRoutine(s.machine(), r.cs, layout::attachFkeyDriver(), {})),
                driver == Driver::ready ? 0 : -1);
            auto hookWord = [&](size_t field) {
                return s.machine().readWord(
                    blockField(residentSegment, offsetof(ResidentBlock, fkeyHook) + field));
            };
            if (driver == Driver::ready) {
                EXPECT_EQ(hookWord(offsetof(platform::FarAddress, off)), sim::dos::klineFixture::entryOffset);
                EXPECT_EQ(hookWord(offsetof(platform::FarAddress, seg)), klinePsp(s));
            } else {
                EXPECT_EQ(hookWord(offsetof(platform::FarAddress, seg)), residentSegment);
            }
        });
    }
}

TEST(FkeyLine, TheCopysHookFollowsTheDriverFound) {
    struct Case {
        const char* what;
        Driver driver;
        bool upperMemory;
    };
    const std::vector<Case> cases = {
        {"no driver", Driver::none, false},
        {"a disk file named $KLINE$", Driver::diskFile, false},
        {"a driver that is not ready", Driver::notReady, false},
        {"a ready driver", Driver::ready, false},
        {"a ready driver, the copy in upper memory", Driver::ready, true},
        {"no driver, the copy in upper memory", Driver::none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::BootConfig config;
        config.upperMemory = c.upperMemory;
        config.fkeyLine = true;
        Session s(config);
        setUp(s, c.driver);
        const sim::RunResult install = s.tokipop();
        EXPECT_EQ(install.err, "");
        const std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->psp >= sim::dos::umbFirstMcb, c.upperMemory);

        const platform::FarAddress hook = copy->block().fkeyHook;
        if (c.driver == Driver::ready) {
            EXPECT_EQ(hook.seg, klinePsp(s));
            EXPECT_EQ(hook.off, sim::dos::klineFixture::entryOffset);
        } else {
            EXPECT_EQ(hook.seg, copy->segment);
            EXPECT_EQ(hook.off, layout::fkeyReturn());
        }
        // The handle the device or file was opened on is closed again; none beyond 0-2 stays in the copy.
        for (uint16_t handle = 3; handle < 20; ++handle)
            EXPECT_EQ(s.machine().readByte(FarPtr{copy->psp, static_cast<uint16_t>(0x18 + handle)}), 0xFF)
                << "handle " << handle;

        // A window opens and closes whatever the hook leads to; a driver that was not asked is not called.
        const std::string window = poppedUpWindow(s);
        EXPECT_NE(window.find("12:34:5"), std::string::npos) << window;
        if (c.driver == Driver::notReady) {
            EXPECT_EQ(klineWord(s, sim::dos::klineFixture::callsOffset), 0);
        }
    }
}

// The window hands the driver 0 at the open and, at the close, what the driver answered to the open: the
// line hidden while the window is up comes back as it was.
TEST(FkeyLine, APopUpCallsTheDriverAtOpenAndClose) {
    for (bool lineShown : {true, false}) {
        SCOPED_TRACE(lineShown ? "line shown" : "line hidden");
        sim::BootConfig config;
        config.fkeyLine = lineShown;
        Session s(config);
        ASSERT_EQ(s.exec("KLINE").exitCode, 0);
        s.tokipop();
        const uint8_t lastRow = s.machine().readByte(sim::bda::lastRow);
        s.holdHotkey();
        using namespace sim::dos::klineFixture;
        EXPECT_EQ(klineWord(s, callsOffset), 2);
        EXPECT_EQ(klineWord(s, valuesOffset), 0);
        EXPECT_EQ(klineWord(s, valuesOffset + 2), lineShown ? 1 : 0);
        EXPECT_EQ(s.machine().readByte(sim::bda::fkeyLineShown), lineShown ? 1 : 0);
        EXPECT_EQ(s.machine().readByte(sim::bda::lastRow), lastRow);
        s.holdHotkey();
        EXPECT_EQ(klineWord(s, callsOffset), 4) << "every window calls it again";
    }
}

} // namespace
