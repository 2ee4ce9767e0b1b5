// pc98sim as a user runs it: its steps, its output formats, its errors and its state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "pc98sim/run.h"

namespace {

using pc98simtest::lines;
using pc98simtest::pc98sim;
using pc98simtest::readBytes;
using pc98simtest::TempFolder;

TEST(Pc98sim, UsageErrorsExitWith64AndTheUsageText) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--frobnicate", "screen"},
        {"--state"},
        {"--raw=yes", "screen"},
        {"dance"},
        {"screen please"},
        {"wait"},
        {"press"},
        {"windows sideways"},
        {"after 1s"},
        {"after 1s exec VER"},
        {"after 1s wait 2s"},
        {"after 1s after 1s screen"},
        {"after 1s windows start"},
    };
    for (const auto& arguments : cases) {
        const auto r = pc98sim(arguments);
        const std::string shown = arguments.empty() ? "(none)" : arguments[0];
        EXPECT_EQ(r.exitCode, 64) << shown;
        EXPECT_NE(r.err.find("usage: pc98sim"), std::string::npos) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
}

TEST(Pc98sim, BadInputIsRefusedBeforeAnythingRuns) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"press CTRL+FOO"}, "unknown key \"FOO\""},
        {{"press CTRL++Q"}, "key name is missing"},
        {{"type ok?\xE3\x81\x82"}, "cannot type"}, // a kana the keyboard has no key for here
        {{"wait 2 s"}, "bad duration"},
        {{"wait 2h"}, "bad duration"},
        {{"after 2h press Q"}, "bad duration"},
        {{"after 1s press CTRL+FOO"}, "unknown key \"FOO\""},
        {{"time 2023-02-29T00:00:00"}, "no date and time"},
        {{"time 2023-1-1T00:00:00"}, "bad time"},
        {{"exec ECHO " + std::string(130, 'x')}, "at most 127"},
        {{"--rows", "24", "screen"}, "20 or 25 rows"},
        {{"--dos", "five", "screen"}, "bad DOS version"},
        {{"--limit", "0", "screen"}, "bad limit"},
        {{"--cpu", "486", "screen"}, "no processor \"486\""},
    };
    for (const auto& c : cases) {
        const auto r = pc98sim(c.arguments);
        EXPECT_EQ(r.exitCode, 65) << c.arguments[0];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("pc98sim: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "") << c.arguments[0]; // the screen step did not run
    }
}

TEST(Pc98sim, ExecPassesOutputAndExitCode) {
    const auto ver = pc98sim({"--dos", "3.30", "exec VER"});
    EXPECT_EQ(ver.exitCode, 0);
    EXPECT_NE(ver.out.find("MS-DOS Version 3.30"), std::string::npos) << ver.out;

    const auto missing = pc98sim({"exec VER", "exec NOSUCH"});
    EXPECT_EQ(missing.exitCode, 1); // the last exec decides
    EXPECT_NE(missing.err.find("Bad command or file name"), std::string::npos);

    const auto japanese = pc98sim({"exec ECHO 日本語ｶﾅ"});
    EXPECT_EQ(japanese.out, "日本語ｶﾅ\r\n");
    const auto raw = pc98sim({"--raw", "exec ECHO 日本"});
    EXPECT_EQ(raw.out, "\x93\xFA\x96{\r\n");
}

