// Installation at the prompt: what a new copy prints, where it lives and what it is called, how it pops up,
// the multiplex ID it takes, the fields it fills from the machine, and how later runs find it.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "freeruns.h"
#include "install/session.h"
#include "install/takeids.h"
#include "runtime/transient_call.h"

using namespace installtest;

namespace {

// Without a holiday.tbl anywhere the installation says that holidays get no colour.
const std::string noTableLine = sjis("\t祝日テーブルがないため祝日に属性は付きません.\r\n");
const std::string installedLines =
    noTableLine + sjis("\tメインメモリに常駐しました.\r\n\tホットキーは有効です.\r\n");
const std::string statusLines = sjis("\tメインメモリに常駐しています.\r\n\tホットキーは有効です.\r\n");

TEST(Installation, WithTheDefaults) {
    Session s;
    sim::RunResult install = s.tokipop();
    EXPECT_TRUE(install.stayedResident);
    EXPECT_EQ(install.exitCode, 0);
    EXPECT_EQ(install.err, "");

    std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id, 0xC0);
    EXPECT_EQ(copy->segment, copy->psp + 0x10);
    std::optional<sim::dos::MemoryBlock> block = s.blockAt(copy->psp);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->owner, copy->psp);
    EXPECT_EQ(block->size, keptWithoutHolidays);
    EXPECT_EQ(s.pspTail(copy->psp), "TOKIPOP -> Working");
    EXPECT_NE(s.exec("MEM").out.find("TOKIPOP -> Working"), std::string::npos);

    // A run without options reports the same settings that the installation reported.
    sim::RunResult status = s.tokipop();
    EXPECT_FALSE(status.stayedResident);
    EXPECT_EQ(status.exitCode, 0);
    const std::string report = reportOf(status.out);
    EXPECT_TRUE(hasReport(report));
    EXPECT_NE(report.find(sjis("\tメッセージ : Full\r\n")), std::string::npos);
    EXPECT_EQ(status.out, banner() + statusLines + report + crlf);
    EXPECT_EQ(install.out, cursorOn + banner() + installedLines + report + crlf);
}

// A holiday.tbl beside the program is read: the line names it and the copy keeps its holiday section up to
// the end of the stored table.
TEST(Installation, ReadsTheHolidayTableBesideTheProgram) {
    Session s;
    std::ofstream(s.drive().path() / "HOLIDAY.TBL")
        << "1 1\r\n2\r\n3\r\n4\r\n5 3 4 5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n";
    sim::RunResult install = s.tokipop();
    const std::string lines = sjis("\tholiday.tbl を読み込みました.\r\n\tメインメモリに常駐しました.\r\n");
    EXPECT_EQ(install.out.substr(0, cursorOn.size() + banner().size() + lines.size()),
              cursorOn + banner() + lines);
    std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    const uint16_t holidayEnd =
        s.machine().readWord(FarPtr{copy->segment, residentLayout::holidayEndOffset()});
    EXPECT_GT(holidayEnd, layout::holidayTableOffset());
    EXPECT_EQ(s.blockAt(copy->psp)->size, (holidayEnd + 256 + 15) / 16);
}

// With upper memory to be had, the copy goes into an upper memory block and the message says so.
TEST(Installation, WithUpperMemoryTheCopyGoesThere) {
    sim::BootConfig config;
    config.upperMemory = true;
    Session s(config);
    sim::RunResult install = s.tokipop();
    const std::string umbLines = noTableLine + sjis("\tUMBに常駐しました.\r\n\tホットキーは有効です.\r\n");
    EXPECT_EQ(install.out.substr(0, cursorOn.size() + banner().size() + umbLines.size()),
              cursorOn + banner() + umbLines);
    std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    EXPECT_GE(copy->psp, 0xA000);
    EXPECT_EQ(s.blockAt(copy->psp)->owner, copy->psp) << "the block outlives the program that made it";
    EXPECT_EQ(s.pspTail(copy->psp), "TOKIPOP -> Working");

    // Later runs say where the copy lives and label it there.
    const std::string umbStatus = banner() + sjis("\tUMBに常駐しています.\r\n\tホットキーは有効です.\r\n");
    EXPECT_EQ(s.tokipop(" -I").out.substr(0, umbStatus.size()), umbStatus);
    s.tokipop(" -S");
    EXPECT_EQ(s.pspTail(copy->psp), "TOKIPOP -> Sleeping");
}

