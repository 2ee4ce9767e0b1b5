// Batch files run by the shell: the lines shown and hidden, parameters and variables, labels and GOTO, IF,
// CALL and one file running another, PAUSE waiting for a key as a program does, errorlevels from real
// programs, and AUTOEXEC.BAT at boot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "screen.h"
#include "sim/dos/kernel.h"
#include "sim/dos/sjis.h"
#include "sim/script/steps.h"
#include "sim/script/timeline.h"
#include "sim/system.h"

namespace {

namespace fs = std::filesystem;
using sim::ms;

// Drive A: with the program in BIN, a text file and the batch files each test writes.
class Batch : public ::testing::Test {
  protected:
    Batch() : drive(fs::temp_directory_path() / ("batch-test-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(drive / "BIN");
        fs::copy_file(fs::path(TOKIPOP_BUILD_DIR) / "TOKIPOP.EXE", drive / "BIN" / "TOKIPOP.EXE");
        std::ofstream(drive / "NOTE.TXT", std::ios::binary) << "note\r\n";
    }
    ~Batch() override {
        system.reset();
        std::error_code ec;
        fs::remove_all(drive, ec);
    }

    void boot(const sim::BootConfig& config = {}) { system = std::make_unique<sim::System>(config, drive); }
    // A batch file of these lines, each ended by CR LF.
    void write(const std::string& name, const std::vector<std::string>& lines) {
        std::ofstream file(drive / name, std::ios::binary);
        for (const auto& line : lines) file << line << "\r\n";
    }
    sim::RunResult exec(const std::string& line) { return system->exec(sim::sjis::fromUtf8(line)); }
    std::string screen() {
        const std::string s = sim::script::screenText(system->machine());
        return s.substr(0, s.find("\n\n\n")); // up to the blank rows below the last line
    }
    void typeKey(const char* key) {
        sim::Machine& m = system->machine();
        m.pressKey(sim::script::scanCodeOf(key));
        m.releaseKey(sim::script::scanCodeOf(key));
    }
    size_t residentCopies() {
        size_t n = 0;
        for (const auto& b : system->kernel().memoryBlocks())
            n += b.name == "TOKIPOP" && b.owner != sim::dos::ownerFree; // a freed block keeps its name
        return n;
    }

    fs::path drive;
    std::unique_ptr<sim::System> system;
};

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// With ECHO ON each line is shown after the prompt before it runs; @ hides one line, a label line shows
// nothing, ECHO OFF hides the rest, and the prompt's echo state comes back when the file ends.
TEST_F(Batch, LinesAreShownAfterThePromptUntilEchoOff) {
    boot();
    write("SHOW.BAT", {"echo one", "@echo two", ":label", "rem note", "@echo off", "echo three", "echo"});
    const auto r = exec("show");
    EXPECT_EQ(r.out, "one\r\ntwo\r\nthree\r\nECHO is off\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(screen(), "A>show\n"
                        "\n"
                        "A>echo one\n"
                        "one\n"
                        "two\n"
                        "\n"
                        "A>rem note\n"
                        "three\n"
                        "ECHO is off\n"
                        "\n"
                        "A>");
    EXPECT_EQ(exec("ECHO").out, "ECHO is on\r\n");

    // Typed at the prompt, ECHO OFF hides the prompt itself until ECHO ON.
    exec("CLS");
    exec("ECHO OFF");
    exec("ECHO hidden prompt");
    exec("ECHO ON");
    EXPECT_EQ(screen(), "A>ECHO OFF\nECHO hidden prompt\nhidden prompt\nECHO ON\n\nA>");
}

TEST_F(Batch, ParametersAndVariablesAreSubstituted) {
    boot();
    write("P.BAT", {"@ECHO %1/%2/%3/%4/[%5] 100%% %Colour%! [%NOSUCH%] 5%", "@ECHO %0", "@SHIFT",
                    "@ECHO %0 %1 [%4]", "@SHIFT", "@SHIFT", "@SHIFT", "@SHIFT", "@ECHO [%0]"});
    exec("SET COLOUR=blue");
    const auto r = exec("P a,b;c=d");
    EXPECT_EQ(r.out, "a/b/c/d/[] 100% blue! [] 5\r\nA:\\P.BAT\r\na b []\r\n[]\r\n");
    EXPECT_EQ(r.err, "");

    // COMMAND takes 127 bytes of a line, also of one that grew by its parameters.
    write("LONG.BAT", {"@ECHO %1" + std::string(130, 'x')});
    EXPECT_EQ(exec("LONG abc").out, "abc" + std::string(127 - 8, 'x') + "\r\n");
}

TEST_F(Batch, GotoFindsLabelsByTheirFirstEightCharactersInAnyCase) {
    boot();
    write("JUMP.BAT",
          {"@ECHO OFF", "GOTO Longlabel_x", "ECHO skipped", ":LONGLABELzzz", "ECHO after the label",
           "goto :end", "ECHO skipped too", "  :end", "ECHO done", "GOTO nowhere", "ECHO not reached"});
    const auto r = exec("JUMP");
    EXPECT_EQ(r.out, "after the label\r\ndone\r\n");
    EXPECT_EQ(r.err, "Label not found\r\n");
    EXPECT_EQ(exec("ECHO").out, "ECHO is on\r\n"); // the batch ended there
    EXPECT_EQ(exec("GOTO end").err, "");           // at the prompt it does nothing
}

TEST_F(Batch, IfTestsFilesAndStrings) {
    boot();
    struct Case {
        const char* condition;
        bool holds;
    };
    const Case cases[] = {
        {"EXIST NOTE.TXT", true},
        {"EXIST note.txt", true},
        {"NOT EXIST MISSING.TXT", true},
        {"EXIST MISSING.TXT", false},
        {"EXIST BIN", false}, // a directory is no file
        {"EXIST BIN\\TOKIPOP.EXE", true},
        {"exist A:\\BIN\\tokipop.exe", true},
        {"EXIST *.TXT", true},
        {"EXIST BIN\\TOKI?OP.*", true},
        {"EXIST *.BAK", false},
        {"EXIST NOWHERE\\*.*", false},
        {"EXIST BIN\\*.*", true},
        {"abc==abc", true},
        {"abc==ABC", false}, // the case counts
        {"not abc==ABC", true},
        {"\"%1\"==\"\"", true},
        {"abc == abc", true},
        {"EXIST NOTE.TXT IF x==x", true},
        {"EXIST NOTE.TXT IF x==y", false},
    };
    std::vector<std::string> lines{"@ECHO OFF"};
    std::string expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        lines.push_back(std::string("IF ") + cases[i].condition + " ECHO " + std::to_string(i));
        if (cases[i].holds) expected += std::to_string(i) + "\r\n";
    }
    write("IFS.BAT", lines);
    const auto r = exec("IFS");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");

