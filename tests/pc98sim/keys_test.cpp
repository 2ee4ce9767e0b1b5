// The console while a command waits for keys: the lines typed next are its keys, each ended with RETURN,
// and the console's own commands still work there; the end of the input while it waits stops the machine.
// pc98sim, whose keys are its steps, says at the limit that the program waited for them and how to give them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc98sim/run.h"

namespace {

using pc98simtest::pc98sim;
using pc98simtest::readBytes;
using pc98simtest::runProgram;
using pc98simtest::TempFolder;

namespace fs = std::filesystem;

// A drive folder with a batch file that pauses, a text file and the program that reads a key through the
// BIOS, and TOKIPOP.
void fillDrive(const fs::path& drive) {
    std::ofstream(drive / "P.BAT", std::ios::binary) << "@ECHO OFF\r\nPAUSE\r\nECHO done\r\n";
    std::ofstream(drive / "X.TXT", std::ios::binary) << "kept\r\n";
    const fs::path build = TOKIPOP_BUILD_DIR;
    fs::copy_file(build / "programs" / "PRINTKEY.COM", drive / "PRINTKEY.COM");
    fs::copy_file(build / "drive-a" / "TOKIPOP.EXE", drive / "TOKIPOP.EXE");
}

// The virtual time of the last screen the console showed.
double lastTime(const std::string& out) {
    const size_t at = out.rfind("virtual time ");
    return at == std::string::npos ? -1 : std::stod(out.substr(at + 13));
}

// Each command waits for what is typed next; the line after it answers, and nothing of it runs at the
// prompt. A line a command left partly unread (PRINTKEY takes the q, not the RETURN) reaches the prompt.
TEST(ConsoleKeys, TheLineAfterACommandThatWaitsIsItsKeys) {
    struct Case {
        const char* input;
        const char* shown;    // on the screens the console showed
        const char* file;     // a file of the drive afterwards (empty: none is looked at)
        const char* contents; // its bytes; null: the file is gone
    };
    const Case cases[] = {
        {"DATE\n05-16-27\nDATE\n\n", "Current date is Sun 05-16-2027", "", ""},
        {"TIME\n12:34:56\nTIME\n\n", "Current time is 12:34:56", "", ""},
        {"DEL *.*\nY\n", "Are you sure (Y/N)?Y", "X.TXT", nullptr},
        {"DEL *.*\nn\n", "Are you sure (Y/N)?n", "X.TXT", "kept\r\n"},
        {"P\n:screen\nx\n", "Press any key to continue . . .\ndone\n", "", ""},
        {"COPY CON NEW.TXT\nabc\n:press CTRL+Z\n:release CTRL+Z\n\n", "abc\n^Z\n        1 file(s) copied",
         "NEW.TXT", "abc\r\n\x1A"},
        {"PRINTKEY\nq\nVER\n", "Press a key: q\nA>\nA>VER\n", "", ""},
    };
    for (const Case& c : cases) {
        TempFolder drive;
        fillDrive(drive.path);
        const auto r = runProgram("console", {"--drive", drive.path.string()}, c.input);
        EXPECT_EQ(r.exitCode, 0) << c.input << r.err;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.input << r.out;
        EXPECT_EQ(r.out.find("Bad command or file name"), std::string::npos) << c.input << r.out;
        EXPECT_EQ(r.out.find("console:"), std::string::npos) << c.input << r.out;
        if (*c.file == 0) continue;
        if (c.contents == nullptr)
            EXPECT_FALSE(fs::exists(drive.path / c.file)) << c.input;
        else
            EXPECT_EQ(readBytes(drive.path / c.file), c.contents) << c.input;
    }
}

// The console's commands given while a command waits are carried out there: a wait lets the program run on
// for its time, keys pressed pop the clock up over the PAUSE and keep it open until they are released.
TEST(ConsoleKeys, ItsOwnCommandsWorkWhileACommandWaits) {
    TempFolder drive;
    fillDrive(drive.path);
    const auto waited = runProgram("console", {"--drive", drive.path.string()}, "DATE\n:wait 90s\n\n");
    EXPECT_EQ(waited.exitCode, 0) << waited.err;
    EXPECT_GT(lastTime(waited.out), 90.0) << "a wait while DATE waits counts, past the command's limit";

    const auto popped = runProgram("console", {"--drive", drive.path.string()},
                                   "TOKIPOP -Q2\nP\n:press CTRL+GRPH+Q\n:screen\n:release CTRL+GRPH+Q\nx\n");
    EXPECT_EQ(popped.exitCode, 0) << popped.err;
    const size_t open = popped.out.find("╭", popped.out.find("Press any key to continue . . ."));
    ASSERT_NE(open, std::string::npos) << "the clock over the PAUSE\n" << popped.out;
    const size_t done = popped.out.find("Press any key to continue . . .\ndone\n", open);
    EXPECT_NE(done, std::string::npos) << "closed, then x ends the PAUSE\n" << popped.out;
    EXPECT_EQ(popped.out.find("Bad command or file name"), std::string::npos) << popped.out;
}

// The input ends (or :quit) while a command waits: the console shows the screen as it waits, says so, and
// stops the machine unsaved with status 76; a program that runs without reading keys still has its limit.
TEST(ConsoleKeys, TheEndOfTheInputWhileACommandWaitsStopsTheMachine) {
    struct Case {
        const char* input;
        const char* command;
        const char* shown;
    };
    const Case cases[] = {
        {"DATE\n", "DATE", "Enter new date (mm-dd-yy):\n"},
        {"P\n:quit\n", "P", "Press any key to continue . . .\n"},
        {"PRINTKEY\n", "PRINTKEY", "Press a key:\n"},
    };
    for (const Case& c : cases) {
        TempFolder drive;
        fillDrive(drive.path);
        const fs::path state = drive.path / "machine.state";
        const auto r =
            runProgram("console", {"--drive", drive.path.string(), "--state", state.string()}, c.input);
        EXPECT_EQ(r.exitCode, 76) << c.input;
        EXPECT_EQ(r.err,
                  std::string("console: \"") + c.command +
                      "\" waits for keys, and the input has ended; the machine is stopped unsaved (give "
                      "the keys it waits for on the lines after the command)\n")
            << c.input;
        EXPECT_NE(r.out.rfind(c.shown), std::string::npos) << c.input << r.out;
        EXPECT_FALSE(fs::exists(state)) << c.input;
    }
}

// An exec that waits for a key none is typed for keeps what it printed and is stopped at its limit, with the
// steps that type keys; one typed before it, or while it runs, answers it.
TEST(ConsoleKeys, Pc98simSaysAtTheLimitThatTheProgramWaitedForKeys) {
    const std::string programs = std::string(TOKIPOP_BUILD_DIR) + "/programs";
    const auto waited = pc98sim({"--drive", programs, "--limit", "0.5", "exec PRINTKEY", "exec VER"});
    EXPECT_EQ(waited.exitCode, 124);
    EXPECT_EQ(waited.out, "Real code runs\r\nPress a key: ");
    EXPECT_EQ(waited.err,
              "pc98sim: \"exec PRINTKEY\" was stopped: it ran past its limit of 0.500 s of virtual "
              "time; it waits for keys and none were given: type them with a step \"type ...\" before "
              "the exec, or \"after DURATION type ...\" to type them while it runs (\\r types "
              "RETURN); not run: \"exec VER\"\n");
    for (const char* typed : {"type q", "after 300ms type q"}) {
        const auto r = pc98sim({"--drive", programs, "--limit", "0.5", typed, "exec PRINTKEY"});
        EXPECT_EQ(r.exitCode, 'q') << typed << r.err;
        EXPECT_EQ(r.out, "Real code runs\r\nPress a key: q") << typed;
    }
}

} // namespace