// A copy in main memory keeps its one block and nothing else of the program's: no environment block, whether
// the copy took over the environment's place or the environment lay apart (in the hole a released copy left
// below a later resident program), and none of the standard handles open in its PSP.
TEST(Installation, TheCopyKeepsNoEnvironmentAndNoOpenHandles) {
    for (const bool environmentApart : {false, true}) {
        SCOPED_TRACE(environmentApart);
        Session s;
        if (environmentApart) {
            s.tokipop();
            ASSERT_TRUE(s.exec("HOOK 60").stayedResident);
            ASSERT_EQ(s.tokipop(" -R").exitCode, 0);
        }
        uint16_t firstFree = 0; // where DOS puts the program's environment
        for (const auto& b : s.blocks())
            if (firstFree == 0 && b.owner == sim::dos::ownerFree)
                firstFree = static_cast<uint16_t>(b.mcb + 1);
        ASSERT_TRUE(s.tokipop().stayedResident);
        const std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->psp != firstFree, environmentApart) << "where the copy went";
        for (const auto& b : s.blocks())
            EXPECT_EQ(b.owner == copy->psp, b.mcb + 1 == copy->psp) << "block at " << b.mcb + 1;
        const sim::dos::Psp& psp =
            *reinterpret_cast<const sim::dos::Psp*>(s.machine().at(FarPtr{copy->psp, 0}));
        for (int handle = 0; handle < 3; ++handle)
            EXPECT_EQ(static_cast<int>(psp.handles[handle]), 0xFF) << "handle " << handle;
    }
}

TEST(Installation, MessagesByLevel) {
    const std::string compact =
        banner().substr(6) + "\x1BM" +
        sjis("祝日テーブルがないため祝日に属性は付きません.\r\nメインメモリに常駐しました.\r\n");
    struct Case {
        const char* tail;
        std::string head; // before the report
        bool report;
        std::string tail2; // after it
        uint8_t level;     // kept by the copy
        uint8_t enabled;
    };
    const std::vector<Case> cases = {
        {"", banner() + installedLines, true, crlf, 0, 0xFF},
        {" -S", banner() + noTableLine + sjis("\tメインメモリに常駐しました.\r\n\tホットキーは無効です.\r\n"),
         true, crlf, 0, 0x00},
        {" -Q1", banner() + installedLines, false, crlf, 1, 0xFF},
        {" -Q2", "", false, "", 2, 0xFF},
        {" -Q8", compact + sjis("ホットキーは有効です.\r\n"), false, "", 0, 0xFF},
        {" -Q10 -S", compact + sjis("ホットキーは無効です.\r\n"), false, "", 2, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        Session s;
        sim::RunResult install = s.tokipop(c.tail);
        EXPECT_TRUE(install.stayedResident);
        EXPECT_EQ(install.exitCode, 0);
        std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->block().messageLevel, c.level);
        EXPECT_EQ(copy->block().settings.hotkey.enabled, c.enabled);
        const std::string report = c.report ? reportOf(s.tokipop().out) : "";
        EXPECT_EQ(install.out, cursorOn + c.head + report + c.tail2);
        EXPECT_EQ(s.pspTail(copy->psp), c.enabled ? "TOKIPOP -> Working" : "TOKIPOP -> Sleeping");
    }
}

// Also when DOS meets a critical error in the clock's own time calls: the handler on INT 24h runs for each,
// and the window still shows the time and gives the screen back.
TEST(Installation, HotkeyPopsUpTheClockOverThePromptAndPutsTheScreenBack) {
    for (uint16_t criticalErrors : {0, 3}) {
        SCOPED_TRACE(criticalErrors);
        Session s;
        s.tokipop();
        s.system().setClock(2024, 5, 6, 12, 34, 56);
        s.system().wait(100 * sim::ms);
        const Screen before = Screen::read(s.machine());
        sim::dos::Faults& faults = s.system().kernel().faults();
        faults.criticalErrorFunction = 0x2C;
        faults.criticalErrors = criticalErrors;

        const Screen during = s.holdHotkey();
        EXPECT_EQ(faults.criticalErrors, 0) << "the window asked DOS for the time";
        std::string window;
        for (int row = 19; row < 23; ++row) window += during.row(row) + "\n";
        EXPECT_NE(window.find("12:34:5"), std::string::npos) << window;
        EXPECT_NE(during, before);
        EXPECT_EQ(Screen::read(s.machine()), before);
        EXPECT_EQ(s.machine().readByte(FarPtr{sim::dos::kernelSegment, sim::dos::criticalErrorOffset}), 0);

        // Switched off, the hotkey leaves the screen alone.
        s.tokipop(" -S");
        const Screen asleep = Screen::read(s.machine());
        EXPECT_EQ(s.holdHotkey(), asleep);
    }
}

