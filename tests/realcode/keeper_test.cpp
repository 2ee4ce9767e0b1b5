// KEEPER, a real program that keeps known values in its registers and flags and checks them between
// instructions, run beside the real TOKIPOP.EXE: what the resident handlers hand back to the code they
// interrupted is what they found there, also while the window is open over the program and with another
// real hook above or below the copy. A hook that hands back a changed flag or register is stopped by the
// machine, and its report names the interrupt, the hook, the change and the place interrupted.
#include <cstdio>
#include <filesystem>
#include <regex>

#include "install/session.h"

using namespace installtest;

namespace {

void copyPrograms(Session& s) {
    for (const char* name : {"KEEPER.COM", "RHOOK.COM", "BADHOOK.COM"})
        std::filesystem::copy_file(std::filesystem::path(TOKIPOP_BUILD_DIR) / "programs" / name,
                                   s.drive().path() / name);
}

const std::string nothingChanged = "KEEPER: keeping the registers\r\nKEEPER: 0 changes seen\r\n";

// The window's rows and columns at TOKIPOP's default place (line 19, column 59, form 1 of 20 x 4).
bool inWindow(int cell) {
    const int row = cell / 80, column = cell % 80;
    return row >= 19 && row <= 22 && column >= 58 && column <= 79; // the neighbour cells are saved too
}

} // namespace

TEST(Keeper, NothingChangesForTheProgramBesideTheResidentClock) {
    struct Case {
        const char* name;
        std::vector<std::string> residents; // installed in this order before KEEPER runs
        bool window;                        // the hotkey held while KEEPER runs
    };
    const Case cases[] = {
        {"KEEPER alone", {}, false},
        {"TOKIPOP resident", {"TOKIPOP"}, false},
        {"the window open over KEEPER", {"TOKIPOP"}, true},
        {"RHOOK 09 below TOKIPOP", {"RHOOK 09", "TOKIPOP"}, true},
        {"RHOOK 09 above TOKIPOP", {"TOKIPOP", "RHOOK 09"}, true},
        {"RHOOK 0A below TOKIPOP", {"RHOOK 0A", "TOKIPOP"}, true},
        {"RHOOK 0A above TOKIPOP", {"TOKIPOP", "RHOOK 0A"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        copyPrograms(s);
        s.system().setClock(2024, 5, 6, 10, 20, 30);
        for (const std::string& line : c.residents) ASSERT_TRUE(s.exec(line).stayedResident) << line;
        sim::RunResult result;
        if (c.window) {
            const Session::HotkeyRun run = s.execWithHotkey("KEEPER 3", 500 * sim::ms, 1200 * sim::ms);
            result = run.result;
            EXPECT_EQ(run.during.row(20).substr(59), "│ 2024.05.06.(Mon) │");
            bool outsideKept = true;
            for (int cell = 0; cell < 80 * 25; ++cell)
                if (!inWindow(cell) && (run.during.chars[cell] != run.before.chars[cell] ||
                                        run.during.attrs[cell] != run.before.attrs[cell]))
                    outsideKept = false;
            EXPECT_TRUE(outsideKept) << "the window changed nothing outside its place";
            EXPECT_EQ(run.after, run.before) << "the program's screen is back cell for cell";
        } else {
            result = s.exec("KEEPER 3");
        }
        EXPECT_EQ(result.out, nothingChanged);
        EXPECT_EQ(result.exitCode, 0);
    }
}

TEST(BadHook, TheMachineStopsAHookThatHandsBackAChangedState) {
    struct Case {
        const char* hook;
        const char* interrupt;
        const char* change; // a pattern
    };
    const Case cases[] = {
        {"BADHOOK 09 Z", "IRQ 1 (INT 09h)", "ZF [01] -> [01]"},
        {"BADHOOK 09 B", "IRQ 1 (INT 09h)", "BX 5A3Ch -> 5A3Dh"},
        {"BADHOOK 0A Z", "IRQ 2 (INT 0Ah)", "ZF [01] -> [01]"},
        {"BADHOOK 0A B", "IRQ 2 (INT 0Ah)", "BX 5A3Ch -> 5A3Dh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        Session s;
        copyPrograms(s);
        ASSERT_TRUE(s.tokipop().stayedResident);
        // A key while KEEPER runs brings the keyboard interrupt; the vertical sync, which TOKIPOP started,
        // comes 56 times a second. Either comes back into KEEPER's loop, whose BX is 5A3Ch.
        sim::Machine& m = s.machine();
        sim::script::Timeline keys(m);
        keys.at(m.now() + 500 * sim::ms, [&] { m.pressKey(0x1D); });
        keys.at(m.now() + 600 * sim::ms, [&] { m.releaseKey(0x1D); });
        try {
            s.exec(c.hook);
            s.exec("KEEPER 2");
            ADD_FAILURE() << "the machine let the hook run";
        } catch (const sim::MachineFault& e) {
            const std::string report = e.what();
            uint16_t keeper = 0;
            for (const auto& b : s.blocks())
                if (b.name == "KEEPER") keeper = static_cast<uint16_t>(b.mcb + 1);
            char interrupted[64];
            std::snprintf(interrupted, sizeof interrupted,
                          "handed the program it interrupted at %04X:", keeper);
            EXPECT_NE(report.find(std::string("the interrupt ") + c.interrupt), std::string::npos) << report;
            EXPECT_NE(report.find(interrupted), std::string::npos) << report;
            EXPECT_TRUE(std::regex_search(report, std::regex(c.change))) << report;
            EXPECT_NE(report.find("the handlers it went through: BADHOOK, TOKIPOP"), std::string::npos)
                << report;
        }
    }
}

// Switched off (the boot option --no-interrupt-check), the machine lets the bad hook run on, and KEEPER sees
// the changes it hands back.
TEST(BadHook, WithoutTheMachinesCheckKeeperSeesWhatTheHookChanges) {
    sim::BootConfig config;
    config.interruptCheck = false;
    for (const char* hook : {"BADHOOK 0A Z", "BADHOOK 0A B"}) {
        SCOPED_TRACE(hook);
        Session s(config);
        copyPrograms(s);
        ASSERT_TRUE(s.tokipop().stayedResident);
        ASSERT_TRUE(s.exec(hook).stayedResident);
        const sim::RunResult r = s.exec("KEEPER 2");
        std::smatch count;
        ASSERT_TRUE(std::regex_search(r.out, count, std::regex("KEEPER: (\\d+) changes seen"))) << r.out;
        EXPECT_GT(std::stoi(count[1]), 10) << "the vertical sync came about 56 times a second";
        EXPECT_EQ(r.exitCode, 1);
    }
}
