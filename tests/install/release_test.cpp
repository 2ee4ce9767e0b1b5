// Later runs that talk to a copy: release and its refusals, a copy of another version, a damaged message
// level, what each message level lets through, and the settings a change writes into the copy.
#include "install/session.h"

using namespace installtest;

namespace {

const std::string released = banner() + sjis("\t解放しました.\r\n\r\n");

// The copy as kept: its PSP, then the resident image.
std::vector<uint8_t> copyBytes(Session& s, const CopyFound& copy) {
    const uint8_t* at = s.machine().at(FarPtr{copy.psp, 0});
    return std::vector<uint8_t>(at, at + keptWithoutHolidays * 16);
}

// Runs each of the six vectors the copy hooked once: a key, a vertical sync, and the four software calls.
void exerciseVectors(Session& s) {
    sim::Machine& m = s.machine();
    m.pressKey(0x1D);
    m.releaseKey(0x1D);
    m.out(0x64, 0);
    s.system().wait(50 * sim::ms);
    for (uint8_t n : {0x18, 0x1C, 0x28, 0x2F}) {
        Regs r;
        r.ax = n == 0x18 ? 0x0100 : 0xC000; // sense a key; an installation check
        m.interrupt(n, r);
    }
}

TEST(Release, PutsVectorsAndMaskBackAndFreesTheCopy) {
    struct Case {
        bool unmaskedBefore; // a program unmasked IRQ2 before; at boot it is masked
        const char* tail;    // -S: the copy itself never re-arms the vertical sync, the installer must
    };
    for (const Case& c : {Case{false, ""}, Case{true, ""}, Case{false, " -S"}}) {
        SCOPED_TRACE(std::to_string(c.unmaskedBefore) + c.tail);
        Session s;
        if (c.unmaskedBefore) s.machine().out(0x02, static_cast<uint8_t>(s.machine().pic.imr & ~0x04));
        const std::vector<uint8_t> vectors = s.vectorTable();
        const uint8_t mask = s.machine().pic.imr;
        EXPECT_EQ(mask & 0x04, c.unmaskedBefore ? 0 : 0x04);

        ASSERT_TRUE(s.tokipop(c.tail).stayedResident);
        EXPECT_EQ(s.machine().pic.imr & 0x04, 0) << "vertical sync enabled";
        const std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->block().hooks.savedMask, mask);

        sim::RunResult release = s.tokipop(" -R");
        EXPECT_EQ(release.exitCode, 0);
        EXPECT_EQ(release.out, released);
        EXPECT_EQ(release.err, "");
        EXPECT_EQ(s.vectorTable(), vectors);
        EXPECT_EQ(s.machine().pic.imr, mask);
        for (const auto& b : s.blocks()) EXPECT_NE(b.owner, copy->psp) << "block at " << b.mcb + 1;
        EXPECT_FALSE(s.copy());
        EXPECT_EQ(s.exec("MEM").out.find("TOKIPOP ->"), std::string::npos);
        EXPECT_NO_THROW(exerciseVectors(s));

        EXPECT_EQ(s.tokipop(" -I").exitCode, 1);
        sim::RunResult again = s.tokipop();
        EXPECT_TRUE(again.stayedResident);
        EXPECT_TRUE(s.copy());
    }
}

TEST(Release, RefusedWhileAnotherProgramHookedAfterTheCopy) {
    Session s;
    s.tokipop();
    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    ASSERT_TRUE(s.exec("Z:HOOK 1C").stayedResident);
    const std::vector<uint8_t> vectors = s.vectorTable();
    const uint8_t mask = s.machine().pic.imr;
    const std::vector<uint8_t> bytes = copyBytes(s, *copy);

    sim::RunResult refused = s.tokipop(" -R");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, banner() + sjis("\tこの状況では解放できません.\r\n") + crlf);
    EXPECT_EQ(s.vectorTable(), vectors);
    EXPECT_EQ(s.machine().pic.imr, mask);
    EXPECT_EQ(copyBytes(s, *copy), bytes);
    EXPECT_EQ(s.blockAt(copy->psp)->owner, copy->psp);

    // Still working: it answers, and the hotkey pops up its window.
    EXPECT_EQ(s.tokipop(" -I").exitCode, 0);
    const Screen before = Screen::read(s.machine());
    EXPECT_NE(s.holdHotkey(), before);
    EXPECT_EQ(Screen::read(s.machine()), before);
}