// A copy stays found across runs, also when the machine is saved and loaded between them.
TEST(Installation, LaterRunsFindTheCopyAcrossSavedStates) {
    Session s;
    s.tokipop();
    const std::filesystem::path state =
        std::filesystem::temp_directory_path() / ("tokipop-install-" + std::to_string(getpid()) + ".state");
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        s.system().save(state);
        s.replaceSystem(sim::System::load(state, s.drive().path()));
        sim::RunResult again = s.tokipop();
        EXPECT_FALSE(again.stayedResident);
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_EQ(again.out.substr(0, banner().size() + statusLines.size()), banner() + statusLines);
        int copies = 0;
        for (const auto& b : s.blocks()) copies += b.owner != 0 && b.name == "TOKIPOP";
        EXPECT_EQ(copies, 1);
    }
    // The loaded copy still pops up.
    const Screen before = Screen::read(s.machine());
    EXPECT_NE(s.holdHotkey(), before);
    EXPECT_EQ(Screen::read(s.machine()), before);
    std::filesystem::remove(state);
}

TEST(Installation, ToggleSwitchesTheHotkeyAndRenewsTheLabel) {
    Session s;
    s.tokipop();
    std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    struct Step {
        std::string out;
        uint8_t enabled;
        const char* label;
    };
    const Step steps[] = {
        {banner() + sjis("\tホットキーを無効にしました.\r\n") + crlf, 0x00, "TOKIPOP -> Sleeping"},
        {banner() + sjis("\tホットキーを有効にしました.\r\n") + crlf, 0xFF, "TOKIPOP -> Working"},
    };
    for (const Step& step : steps) {
        sim::RunResult toggle = s.tokipop(" -S");
        EXPECT_EQ(toggle.exitCode, 0);
        EXPECT_EQ(toggle.out, step.out);
        EXPECT_EQ(copy->block().settings.hotkey.enabled, step.enabled);
        EXPECT_EQ(s.pspTail(copy->psp), step.label);
    }
}

TEST(Installation, MultiplexIdChoice) {
    registerTakeIds();
    const std::string noFreeId = banner() + sjis("\t利用可能な Multiplex ID がありません.\r\n") + crlf;
    const std::string idInUse = banner() + sjis("\t指定されたIDは使用されています.\r\n") + crlf;
    struct Case {
        const char* others; // TAKEIDS arguments, or none
        const char* tail;
        std::string err; // empty: installed
        uint8_t id;
        uint8_t convServiceId;
    };
    const std::vector<Case> cases = {
        {nullptr, " -XC7", "", 0xC7, 0x00}, {"C0 FF", "", noFreeId, 0, 0},
        {"C0 FF", " -XE5", idInUse, 0, 0},  {"C0 C3", "", "", 0xC4, 0xC0},
        {"E0 FF", " -XE5", idInUse, 0, 0},  {"E0 FF", " -XC7", "", 0xC7, 0xE0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.others ? c.others : "-") + c.tail);
        Session s;
        if (c.others) {
            ASSERT_TRUE(s.exec(std::string("Z:TAKEIDS ") + c.others).stayedResident);
        }
        const std::vector<uint8_t> vectors = s.vectorTable();
        const size_t blocks = freeRunsMerged(s.blocks()).size();
        const uint8_t mask = s.machine().pic.imr;
        sim::RunResult install = s.tokipop(c.tail);
        EXPECT_EQ(install.err, c.err);
        if (!c.err.empty()) {
            EXPECT_EQ(install.exitCode, 1);
            EXPECT_FALSE(install.stayedResident);
            EXPECT_EQ(install.out, "");
            EXPECT_EQ(s.vectorTable(), vectors) << "nothing hooked";
            EXPECT_EQ(s.machine().pic.imr, mask);
            EXPECT_EQ(freeRunsMerged(s.blocks()).size(), blocks) << "nothing kept";
            EXPECT_FALSE(s.copy());
            continue;
        }
        EXPECT_TRUE(install.stayedResident);
        std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->id, c.id);
        EXPECT_EQ(copy->block().multiplexId, c.id);
        EXPECT_EQ(copy->block().convServiceId, c.convServiceId);
        // A later run talks to this copy whatever -X says now.
        EXPECT_EQ(s.tokipop(" -XC1 -I").exitCode, 0);
        EXPECT_EQ(s.copy()->id, c.id);
    }
}