    const char* malformed[] = {"IF %1==x ECHO empty left",  "IF EXIST NOTE.TXT",
                               "IF ERRORLEVEL x ECHO no",   "IF a b==c ECHO two words",
                               "IF abc ECHO no comparison", "IF"};
    std::string errors;
    for (const char* line : malformed) {
        write("BAD.BAT", {"@ECHO OFF", line});
        const auto bad = exec("BAD");
        EXPECT_EQ(bad.err, "Syntax error\r\n") << line;
        EXPECT_EQ(bad.out, "") << line;
    }
}

// IF ERRORLEVEL n holds for the last program's exit code n and above; built-ins leave it as it was, and it
// stays from one command line to the next.
TEST_F(Batch, ErrorlevelIsTheLastProgramsExitCode) {
    boot();
    write("LEVEL.BAT", {"@ECHO OFF", "%1 %2", "SET X=1", "IF ERRORLEVEL 0 ECHO 0", "IF ERRORLEVEL 1 ECHO 1",
                        "IF ERRORLEVEL 2 ECHO 2", "IF ERRORLEVEL 3 ECHO 3",
                        "IF NOT ERRORLEVEL 2 ECHO below 2", "IF ERRORLEVEL 256 ECHO 256"});
    struct Case {
        const char* program;
        const char* levels;
    };
    const Case cases[] = {
        {"Z:HOOK zz", "0\r\n1\r\nbelow 2\r\n"},
        {"BIN\\TOKIPOP -I", "0\r\n1\r\nbelow 2\r\n"}, // not resident
        {"BIN\\TOKIPOP -Q2", "0\r\nbelow 2\r\n"},
        {"BIN\\TOKIPOP -I", "0\r\nbelow 2\r\n"}, // resident now
    };
    for (const auto& c : cases) {
        const auto r = exec(std::string("LEVEL ") + c.program);
        EXPECT_TRUE(r.out.ends_with(c.levels)) << c.program << ":\n" << r.out;
    }
    exec("Z:HOOK zz");
    exec("VER");
    write("KEPT.BAT", {"@IF ERRORLEVEL 0001 ECHO kept"});
    EXPECT_EQ(exec("KEPT").out, "kept\r\n");
    EXPECT_EQ(exec("KEPT").out, "kept\r\n"); // a batch file is no program: the level stays

    // Under a DOS other than PC-98 MS-DOS the start-up check refuses with exit code 2.
    sim::BootConfig foreign;
    foreign.foreignDos = true;
    boot(foreign);
    const auto r = exec("LEVEL BIN\\TOKIPOP");
    EXPECT_TRUE(r.out.ends_with("0\r\n1\r\n2\r\n")) << r.out;
}

// The manual's way to make the clock resident once: ask, and install only when it is not there.
TEST_F(Batch, InstallOnlyWhenNotResidentAsTheManualShows) {
    boot();
    exec("PATH A:\\BIN");
    write("CLOCK.BAT", {"@ECHO OFF", "TOKIPOP -I", "IF ERRORLEVEL 1 TOKIPOP -Q9"}); // as the README has it
    const auto first = exec("CLOCK");
    EXPECT_TRUE(first.stayedResident) << first.out;
    EXPECT_EQ(residentCopies(), 1u);
    const auto second = exec("CLOCK");
    EXPECT_FALSE(second.stayedResident) << second.out;
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(residentCopies(), 1u);
}

// CALL runs a batch file nested and comes back to the next line, with the echo state the caller had; a batch
// file named without CALL ends the one that named it.
TEST_F(Batch, CallReturnsAndABatchNamedWithoutCallEndsTheFirst) {
    boot();
    write("MAIN.BAT",
          {"@ECHO OFF", "ECHO main %1", "CALL SUB x y", "ECHO", "ECHO main again", "SUB2 z", "ECHO never"});
    write("SUB.BAT", {"@ECHO sub %1 %2", "@ECHO ON"});
    write("SUB2.BAT", {"@ECHO sub2 %1"});
    const auto r = exec("MAIN m");
    EXPECT_EQ(r.out, "main m\r\nsub x y\r\nECHO is off\r\nmain again\r\nsub2 z\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(exec("ECHO").out, "ECHO is on\r\n");
    EXPECT_EQ(exec("CALL SUB.BAT at prompt").out, "sub at prompt\r\n");
    EXPECT_EQ(exec("CALL Z:HOOK zz").exitCode, 1); // a program after CALL just runs
}

// PAUSE reads its key through DOS as a program does: a key typed before the command is there for it, and
// without one it waits for virtual time to bring one.
TEST_F(Batch, PauseWaitsForAKeyThroughTheConsole) {
    boot();
    write("WAIT.BAT", {"@PAUSE", "@ECHO after"});
    typeKey("A");
    EXPECT_EQ(exec("WAIT.BAT").out, "Press any key to continue . . .\r\nafter\r\n");
    EXPECT_EQ(system->runProgram("Z:\\KEYS.COM", "").out, ""); // the key was taken

    sim::Machine& m = system->machine();
    sim::script::Timeline timeline(m);
    const uint64_t start = m.now();
    timeline.at(start + 500 * ms, [&] { typeKey("RETURN"); });
    EXPECT_EQ(exec("WAIT").out, "Press any key to continue . . .\r\nafter\r\n");
    EXPECT_GE(m.now() - start, 500 * ms);
}

// The resident clock pops up over a batch file waiting at PAUSE, and goes away again when its keys go up.
TEST_F(Batch, TheClockPopsUpOverAPause) {
    boot();
    exec("BIN\\TOKIPOP -Q2");
    write("WAIT.BAT", {"@PAUSE"});
    sim::Machine& m = system->machine();
    sim::script::Timeline timeline(m);
    const uint64_t start = m.now();
    const uint8_t hotkey[] = {sim::scan::ctrl, sim::scan::grph, 0x10}; // CTRL+GRPH+Q
    TextScreen before, during, after;
    timeline.at(start + 300 * ms, [&] {
        before = TextScreen::read(m);
        for (uint8_t scan : hotkey) m.pressKey(scan);
    });
    timeline.at(start + 800 * ms, [&] { during = TextScreen::read(m); });
    timeline.at(start + 1200 * ms, [&] {
        for (uint8_t scan : hotkey) m.releaseKey(scan);
    });
    timeline.at(start + 1500 * ms, [&] {
        after = TextScreen::read(m);
        typeKey("RETURN");
    });
    EXPECT_EQ(exec("WAIT").out, "Press any key to continue . . .\r\n");
    EXPECT_EQ(timeline.lastTime(), 0u);
    EXPECT_NE(during, before);
    EXPECT_EQ(after, before);
}

// A batch file that never ends meets the command line's limit like a program; the next command line starts
// afresh, echo on.
TEST_F(Batch, ABatchStoppedAtItsLimitLeavesTheShellAsItWas) {
    boot();
    write("LOOP.BAT", {"@ECHO OFF", ":again", "GOTO again"});
    sim::Machine& m = system->machine();
    m.setDeadline(m.now() + 2000 * ms);
    EXPECT_THROW(exec("LOOP"), sim::TimeLimitReached);
    m.setDeadline(0);
    EXPECT_EQ(exec("ECHO").out, "ECHO is on\r\n");
    EXPECT_EQ(exec("GOTO again").err, ""); // no batch file left running
}

TEST_F(Batch, AFileThatGoesAwayEndsWithBatchFileMissing) {
    boot();
    write("GONE.BAT", {"@PAUSE", "@ECHO not reached"});
    sim::Machine& m = system->machine();
    sim::script::Timeline timeline(m);
    timeline.at(m.now() + 100 * ms, [&] {
        fs::remove(drive / "GONE.BAT");
        typeKey("RETURN");
    });
    const auto r = exec("GONE");
    EXPECT_EQ(r.out, "Press any key to continue . . .\r\n");
    EXPECT_EQ(r.err, "Batch file missing\r\n");
}

// A new machine runs AUTOEXEC.BAT of drive A: before its first prompt; a machine loaded from its state does
// not run it again, and keeps the errorlevel.
TEST_F(Batch, AutoexecRunsWhenANewMachineBoots) {
    write("AUTOEXEC.BAT", {"@ECHO OFF", "PATH A:\\BIN", "TOKIPOP -Q2", "Z:HOOK zz", "ECHO booted"});
    boot();
    EXPECT_EQ(residentCopies(), 1u);
    EXPECT_EQ(exec("PATH").out, "PATH=A:\\BIN\r\n");
    EXPECT_TRUE(screen().ends_with("booted\n\nA>PATH\nPATH=A:\\BIN\n\nA>")) << screen();

    const fs::path state = drive / "machine.state";
    system->save(state);
    system = sim::System::load(state, drive);
    EXPECT_EQ(occurrences(screen(), "booted"), 1u);
    EXPECT_EQ(residentCopies(), 1u);
    write("KEPT.BAT", {"@IF ERRORLEVEL 1 ECHO kept"});
    EXPECT_EQ(exec("KEPT").out, "kept\r\n");
}

TEST_F(Batch, AnAutoexecThatWaitsForAKeyFailsTheBootWithAReason) {
    write("AUTOEXEC.BAT", {"PAUSE"});
    try {
        boot();
        ADD_FAILURE() << "booted";
    } catch (const sim::MachineFault& e) {
        EXPECT_NE(std::string(e.what()).find("AUTOEXEC.BAT did not end within 60 s"), std::string::npos)
            << e.what();
    }
}

} // namespace