// Only the segment of a vector counts: one that points elsewhere into the copy is still the copy's.
TEST(Release, AVectorMovedWithinTheCopysSegmentStillCounts) {
    Session s;
    s.tokipop();
    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    const HookEntry& timer = copy->block().hooks.group2[hookTimerBios];
    const FarPtr saved = platform::toFarPtr(timer.saved);
    s.machine().setVector(0x1C, FarPtr{copy->segment, static_cast<uint16_t>(timer.handler + 8)});
    EXPECT_EQ(s.tokipop(" -R").out, released);
    EXPECT_EQ(s.machine().vector(0x1C).seg, saved.seg);
    EXPECT_EQ(s.machine().vector(0x1C).off, saved.off);
}

// Stands in for a DOS that will not free one memory block: INT 21h 49h for that segment fails with error 9.
struct RefusingFree {
    static inline FarPtr previous{};
    static inline uint16_t segment = 0;
    static void handler(Regs& r) {
        if (r.ah() != 0x49 || r.es != segment) return platform::passOn(previous, r);
        r.ax = 9;
        r.setCarry(true);
    }
};

TEST(Release, ABlockDosWillNotFreeLeavesTheCopyUnhookedAndOff) {
    Session s;
    const std::vector<uint8_t> vectors = s.vectorTable();
    s.tokipop();
    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    sim::registerNative(sim::nativeIds::fixtureBase + 0x110, RefusingFree::handler, "test: refusing free");
    RefusingFree::segment = copy->psp;
    RefusingFree::previous = s.machine().vector(0x21);
    s.machine().setVector(0x21, s.machine().romEntry(sim::nativeIds::fixtureBase + 0x110));

    sim::RunResult release = s.tokipop(" -R");
    EXPECT_EQ(release.exitCode, 1);
    EXPECT_EQ(release.out, "");
    EXPECT_EQ(release.err, banner() + sjis("\t解放に失敗しました.\r\n") + crlf);
    s.machine().setVector(0x21, RefusingFree::previous);
    EXPECT_EQ(s.vectorTable(), vectors);
    EXPECT_EQ(copy->block().settings.hotkey.enabled, 0x00);
    EXPECT_EQ(s.blockAt(copy->psp)->owner, copy->psp) << "the memory stays allocated";
    EXPECT_FALSE(s.copy());
}

// A DOS that refuses the memory calls while the copy goes resident keeps the copy's environment block, which
// here lies apart from the copy (in the place an earlier copy left, below a later resident program): the
// release gives it back with the copy, so that no block is left to a program that is gone.
TEST(Release, AnEnvironmentDosKeptAtInstallationGoesWithTheCopy) {
    Session s;
    s.tokipop();
    s.exec("HOOK 60");
    ASSERT_EQ(s.tokipop(" -R").exitCode, 0);
    s.system().kernel().faults().refuseMemory = true;
    ASSERT_TRUE(s.tokipop().stayedResident);
    s.system().kernel().faults().refuseMemory = false;
    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    int apart = 0;
    for (const auto& b : s.blocks()) apart += b.owner == copy->psp && b.mcb + 1 != copy->psp;
    ASSERT_EQ(apart, 1) << "the environment block stays with the copy";

    EXPECT_EQ(s.tokipop(" -R").out, released);
    for (const auto& b : s.blocks()) EXPECT_NE(b.owner, copy->psp) << "block at " << b.mcb + 1;
}

TEST(Release, ACopyOfAnotherVersionIsLeftAlone) {
    Session s;
    s.tokipop();
    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    std::memcpy(copy->block().versionText, "1.307", 6);
    const std::vector<uint8_t> bytes = copyBytes(s, *copy);
    const std::string differs = banner() + sjis("\t常駐部のバージョンがちがいます.\r\n") + crlf;
    for (const char* tail : {" -R", " -T3", " -S", "", " -I"}) {
        SCOPED_TRACE(tail);
        sim::RunResult run = s.tokipop(tail);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, differs);
        EXPECT_EQ(copyBytes(s, *copy), bytes);
    }
    EXPECT_EQ(s.tokipop(" -?").exitCode, 0) << "the usage text still shows";
}

TEST(Release, AStoredLevelAboveTwoCountsAsFull) {
    Session s;
    s.tokipop(" -Q1");
    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    copy->block().messageLevel = 7;
    sim::RunResult run = s.tokipop(" -T2");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(hasReport(run.out)) << "level 0 reports after a change";
    EXPECT_NE(run.out.find(sjis("\tメッセージ : Full\r\n")), std::string::npos);
    EXPECT_EQ(copy->block().messageLevel, 0);
}