// Stands in for the two Windows checks on INT 2Fh: what 1600h leaves in AL, and whether 4680h answers 0.
struct WindowsChecks {
    static inline FarPtr previous{};
    static inline uint8_t enhancedAnswer = 0;
    static inline bool realModeAnswers = false;
    static void handler(Regs& r) {
        if (r.ax == 0x1600) return r.setAl(enhancedAnswer);
        if (r.ax == 0x4680) {
            if (realModeAnswers) r.ax = 0;
            return;
        }
        platform::passOn(previous, r);
    }
};

TEST(Installation, WindowsIsSeenInEnhancedAndInRealOrStandardMode) {
    struct Case {
        uint8_t enhancedAnswer;
        bool realModeAnswers;
        uint16_t running;
    };
    const Case cases[] = {
        {0x00, false, 0x0000}, {0x80, false, 0x0000}, {0x03, false, 0xFFFF},
        {0xFF, false, 0xFFFF}, {0x00, true, 0xFFFF},  {0x80, true, 0xFFFF},
    };
    Session s;
    sim::registerNative(sim::nativeIds::fixtureBase + 0x130, WindowsChecks::handler, "test: windows checks");
    WindowsChecks::previous = s.machine().vector(0x2F);
    s.machine().setVector(0x2F, s.machine().romEntry(sim::nativeIds::fixtureBase + 0x130));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.enhancedAnswer) + (c.realModeAnswers ? " 4680h" : ""));
        WindowsChecks::enhancedAnswer = c.enhancedAnswer;
        WindowsChecks::realModeAnswers = c.realModeAnswers;
        runBody(s.system(), [&](Regs& r) {
            EXPECT_EQ(callTransientRoutine(s.machine(), r.cs, layout::windowsRunning(), {}), c.running);
        });
    }
    s.machine().setVector(0x2F, WindowsChecks::previous);
}

// Hide the cursor the way a program would: through the console.
void hideCursor(Session& s) {
    runBody(s.system(), [](Regs& r) {
        platform::farWrite(FarPtr{r.ds, 0x80}, "\x1B[>5h$", 7);
        Regs out;
        out.ax = 0x0900;
        out.ds = r.ds;
        out.dx = 0x80;
        platform::intr(0x21, out);
    });
}

TEST(Installation, CursorStateAndMachineFields) {
    struct Case {
        bool hidden;
        bool windows;
        std::string sequences;
        uint8_t cursorShown;
        uint8_t windowsActive;
    };
    const Case cases[] = {
        {false, false, cursorOn, 0xFF, 0x00},
        {true, true, cursorOn + cursorOff, 0x00, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden);
        sim::BootConfig config;
        config.windows = c.windows;
        Session s(config);
        if (c.hidden) hideCursor(s);
        ASSERT_EQ(s.machine().gdc.cursorShown, !c.hidden);
        sim::RunResult install = s.tokipop();
        EXPECT_EQ(install.out.substr(0, c.sequences.size() + 2), c.sequences + "\r\n");
        std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        const ResidentBlock& b = copy->block();
        EXPECT_EQ(b.cursorShown, c.cursorShown);
        EXPECT_EQ(s.machine().gdc.cursorShown, !c.hidden) << "the cursor ends as it was";
        EXPECT_EQ(s.machine().readByte(sim::bda::cursorShownByte), c.hidden ? 0x00 : 0x01);
        EXPECT_EQ(b.windowsActive, c.windowsActive);

        Regs inDos;
        inDos.ax = 0x3400;
        s.machine().interrupt(0x21, inDos);
        EXPECT_EQ(b.inDosPtr.seg, inDos.es);
        EXPECT_EQ(b.inDosPtr.off, inDos.bx);
        EXPECT_EQ(b.critErrPtr.seg, inDos.es);
        EXPECT_EQ(b.critErrPtr.off, inDos.bx - 1);
        EXPECT_EQ(b.residentPsp, copy->psp);
        EXPECT_EQ(b.fkeyHook.seg, copy->segment);
    }
}

} // namespace
