// Faults switched on in the DOS kernel: memory calls refused, writes that come up short or fail, a file's
// date and time that cannot be set, a read-only file, a critical error during a call. Each answers as DOS
// does and ends when its count is used up.
#include <sys/stat.h>

#include "dostest.h"

using namespace dostest;
using namespace sim;
using namespace sim::dos;

namespace {

using FaultsTest = DosTest;

TEST_F(FaultsTest, RefusedMemoryCallsAnswerAsAFullDos) {
    boot();
    run([&](Regs& r) {
        kernel().faults().refuseMemory = true;
        struct Case {
            Regs result;
            uint16_t code;
        };
        for (const Case& c :
             {Case{int21(0x4800, 0x10), error::insufficientMemory},
              Case{int21(Regs{.ax = 0x4A00, .bx = 0x10, .es = r.ds}), error::insufficientMemory},
              Case{int21(Regs{.ax = 0x4900, .es = r.ds}), error::invalidBlock},
              Case{int21(0x5800), error::invalidFunction}}) {
            EXPECT_TRUE(c.result.carry());
            EXPECT_EQ(c.result.ax, c.code);
        }
        EXPECT_EQ(int21(0x4800, 0x10).bx, 0) << "no block is left to offer";
        kernel().faults().refuseMemory = false;
        EXPECT_FALSE(int21(0x4800, 0x10).carry());
    });
}

TEST_F(FaultsTest, WritesComeUpShortOrFailForTheirCountThenGoThrough) {
    writeFileBytes(drive / "DATA.BIN", "0123456789");
    boot();
    run([&](Regs& r) {
        Faults& f = kernel().faults();
        const uint16_t h = open(r.ds, "DATA.BIN", 1).ax;
        f.failingWrites = 1;
        f.shortWriteBytes = 2;
        const Regs cut = write(r.ds, h, "abcd");
        EXPECT_FALSE(cut.carry());
        EXPECT_EQ(cut.ax, 2);
        f.failingWrites = 1;
        f.writeFails = true;
        const Regs failed = write(r.ds, h, "efgh");
        EXPECT_TRUE(failed.carry());
        EXPECT_EQ(failed.ax, error::writeFault);
        EXPECT_EQ(write(r.ds, h, "EF").ax, 2);
        int21(0x3E00, h);
    });
    EXPECT_EQ(readFileBytes(drive / "DATA.BIN"), "abEF456789");
}

// A date and time that DOS refuses to set leave the file's own; a written file then takes the clock's time
// when it is closed, as it does without a stamp.
TEST_F(FaultsTest, SettingAFilesDateAndTimeFailsForItsCountThenGoesThrough) {
    writeFileBytes(drive / "DATA.BIN", "0123");
    boot();
    constexpr uint16_t time2001 = 13 << 11 | 7 << 5 | 21, date2001 = (2001 - 1980) << 9 | 3 << 5 | 5;
    Regs stampAfterRefusal;
    run([&](Regs& r) {
        const uint16_t h = open(r.ds, "DATA.BIN", 1).ax;
        const Regs before = int21(0x5700, h);
        kernel().faults().failingStamps = 1;
        const Regs refused = int21(0x5701, h, time2001, date2001);
        EXPECT_TRUE(refused.carry());
        EXPECT_EQ(refused.ax, error::accessDenied);
        stampAfterRefusal = int21(0x5700, h);
        EXPECT_EQ(stampAfterRefusal.cx, before.cx);
        EXPECT_EQ(stampAfterRefusal.dx, before.dx);
        EXPECT_FALSE(int21(0x5701, h, time2001, date2001).carry());
        int21(0x3E00, h);
        const uint16_t again = open(r.ds, "DATA.BIN", 0).ax;
        const Regs kept = int21(0x5700, again);
        EXPECT_EQ(kept.cx, time2001);
        EXPECT_EQ(kept.dx, date2001);
        int21(0x3E00, again);
    });
}

// A file without write permission on the host is read-only to DOS: it opens for reading only.
TEST_F(FaultsTest, AReadOnlyFileOpensForReadingOnly) {
    writeFileBytes(drive / "DATA.BIN", "0123");
    fs::permissions(drive / "DATA.BIN", fs::perms::owner_read);
    boot();
    run([&](Regs& r) {
        for (uint8_t mode : {1, 2}) {
            const Regs denied = open(r.ds, "DATA.BIN", mode);
            EXPECT_TRUE(denied.carry()) << int(mode);
            EXPECT_EQ(denied.ax, error::accessDenied);
        }
        EXPECT_FALSE(open(r.ds, "DATA.BIN", 0).carry());
    });
}

// The handler on INT 24h runs with the critical-error flag up, once per faulty call; the call then answers.
TEST_F(FaultsTest, ACriticalErrorCallsTheHandlerWithTheFlagUpThenTheCallGoesAhead) {
    boot();
    int handlerCalls = 0;
    uint8_t flagSeen = 0;
    run([&](Regs&) {
        Machine& m = system->machine();
        const NativeId id = nativeIds::fixtureBase + 0x140;
        static std::function<void()> onCall;
        onCall = [&] {
            ++handlerCalls;
            flagSeen = m.readByte(FarPtr{kernelSegment, criticalErrorOffset});
        };
        registerNative(
            id, [](Regs& e) { onCall(), e.setAl(0); }, "critical error handler");
        m.setVector(0x24, m.romEntry(id));
        kernel().faults().criticalErrorFunction = 0x2C;
        kernel().faults().criticalErrors = 1;
        kernel().setClock(2024, 2, 29, 23, 59, 58);
        for (int i = 0; i < 2; ++i) {
            const Regs t = int21(0x2C00);
            EXPECT_EQ(t.cx, 23 << 8 | 59);
            EXPECT_EQ(t.dh(), 58);
        }
        EXPECT_EQ(m.readByte(FarPtr{kernelSegment, criticalErrorOffset}), 0);
    });
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(flagSeen, 1);
}

} // namespace