// What a later run prints, by the level the copy was installed with. "@" stands for the settings report
// as a run without options prints it right after.
TEST(Release, LaterRunsByMessageLevel) {
    const std::string b = banner();
    const std::string status = sjis("\tメインメモリに常駐しています.\r\n\tホットキーは有効です.\r\n");
    const std::string off = sjis("\tホットキーを無効にしました.\r\n");
    const std::string on = sjis("\tホットキーを有効にしました.\r\n");
    const std::string changed = sjis("\t設定を変更しました.\r\n");
    struct Case {
        const char* tail;
        int exitCode;
        std::string out[3]; // at levels 0, 1, 2
    };
    const std::vector<Case> cases = {
        {"", 0, {b + status + "@" + crlf, b + status + "@" + crlf, b + status + "@" + crlf}},
        {" -I", 0, {b + status + "@" + crlf, b + status + crlf, ""}},
        {" -S", 0, {b + off + crlf, b + off + crlf, ""}},
        {" -S -T2", 0, {b + on + changed + "@" + crlf, b + on + changed + crlf, ""}},
        {" -A3", 0, {b + changed + "@" + crlf, b + changed + crlf, ""}},
        {" -Q2 -I", 1, {"", "", ""}},
        {" -R -T5", 0, {released, released, ""}},
    };
    for (uint8_t level = 0; level < 3; ++level) {
        Session s;
        s.tokipop(" -Q" + std::to_string(level));
        const std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(level) + c.tail);
            sim::RunResult run = s.tokipop(c.tail);
            EXPECT_EQ(run.exitCode, c.exitCode);
            std::string expected = c.out[level];
            if (const size_t at = expected.find('@'); at != std::string::npos)
                expected.replace(at, 1, reportOf(s.tokipop().out));
            EXPECT_EQ(run.out, expected);
            if (c.exitCode != 0) {
                EXPECT_EQ(run.err, b + sjis("\t常駐後の変更はできません.\r\n") + crlf);
            }
            if (std::string(c.tail).find("-R") != std::string::npos) {
                EXPECT_FALSE(s.copy());
            }
        }
    }
}

std::vector<uint8_t> settingsBytes(const CopyFound& copy) {
    const auto* at = reinterpret_cast<const uint8_t*>(&copy.block().settings);
    return {at, at + sizeof(SettingsArea)};
}

// A later run writes each given setting where the copy reads it: the copy then holds what a copy installed
// with the same options holds, byte for byte, and nothing else of its settings changes.
TEST(Changes, ALaterRunWritesWhatAnInstallationWithTheSameOptionsWould) {
    const std::string changed = banner() + sjis("\t設定を変更しました.\r\n");
    for (const char* tail : {" -KGR+AF", " -O+", " -T3", " -F+", " -L3-2", " -C40-5", " -A3", " -B3", " -BF",
                             " -BS7 -T10 -O+ -L20 -C5-1 -KF15"}) {
        SCOPED_TRACE(tail);
        Session fresh;
        ASSERT_TRUE(fresh.tokipop(tail).stayedResident);
        const std::vector<uint8_t> wanted = settingsBytes(*fresh.copy());

        Session s;
        ASSERT_TRUE(s.tokipop().stayedResident);
        const std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        ASSERT_NE(settingsBytes(*copy), wanted);
        sim::RunResult run = s.tokipop(tail);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.substr(0, changed.size()), changed);
        EXPECT_EQ(settingsBytes(*copy), wanted);
    }
}

// The form in use, named again, is written anyway: a damaged form in the copy comes back whole.
TEST(Changes, TheFormInUseIsWrittenAgain) {
    Session s;
    ASSERT_TRUE(s.tokipop().stayedResident);
    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    const std::vector<uint8_t> installed = settingsBytes(*copy);
    DisplayForm& form = copy->block().settings.form;
    const std::string tail = " -T" + std::to_string(form.formNumber);
    reinterpret_cast<uint8_t*>(&form)[sizeof(DisplayForm) - 1] ^= 0x20;
    sim::RunResult run = s.tokipop(tail);
    EXPECT_EQ(run.out.substr(0, banner().size()), banner());
    EXPECT_NE(run.out.find(sjis("\t設定を変更しました.\r\n")), std::string::npos);
    EXPECT_EQ(settingsBytes(*copy), installed);
}

} // namespace