// Without --drive, drive A: is a PC-98 user's folder laid out from the release, not the build folder:
// the program, its manual and the sample holiday table, which the program finds at installation.
TEST(Pc98sim, DefaultDriveHoldsTheReleaseFiles) {
    const auto r = pc98sim({"exec DIR", "exec TOKIPOP -Q1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string dir = r.out.substr(0, r.out.find("Tokipop"));
    for (const char* name : {"LIBPC98", "TOKIHOST", "PC98SIM"})
        EXPECT_EQ(dir.find(name), std::string::npos) << name << " in\n" << dir;
    for (const char* name : {"TOKIPOP  EXE", "TOKIPOP  DOC", "HOLIDAY  TBL"})
        EXPECT_NE(dir.find(name), std::string::npos) << name << " in\n" << dir;
    EXPECT_NE(r.out.find("holiday.tbl を読み込みました."), std::string::npos) << r.out;
}

TEST(Pc98sim, ScreenShowsEveryRowAsUtf8WithoutTrailingBlanks) {
    const auto r = pc98sim({"exec ECHO 日本語   ", "screen"});
    ASSERT_EQ(r.exitCode, 0);
    auto rows = lines(r.out);
    ASSERT_GE(rows.size(), 25u);
    rows.erase(rows.begin(), rows.end() - 25); // the exec's own output comes first
    EXPECT_EQ(rows[0], "A>ECHO 日本語");
    EXPECT_EQ(rows[1], "日本語");
    for (const auto& row : rows) EXPECT_TRUE(row.empty() || row.back() != ' ') << row;
    EXPECT_NE(rows[24].find(" C1 "), std::string::npos) << "the function-key line, shown as DOS boots";
    EXPECT_NE(rows[24].find(" ^Z"), std::string::npos) << rows[24];

    const auto twenty = pc98sim({"--rows", "20", "screen"});
    EXPECT_EQ(lines(twenty.out).size(), 20u);
    const auto hidden = pc98sim({"--no-fkey-line", "screen"});
    ASSERT_EQ(lines(hidden.out).size(), 25u);
    EXPECT_EQ(lines(hidden.out)[24], "");
}

TEST(Pc98sim, AttrsShowsEightyHexBytesPerRow) {
    const auto r = pc98sim({"exec ECHO \x1b[31mred\x1b[0m plain", "attrs"});
    ASSERT_EQ(r.exitCode, 0);
    auto rows = lines(r.out);
    ASSERT_GE(rows.size(), 25u);
    rows.erase(rows.begin(), rows.end() - 25);
    const std::regex format("([0-9A-F]{2} ){79}[0-9A-F]{2}");
    for (const auto& row : rows) EXPECT_TRUE(std::regex_match(row, format)) << row;
    EXPECT_EQ(rows[1].substr(0, 3 * 4), "41 41 41 E1 "); // "red" in red, then the blank in white
}

TEST(Pc98sim, StateRoundTrip) {
    TempFolder folder;
    const auto state = folder.path / "machine.state";
    const auto first =
        pc98sim({"--state", state.string(), "exec SET GREETING=hello", "time 2024-03-01T12:00:00"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_TRUE(std::filesystem::exists(state));
    EXPECT_EQ(std::vector<std::string>(), [&] {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(folder.path))
            if (e.path() != state) left.push_back(e.path().string());
        return left;
    }()); // no temporary file is left behind

    const auto second = pc98sim({"--state", state.string(), "exec SET", "screen"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("GREETING=hello\r\n"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("A>SET GREETING=hello\n"), std::string::npos); // the screen came back too

    const auto fresh = pc98sim({"exec SET"});
    EXPECT_EQ(fresh.out.find("GREETING"), std::string::npos);
}

// The processor is a boot option: the machine loaded from the state is the processor it was booted as.
TEST(Pc98sim, TheStateKeepsTheProcessor) {
    TempFolder folder;
    const std::string state = (folder.path / "machine.state").string(),
                      programs = std::string(TOKIPOP_BUILD_DIR) + "/programs";
    ASSERT_EQ(pc98sim({"--drive", programs, "--state", state, "--cpu", "286", "exec VER"}).exitCode, 0);
    const auto r = pc98sim({"--drive", programs, "--state", state, "exec VSYNC"});
    EXPECT_EQ(r.exitCode, 125);
    EXPECT_NE(r.err.find("the 80286 has no instruction 66"), std::string::npos) << r.err;
}

TEST(Pc98sim, DamagedStateAndMissingDriveLeaveTheStateFileAlone) {
    TempFolder folder;
    const auto state = folder.path / "machine.state";
    ASSERT_EQ(pc98sim({"--state", state.string(), "exec VER"}).exitCode, 0);
    const std::string saved = readBytes(state);

    const auto noDrive =
        pc98sim({"--state", state.string(), "--drive", (folder.path / "nowhere").string(), "exec VER"});
    EXPECT_EQ(noDrive.exitCode, 66);
    EXPECT_NE(noDrive.err.find("nowhere\" does not exist"), std::string::npos) << noDrive.err;
    EXPECT_EQ(readBytes(state), saved);

    struct Damage {
        const char* what;
        std::string bytes;
    };
    const Damage damages[] = {
        {"truncated", saved.substr(0, saved.size() / 2)},
        {"longer", saved + "x"},
        {"garbage", std::string(4096, '\x5A')},
        {"empty", ""},
    };
    for (const auto& d : damages) {
        { std::ofstream(state, std::ios::binary | std::ios::trunc) << d.bytes; }
        const auto r = pc98sim({"--state", state.string(), "exec VER"});
        EXPECT_EQ(r.exitCode, 65) << d.what;
        EXPECT_NE(r.err.find("cannot be loaded"), std::string::npos) << d.what << ": " << r.err;
        EXPECT_EQ(readBytes(state), d.bytes) << d.what;
    }
}

// A state file or drive that cannot serve is refused with its own message before any step runs, by pc98sim
// and by the console alike.
TEST(Pc98sim, UnfitStateFileOrDriveIsRefusedBeforeAnyStep) {
    TempFolder folder;
    const auto file = folder.path / "file";
    { std::ofstream(file) << "not a folder"; }
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{"--state", folder.path.string()}, 66, "\" is a folder"},
        {{"--drive", file.string()}, 66, "\" is a file, not a folder"},
        {{"--drive", (folder.path / "nowhere").string()}, 66, "nowhere\" does not exist"},
        {{"--state", (folder.path / "no" / "such" / "x.state").string()},
         74,
         "cannot be saved: the folder \"" + (folder.path / "no" / "such").string() + "\" does not exist"},
        {{"--state", (file / "x.state").string()}, 74, "file\" does not exist"},
    };
    for (const auto& c : cases) {
        for (const char* frontEnd : {"pc98sim", "console"}) {
            std::vector<std::string> arguments = c.options;
            const bool console = std::string(frontEnd) == "console";
            if (!console) arguments.push_back("exec ECHO ran");
            const auto r = pc98simtest::runProgram(frontEnd, arguments, console ? "ECHO ran\n" : "");
            EXPECT_EQ(r.exitCode, c.exitCode) << frontEnd << " " << c.options[1] << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << frontEnd << ": " << r.err;
            EXPECT_EQ(r.out, "") << frontEnd << " ran a step";
        }
    }
    EXPECT_EQ(std::filesystem::directory_iterator(folder.path)->path(), file) << "nothing was saved";
}

// A look at the screen right after a key step shows the keys taken effect, across invocations too: the
// window opens after the press, and closes after the release though no wait came between.
TEST(Pc98sim, TheScreenRightAfterKeysShowsThemTakenEffect) {
    TempFolder folder;
    const std::string state = (folder.path / "machine.state").string();
    const auto opened =
        pc98sim({"--state", state, "exec TOKIPOP -Q2", "screen", "press CTRL+GRPH+Q", "screen"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err;
    auto all = lines(opened.out);
    ASSERT_GE(all.size(), 50u);
    all.erase(all.begin(), all.end() - 50); // the exec's own output comes first, ended by CR
    all[0].erase(0, all[0].rfind('\r') + 1);
    const std::vector<std::string> prompt(all.begin(), all.begin() + 25), open(all.begin() + 25, all.end());
    EXPECT_NE(open[19].find("╭──"), std::string::npos) << open[19];
    const auto closed = pc98sim({"--state", state, "release CTRL+GRPH+Q", "screen"});
    ASSERT_EQ(closed.exitCode, 0) << closed.err;
    EXPECT_EQ(lines(closed.out), prompt) << "the window closed at the release";
}

// The hotkey held across steps: the wait ends while the pop-up is open, the screen shows it, the release
// closes it, and the screen comes back cell for cell.
TEST(Pc98sim, StepsGoOnWhileAPopupIsOpen) {
    TempFolder folder;
    const std::string state = (folder.path / "machine.state").string();
    ASSERT_EQ(pc98sim({"--state", state, "exec TOKIPOP -Q2"}).exitCode, 0);
    const auto r =
        pc98sim({"--state", state, "time 2024-05-06T10:20:30", "attrs", "screen", "press CTRL+GRPH+Q",
                 "wait 500ms", "screen", "attrs", "release CTRL+GRPH+Q", "wait 100ms", "attrs", "screen"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto all = lines(r.out);
    ASSERT_EQ(all.size(), 25u * 6);
    auto part = [&](int n) {
        return std::vector<std::string>(all.begin() + 25 * n, all.begin() + 25 * (n + 1));
    };
    const auto open = part(2), openAttrs = part(3);
    EXPECT_EQ(open[19], std::string(59, ' ') + "╭──────────────────╮");
    EXPECT_EQ(open[20], std::string(59, ' ') + "│ 2024.05.06.(Mon) │");
    EXPECT_EQ(open[21], std::string(59, ' ') + "│     10:20:30     │");
    EXPECT_EQ(open[22], std::string(59, ' ') + "╰──────────────────╯");
    EXPECT_EQ(openAttrs[19].substr(3 * 58, 3 * 3), "E1 A1 A1 "); // the frame in cyan
    EXPECT_EQ(openAttrs[21].substr(3 * 59, 3 * 3), "A1 E1 E1 "); // the time in white
    EXPECT_EQ(part(5), part(1));                                 // the screen comes back cell for cell
    EXPECT_EQ(part(4), part(0));
}

// A state saved with the real pop-up open (its hotkey still held) goes on in the next run: its clock runs
// on, the release closes it, and an exec meanwhile is refused, leaving the state as it was.
TEST(Pc98sim, ARealPopupSavedOpenGoesOnInTheNextRun) {
    TempFolder folder;
    const std::string state = (folder.path / "machine.state").string();
    ASSERT_EQ(pc98sim({"--state", state, "time 2024-05-06T10:20:30", "exec TOKIPOP -Q2"}).exitCode, 0);
    const auto open = pc98sim({"--state", state, "screen", "press CTRL+GRPH+Q", "wait 500ms", "screen"});
    ASSERT_EQ(open.exitCode, 0) << open.err;
    const auto opened = lines(open.out);
    ASSERT_EQ(opened.size(), 25u * 2);
    EXPECT_EQ(opened[25 + 21], std::string(59, ' ') + "│     10:20:30     │");

    const std::string saved = readBytes(state);
    const auto exec = pc98sim({"--state", state, "exec VER", "screen"});
    EXPECT_EQ(exec.exitCode, 75);
    EXPECT_EQ(exec.err,
              "pc98sim: \"VER\" was not run: a pop-up is open while CTRL+GRPH+Q is held, and the "
              "command runs only once it is let go and the machine is back at its prompt; release it "
              "first (the step \"release CTRL+GRPH+Q\"); not run: \"screen\"; the state file is left "
              "as it was\n");
    EXPECT_EQ(exec.out, "");
    EXPECT_EQ(readBytes(state), saved);

    const auto later = pc98sim({"--state", state, "wait 2s", "screen"});
    ASSERT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(lines(later.out)[21], std::string(59, ' ') + "│     10:20:32     │");
    const auto closed =
        pc98sim({"--state", state, "release CTRL+GRPH+Q", "wait 100ms", "screen", "exec VER"});
    ASSERT_EQ(closed.exitCode, 0) << closed.err;
    const auto shown = lines(closed.out);
    ASSERT_GE(shown.size(), 25u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 25),
              std::vector<std::string>(opened.begin(), opened.begin() + 25));
    EXPECT_NE(closed.out.find("MS-DOS Version"), std::string::npos);
}

// Steps given with "after" are carried out while a program runs, counted from the start of the exec that
// follows them: the hotkey pops the clock up over the running program, from the vertical-sync interrupt,
// and the program's screen is back when it closes; the program ends with its own report.
TEST(Pc98sim, StepsAfterADelayRunWhileAProgramRuns) {
    TempFolder folder;
    for (const char* file : {"TOKIPOP.EXE", "programs/KEEPER.COM"})
        std::filesystem::copy_file(std::filesystem::path(TOKIPOP_BUILD_DIR) / file,
                                   folder.path / std::filesystem::path(file).filename());
    const std::string state = (folder.path / "machine.state").string();
    ASSERT_EQ(pc98sim({"--drive", folder.path.string(), "--state", state, "time 2024-05-06T10:20:30",
                       "exec TOKIPOP -Q2"})
                  .exitCode,
              0);
    const auto r = pc98sim({"--drive", folder.path.string(), "--state", state, "after 1s screen",
                            "after 1s press CTRL+GRPH+Q", "after 1500ms screen",
                            "after 2s release CTRL+GRPH+Q", "after 2500ms screen", "exec KEEPER 4"});
    const auto all = lines(r.out);
    ASSERT_EQ(all.size(), 25u * 3 + 2) << r.err;
    auto screen = [&](int n) {
        return std::vector<std::string>(all.begin() + 25 * n, all.begin() + 25 * (n + 1));
    };
    const auto before = screen(0), open = screen(1), after = screen(2);
    EXPECT_EQ(before[2], "A>KEEPER 4");
    EXPECT_EQ(before[3], "KEEPER: keeping the registers");
    EXPECT_EQ(open[3], before[3]);
    EXPECT_EQ(open[20], std::string(59, ' ') + "│ 2024.05.06.(Mon) │");
    EXPECT_EQ(open[21], std::string(59, ' ') + "│     10:20:31     │");
    EXPECT_EQ(after, before);
    // The program's own output follows the screens, which were printed while it ran: nothing the window's
    // interrupts gave back to it had changed.
    EXPECT_EQ(all[75], "KEEPER: keeping the registers\r");
    EXPECT_EQ(all[76], "KEEPER: 0 changes seen\r");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(Pc98sim, TimeLimitStopsTheMachineAndKeepsTheState) {
    TempFolder folder;
    const auto drive = folder.path / "drive";
    std::filesystem::create_directories(drive);
    std::filesystem::copy_file(std::filesystem::path(TOKIPOP_BUILD_DIR) / "TOKIPOP.EXE",
                               drive / "TOKIPOP.EXE");
    auto onDrive = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--drive", drive.string()});
        return pc98sim(arguments);
    };
    const auto state = folder.path / "machine.state";
    ASSERT_EQ(onDrive({"--state", state.string(), "exec TOKIPOP -Q2"}).exitCode, 0);
    const std::string saved = readBytes(state);
    // A program that runs past the limit (a native one, which no state can be saved inside) stops the
    // machine, and the state file stays as it was.
    const auto held = onDrive({"--state", state.string(), "--limit", "0.5", "exec Z:KEYS 2000"});
    EXPECT_EQ(held.exitCode, 124);
    EXPECT_NE(held.err.find("pc98sim: \"exec Z:KEYS 2000\" was stopped: it ran past its limit of 0.500 s"),
              std::string::npos)
        << held.err;
    EXPECT_EQ(readBytes(state), saved);
    // Without a state file there is nothing to save: the machine is left as it is.
    EXPECT_EQ(onDrive({"exec TOKIPOP -Q2", "press CTRL+GRPH+Q", "wait 100ms"}).exitCode, 0);
    // An exec among the steps waits for a pop-up to close once its keys are let go.
    const auto released =
        onDrive({"exec TOKIPOP -Q2", "press CTRL+GRPH+Q", "wait 100ms", "release CTRL+GRPH+Q", "exec VER"});
    EXPECT_EQ(released.exitCode, 0);
    EXPECT_NE(released.out.find("MS-DOS Version"), std::string::npos);
}

TEST(Pc98sim, InteractiveConsoleRunsLinesAndEndsAtEndOfInput) {
    const auto r = pc98simtest::runProgram("console", {}, "ECHO hello\n:wait 10ms\n:bogus\n:screen\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("A>ECHO hello\nhello\n\nA>\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("console: unknown step \"bogus\""), std::string::npos) << r.out;
    const auto quit = pc98simtest::runProgram("console", {"--rows", "20"}, ":quit\nECHO never\n");
    EXPECT_EQ(quit.exitCode, 0);
    EXPECT_EQ(quit.out.find("never"), std::string::npos);
    EXPECT_EQ(pc98simtest::runProgram("console", {"screen"}).exitCode, 64);
}

} // namespace

// Keys typed while the machine waits at its prompt are read there, in every front end: a line runs at
// RETURN, a line begun is on the screen and a command line given next goes on from it.
TEST(Pc98sim, KeysTypedAtThePromptAreReadThere) {
    const auto typed = pc98sim({"type ver\\r", "wait 1s", "screen"});
    EXPECT_EQ(typed.exitCode, 0) << typed.err;
    EXPECT_NE(typed.out.find("A>ver\n\nMS-DOS Version 5.00\n\nA>\n"), std::string::npos) << typed.out;
    const auto begun = pc98sim({"type ec", "wait 100ms", "exec ho hi"});
    EXPECT_EQ(begun.out, "hi\r\n");
    const auto console = pc98simtest::runProgram("console", {}, ":type ver\n\n");
    EXPECT_NE(console.out.find("A>ver\n\nMS-DOS Version 5.00\n"), std::string::npos) << console.out;
}

TEST(Pc98sim, RealProgramsRunEndAndCrashAsOnTheMachine) {
    const std::string programs = std::string(TOKIPOP_BUILD_DIR) + "/programs";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"type a", "exec PRINTKEY"}, 'a', "Real code runs\r\nPress a key: a", ""},
        {{"exec FREEJUMP"},
         125,
         "", // a fault loses what the program wrote
         "pc98sim: machine fault: the CPU entered memory that DOS has freed"},
        {{"--limit", "0.5", "exec VSYNC"}, 124, "", "ran past its limit"},
        // VSYNC counts in ESI, BADHOOK shifts by an immediate count, PRINTKEY is 8086 code
        {{"--cpu", "286", "exec VSYNC"},
         125,
         "",
         "pc98sim: machine fault: the 80286 has no instruction 66 at 0256:0121 (owner: VSYNC)"},
        {{"--cpu", "v30", "exec VSYNC"},
         125,
         "",
         "the V30 has no instruction 66 at 0256:0121 (owner: VSYNC)"},
        {{"--cpu", "8086", "exec BADHOOK 09 B"}, 125, "", "the 8086 has no instruction C0 at"},
        {{"--cpu", "8086", "type a", "exec PRINTKEY"}, 'a', "Real code runs\r\nPress a key: a", ""},
        // A keyboard hook that hands BX back one higher, a key while KEEPER runs: the machine stops it, or
        // with its check off lets KEEPER see the make and the break code's change.
        {{"exec BADHOOK 09 B", "after 500ms press A", "after 600ms release A", "exec KEEPER 2"},
         125,
         "BADHOOK: hooked\r\n",
         "pc98sim: machine fault: the interrupt IRQ 1 (INT 09h) handed the program it interrupted at"},
        {{"--no-interrupt-check", "exec BADHOOK 09 B", "after 500ms press A", "after 600ms release A",
          "exec KEEPER 2"},
         1,
         "BADHOOK: hooked\r\nKEEPER: keeping the registers\r\nKEEPER: 2 changes seen\r\n",
         ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--drive", programs};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto r = pc98sim(arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.back() << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.arguments.back();
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

namespace {

// An X display number that no server on this host holds (none has its socket or lock file).
std::string unusedDisplay() {
    for (int n = 77;; ++n)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return ":" + std::to_string(n);
}

} // namespace

// The window without a reachable display says so in its own one line: no library speaks up before it.
TEST(Pc98window, WithoutADisplaySaysSoInOneLine) {
    const pc98simtest::ScopedEnv display("DISPLAY", unusedDisplay().c_str()),
        runtime("XDG_RUNTIME_DIR", nullptr), wayland("WAYLAND_DISPLAY", nullptr),
        driver("SDL_VIDEODRIVER", nullptr);
    const auto r = pc98simtest::runProgram("pc98window", {});
    EXPECT_EQ(r.exitCode, 69);
    EXPECT_EQ(r.err.rfind("pc98window: no display", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}
