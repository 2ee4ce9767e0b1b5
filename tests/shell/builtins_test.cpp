// The shell's file and clock built-ins and its redirection, typed at the prompt of a booted machine: what
// each does to drive A:, what it prints and the exit code, its refusals, and that no path leaves the drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sim/dos/kernel.h"
#include "sim/dos/sjis.h"
#include "sim/script/steps.h"
#include "sim/system.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file below a folder with its bytes, "SUB/NAME=bytes", in name order: a folder's whole state.
std::string tree(const fs::path& root) {
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        entries.push_back(e.is_directory() ? name + "/" : name + "=" + contents(e.path()));
    }
    std::sort(entries.begin(), entries.end());
    std::string all;
    for (const auto& e : entries) all += e + "\n";
    return all;
}

// Drive A: holding A.TXT and B.TXT, beside a folder outside it that no DOS path may reach.
class Builtins : public ::testing::Test {
  protected:
    Builtins()
        : root(fs::temp_directory_path() / ("builtins-test-" + std::to_string(std::random_device{}()))) {
        drive = root / "drive";
        outside = root / "outside";
        fs::create_directories(drive);
        fs::create_directories(outside);
        put(drive / "A.TXT", "alpha\r\n\x1A");
        put(drive / "B.TXT", "beta\r\n");
        put(outside / "SECRET.TXT", "secret");
    }
    ~Builtins() override {
        system.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    sim::System& machine() {
        if (!system) system = std::make_unique<sim::System>(sim::BootConfig{}, drive);
        return *system;
    }
    sim::RunResult exec(const std::string& line) { return machine().exec(sim::sjis::fromUtf8(line)); }
    // Keys typed ahead, as a user types them before the command reads them.
    void type(std::string_view text) {
        sim::Machine& m = machine().machine();
        const uint8_t shift = sim::script::scanCodeOf("SHIFT");
        for (const char c : text) {
            const sim::script::Keystroke k = sim::script::keystrokeOf(c);
            if (k.shift) m.pressKey(shift);
            m.pressKey(k.scan);
            m.releaseKey(k.scan);
            if (k.shift) m.releaseKey(shift);
        }
    }
    std::string screen() { return sim::script::screenText(machine().machine()); }
    // Each command line is refused: its message on standard error, exit code 1.
    struct Refusal {
        const char* line;
        const char* err;
    };
    void expectRefusals(std::initializer_list<Refusal> refusals) {
        for (const Refusal& c : refusals) {
            const auto r = exec(c.line);
            EXPECT_EQ(r.err, c.err) << c.line;
            EXPECT_EQ(r.exitCode, 1) << c.line;
        }
    }

    fs::path root, drive, outside;
    std::unique_ptr<sim::System> system;
};

TEST_F(Builtins, CopyMakesFilesKeepingBytesAndDate) {
    const auto stamp = fs::last_write_time(drive / "A.TXT") - std::chrono::hours(24 * 400);
    fs::last_write_time(drive / "A.TXT", stamp);
    fs::create_directories(drive / "SUB");
    struct Case {
        const char* line;
        const char* out;
        std::vector<std::pair<const char*, const char*>> files; // made, with their bytes
    };
    const Case cases[] = {
        {"COPY A.TXT C.TXT", "        1 file(s) copied\r\n", {{"C.TXT", "alpha\r\n\x1A"}}},
        {"copy a.txt sub", "        1 file(s) copied\r\n", {{"SUB/A.TXT", "alpha\r\n\x1A"}}},
        {"COPY *.TXT SUB\\",
         "A.TXT\r\nB.TXT\r\n        2 file(s) copied\r\n",
         {{"SUB/A.TXT", "alpha\r\n\x1A"}, {"SUB/B.TXT", "beta\r\n"}}},
        {"COPY ?.TXT *.BAK",
         "A.TXT\r\nB.TXT\r\n        2 file(s) copied\r\n",
         {{"A.BAK", "alpha\r\n\x1A"}, {"B.BAK", "beta\r\n"}}},
        // joined as text: each up to its EOF mark, one mark at the end
        {"COPY A.TXT+B.TXT AB.TXT", "        1 file(s) copied\r\n", {{"AB.TXT", "alpha\r\nbeta\r\n\x1A"}}},
        {"COPY *.TXT ALL.TXT",
         "A.TXT\r\nB.TXT\r\n        1 file(s) copied\r\n",
         {{"ALL.TXT", "alpha\r\nbeta\r\n\x1A"}}},
    };
    for (const Case& c : cases) {
        const auto r = exec(c.line);
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
        EXPECT_EQ(r.exitCode, 0) << c.line;
        for (const auto& [name, bytes] : c.files) {
            EXPECT_EQ(contents(drive / name), bytes) << c.line << ": " << name;
            fs::remove(drive / name);
        }
    }
    exec("COPY A.TXT SUB");
    EXPECT_EQ(
        std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(drive / "SUB" / "A.TXT") - stamp)
                .count() /
            2,
        0); // DOS keeps two-second steps
}

// COPY CON FILE takes the lines typed up to CTRL+Z; a file's text ends with that EOF mark.
TEST_F(Builtins, CopyFromTheConsoleAndNul) {
    sim::Machine& m = machine().machine();
    type("ECHO hi\r");
    m.pressKey(sim::script::scanCodeOf("CTRL"));
    type("z");
    m.releaseKey(sim::script::scanCodeOf("CTRL"));
    type("\r");
    EXPECT_EQ(exec("copy con x.bat").out, "        1 file(s) copied\r\n");
    EXPECT_EQ(contents(drive / "X.BAT"), "ECHO hi\r\n\x1A");
    EXPECT_NE(screen().find("A>copy con x.bat\nECHO hi\n^Z\n"), std::string::npos) << screen();
    EXPECT_EQ(exec("COPY NUL EMPTY.TXT").exitCode, 0);
    EXPECT_EQ(contents(drive / "EMPTY.TXT"), "");
    EXPECT_EQ(exec("COPY CON").err, "File cannot be copied onto itself\r\n");
}

TEST_F(Builtins, CopyRefusals) {
    put(drive / "RO.TXT", "kept");
    fs::permissions(drive / "RO.TXT", fs::perms::owner_read);
    const std::string before = tree(drive);
    struct Case {
        const char* line;
        const char* err;
    };
    const Case cases[] = {
        {"COPY A.TXT A.TXT", "File cannot be copied onto itself\r\n"},
        {"COPY A.TXT .\\", "File cannot be copied onto itself\r\n"},
        {"COPY A.TXT", "File cannot be copied onto itself\r\n"},
        {"COPY NONE.TXT X.TXT", "File not found - NONE.TXT\r\n"},
        {"COPY *.DOC X.TXT", "File not found - *.DOC\r\n"},
        {"COPY A.TXT NODIR\\X.TXT", "Invalid directory\r\n"},
        {"COPY A.TXT RO.TXT", "Access denied\r\n"},
        {"COPY A.TXT CON\\X", "Invalid directory\r\n"},
        {"COPY *.TXT NODIR\\*.BAK", "File creation error\r\n"},
    };
    for (const Case& c : cases) {
        const auto r = exec(c.line);
        EXPECT_EQ(r.err, c.err) << c.line;
        EXPECT_TRUE(r.out.ends_with("        0 file(s) copied\r\n")) << c.line << ": " << r.out;
        EXPECT_EQ(r.exitCode, 1) << c.line;
    }
    EXPECT_EQ(exec("COPY").err, "Required parameter missing\r\n");
    EXPECT_EQ(tree(drive), before);
}

TEST_F(Builtins, DelAndEraseTakeWildcardsAndAskBeforeEverything) {
    put(drive / "C.DOC", "c");
    fs::create_directories(drive / "SUB");
    put(drive / "SUB" / "D.TXT", "d");
    EXPECT_EQ(exec("DEL A.TXT").exitCode, 0);
    EXPECT_FALSE(fs::exists(drive / "A.TXT"));
    EXPECT_EQ(exec("ERASE SUB\\*.TXT").exitCode, 0);
    EXPECT_FALSE(fs::exists(drive / "SUB" / "D.TXT"));
    EXPECT_EQ(exec("DEL *.TXT").exitCode, 0);
    EXPECT_FALSE(fs::exists(drive / "B.TXT"));
    EXPECT_TRUE(fs::exists(drive / "C.DOC"));
    const auto none = exec("DEL *.TXT");
    EXPECT_EQ(none.err, "File not found\r\n");
    EXPECT_EQ(none.exitCode, 1);

    // *.* and a directory's name ask; N (or the end of the input) keeps the files, Y deletes them.
    const char* question = "All files in directory will be deleted!\r\nAre you sure (Y/N)?";
    type("n\r");
    EXPECT_EQ(exec("DEL *.*").out, question);
    EXPECT_TRUE(fs::exists(drive / "C.DOC"));
    type("x\ry\r");
    EXPECT_EQ(exec("DEL .").out, std::string(question) + question);
    EXPECT_FALSE(fs::exists(drive / "C.DOC"));
    EXPECT_TRUE(fs::is_directory(drive / "SUB")); // only files go
    EXPECT_NE(screen().find("Are you sure (Y/N)?x\nAll files"), std::string::npos) << screen();

    put(drive / "SUB" / "E.TXT", "e");
    put(drive / "YES", "y\r\n");
    EXPECT_EQ(exec("DEL SUB < YES").exitCode, 0);
    EXPECT_FALSE(fs::exists(drive / "SUB" / "E.TXT"));
}

TEST_F(Builtins, RenChangesNamesByTemplate) {
    put(drive / "NOTE.DOC", "n");
    EXPECT_EQ(exec("REN A.TXT FIRST.TXT").exitCode, 0);
    EXPECT_EQ(contents(drive / "FIRST.TXT"), "alpha\r\n\x1A");
    EXPECT_EQ(exec("RENAME *.TXT *.OLD").exitCode, 0);
    EXPECT_TRUE(fs::exists(drive / "FIRST.OLD"));
    EXPECT_TRUE(fs::exists(drive / "B.OLD"));
    EXPECT_EQ(exec("REN ?.OLD ?X.TXT").exitCode, 0);
    EXPECT_TRUE(fs::exists(drive / "BX.TXT"));
    EXPECT_TRUE(fs::exists(drive / "FIRST.OLD"));

    const std::string before = tree(drive);
    expectRefusals({
        {"REN FIRST.OLD NOTE.DOC", "Duplicate file name or file not found\r\n"},
        {"REN NONE.TXT X.TXT", "Duplicate file name or file not found\r\n"},
        {"REN FIRST.OLD SUB\\X.TXT", "Invalid parameter\r\n"},
        {"REN FIRST.OLD", "Required parameter missing\r\n"},
    });
    EXPECT_EQ(tree(drive), before);
}

TEST_F(Builtins, MdCdRd) {
    EXPECT_EQ(exec("MD WORK").exitCode, 0);
    EXPECT_EQ(exec("MKDIR WORK\\DEEP").exitCode, 0);
    EXPECT_TRUE(fs::is_directory(drive / "WORK" / "DEEP"));
    EXPECT_EQ(exec("CD WORK\\DEEP").exitCode, 0);
    EXPECT_EQ(exec("CD").out, "A:\\WORK\\DEEP\r\n");
    EXPECT_EQ(exec("CD..").exitCode, 0);
    EXPECT_EQ(exec("CHDIR A:").out, "A:\\WORK\r\n");
    EXPECT_EQ(exec("COPY \\A.TXT").out, "        1 file(s) copied\r\n");
    EXPECT_TRUE(fs::exists(drive / "WORK" / "A.TXT"));
    EXPECT_EQ(exec("CD\\").exitCode, 0);
    EXPECT_EQ(exec("CD").out, "A:\\\r\n");
    EXPECT_NE(screen().find("\nA>CD\nA:\\\n\nA>"), std::string::npos) << screen(); // the prompt stays A>

    expectRefusals({
        {"MD WORK", "Unable to create directory\r\n"},
        {"MD NODIR\\NEW", "Unable to create directory\r\n"},
        {"MD A.TXT", "Unable to create directory\r\n"},
        {"CD NODIR", "Invalid directory\r\n"},
        {"CD A.TXT", "Invalid directory\r\n"},
        {"RD WORK", "Invalid path, not directory, or directory not empty\r\n"},
        {"RD NODIR", "Invalid path, not directory, or directory not empty\r\n"},
        {"RD A.TXT", "Invalid path, not directory, or directory not empty\r\n"},
        {"RD \\", "Invalid path, not directory, or directory not empty\r\n"},
        {"RD", "Required parameter missing\r\n"},
    });
    exec("SET PROMPT=$p$g");
    exec("CD WORK\\DEEP");
    EXPECT_NE(screen().find("\nA:\\WORK\\DEEP>"), std::string::npos) << screen();
    exec("SET PROMPT=");
    EXPECT_EQ(exec("RD \\WORK\\DEEP").exitCode, 1); // the current directory stays
    exec("CD \\");
    EXPECT_EQ(exec("RMDIR WORK\\DEEP").exitCode, 0);
    EXPECT_FALSE(fs::exists(drive / "WORK" / "DEEP"));
}

// In each directory, the current one and then those of PATH: the .COM, else the .EXE, else the .BAT file.
TEST_F(Builtins, ProgramSearchTakesEachDirectoryInTurn) {
    const fs::path programs = fs::path(TOKIPOP_BUILD_DIR) / "programs";
    fs::create_directories(drive / "BIN");
    fs::copy_file(programs / "DUPERR.COM", drive / "RUN.COM");   // exit code 10 without a file name
    fs::copy_file(programs / "PRINTKEY.COM", drive / "RUN.EXE"); // a COM file by its contents, as DOS runs it
    put(drive / "RUN.BAT", "");
    fs::copy_file(programs / "DUPERR.COM", drive / "BIN" / "RUN.COM");
    exec("PATH A:\\BIN");
    EXPECT_EQ(exec("RUN").exitCode, 10);
    fs::remove(drive / "RUN.COM");
    type("a");
    EXPECT_EQ(exec("run").out, "Real code runs\r\nPress a key: a"); // before BIN's RUN.COM
    fs::remove(drive / "RUN.EXE");
    EXPECT_NE(exec("RUN").err, "Bad command or file name\r\n"); // the batch file
    fs::remove(drive / "RUN.BAT");
    EXPECT_EQ(exec("RUN").exitCode, 10); // from BIN
    EXPECT_EQ(exec("RUN.TXT").err, "Bad command or file name\r\n");
    put(drive / "BROKEN.EXE", "MZ");
    EXPECT_EQ(exec("BROKEN").err, "Error in EXE file (A:\\BROKEN.EXE has a damaged program header)\r\n");
    EXPECT_EQ(exec("B:RUN").err, "Bad command or file name\r\n");
    EXPECT_EQ(exec("B:").err, "Invalid drive specification\r\n");
    EXPECT_EQ(exec("A:").exitCode, 0);
}

// Every command that takes a path, given ways out of the drive's folder: "..", a link to a folder or a file
// outside, another drive. Nothing outside changes, nothing outside is shown, and nothing inside changes.
TEST_F(Builtins, NoCommandReachesOutsideTheDrive) {
    fs::create_directory_symlink(outside, drive / "LINK");
    fs::create_symlink(outside / "SECRET.TXT", drive / "SECRET.TXT");
    const std::string inside = tree(drive), beyond = tree(outside);
    for (const char* line : {"COPY ..\\OUTSIDE\\SECRET.TXT",
                             "COPY LINK\\SECRET.TXT X.TXT",
                             "COPY SECRET.TXT X.TXT",
                             "COPY A.TXT ..\\OUTSIDE",
                             "COPY A.TXT LINK",
                             "COPY A.TXT LINK\\X.TXT",
                             "COPY A.TXT \\..\\OUTSIDE\\X.TXT",
                             "COPY A.TXT C:\\X.TXT",
                             "DEL ..\\OUTSIDE\\*.*",
                             "DEL LINK\\SECRET.TXT",
                             "DEL SECRET.TXT",
                             "ERASE LINK",
                             "REN ..\\OUTSIDE\\SECRET.TXT X",
                             "REN SECRET.TXT X.TXT",
                             "REN LINK X",
                             "MD ..\\OUTSIDE\\NEW",
                             "MD LINK\\NEW",
                             "RD ..\\OUTSIDE",
                             "RD LINK",
                             "CD ..",
                             "CD LINK",
                             "CD ..\\OUTSIDE",
                             "TYPE SECRET.TXT",
                             "TYPE ..\\OUTSIDE\\SECRET.TXT",
                             "DIR LINK",
                             "DIR ..\\OUTSIDE",
                             "ECHO x > ..\\OUTSIDE\\X.TXT",
                             "ECHO x >> SECRET.TXT",
                             "ECHO x > LINK\\X.TXT",
                             "DATE < LINK\\SECRET.TXT"}) {
        const auto r = exec(line);
        EXPECT_EQ(r.out.find("secret"), std::string::npos) << line;
        EXPECT_EQ(exec("CD").out, "A:\\\r\n") << line;
    }
    EXPECT_EQ(tree(drive), inside);
    EXPECT_EQ(tree(outside), beyond);
}

TEST_F(Builtins, TypeAndDir) {
    fs::create_directories(drive / "SUB");
    put(drive / "SUB" / "C.DOC", "c");
    struct Case {
        const char* line;
        std::vector<const char*> shown, hidden;
    };
    const Case cases[] = {
        {"DIR",
         {" Directory of A:\\\r\n", "A        TXT          8", "SUB          <DIR>",
          "2 file(s)         14 bytes"},
         {}},
        {"DIR A*.*", {"A        TXT", "1 file(s)          8 bytes"}, {"B        TXT", "SUB"}},
        {"DIR ?", {"A        TXT", "B        TXT"}, {"SUB"}}, // DIR NAME is DIR NAME.*
        {"DIR .TXT", {"A        TXT", "B        TXT"}, {"SUB"}},
        {"DIR SUB", {" Directory of A:\\SUB\r\n", "C        DOC          1"}, {"A        TXT"}},
        {"DIR A:\\SUB\\*.DOC", {" Directory of A:\\SUB\r\n", "C        DOC"}, {}},
        {"DIR /W", {"A.TXT           B.TXT           [SUB]\r\n", "2 file(s)"}, {"<DIR>"}},
    };
    for (const Case& c : cases) {
        const auto r = exec(c.line);
        EXPECT_EQ(r.exitCode, 0) << c.line;
        for (const char* s : c.shown)
            EXPECT_NE(r.out.find(s), std::string::npos) << c.line << ": " << s << "\n" << r.out;
        for (const char* s : c.hidden)
            EXPECT_EQ(r.out.find(s), std::string::npos) << c.line << ": " << s << "\n" << r.out;
    }
    expectRefusals({
        {"DIR *.DOC", "File not found\r\n"},
        {"DIR NODIR\\", "File not found\r\n"},
        {"DIR /X", "Invalid switch - /X\r\n"},
        {"TYPE *.TXT", "Invalid filename or file not found\r\n"},
        {"TYPE SUB", "File not found - SUB\r\n"},
        {"TYPE A.TXT B.TXT", "Too many parameters - B.TXT\r\n"},
    });
    EXPECT_EQ(exec("TYPE a.txt").out, "alpha\r\n");
}

TEST_F(Builtins, DirPagesWithP) {
    for (int i = 0; i < 50; ++i) put(drive / ("F" + std::to_string(i) + ".TXT"), "x");
    type("  ");
    const auto r = exec("DIR /P");
    EXPECT_EQ(r.exitCode, 0);
    size_t pauses = 0;
    for (size_t at = 0; (at = r.out.find("Press any key to continue . . .\r\n", at)) != std::string::npos;
         ++at)
        ++pauses;
    EXPECT_EQ(pauses, 2u) << r.out; // 56 lines, 23 to a screen
    EXPECT_NE(r.out.find("52 file(s)"), std::string::npos);
}

// Redirection points handle 0 or 1 at a file for one command, built-in or program, and gives them back.
TEST_F(Builtins, RedirectionOfStandardInputAndOutput) {
    const auto echo = exec("ECHO first > OUT.TXT");
    EXPECT_EQ(echo.out, "");
    EXPECT_EQ(contents(drive / "OUT.TXT"), "first\r\n");
    exec("ECHO second>>OUT.TXT");
    exec("ECHO third >> NEW.TXT");
    EXPECT_EQ(contents(drive / "OUT.TXT"), "first\r\nsecond\r\n");
    EXPECT_EQ(contents(drive / "NEW.TXT"), "third\r\n");
    exec("TYPE B.TXT > OUT.TXT");
    EXPECT_EQ(contents(drive / "OUT.TXT"), "beta\r\n");
    EXPECT_EQ(exec("ECHO back").out, "back\r\n"); // the screen again
    const auto discarded = exec("DIR > nul");
    EXPECT_EQ(discarded.out, "");
    EXPECT_EQ(discarded.exitCode, 0);
    EXPECT_FALSE(fs::exists(drive / "NUL")); // the device, not a file
    exec("ECHO minus > \u2212.TXT");         // Shift-JIS 81h 7Ch: its second byte is "|"
    EXPECT_EQ(contents(drive / "\x81\x7C.TXT"), "minus\r\n");

    put(drive / "DATE.TXT", "2-29-2028\r\n");
    EXPECT_EQ(exec("DATE < DATE.TXT > SAID.TXT").exitCode, 0);
    EXPECT_EQ(contents(drive / "SAID.TXT").substr(0, 16), "Current date is ");
    const sim::dos::Kernel::DateTime t = machine().kernel().now();
    EXPECT_EQ(t.year * 10000 + t.month * 100 + t.day, 20280229);

    fs::copy_file(fs::path(TOKIPOP_BUILD_DIR) / "TOKIPOP.EXE", drive / "TOKIPOP.EXE");
    const auto shown = exec("TOKIPOP -?");
    ASSERT_NE(shown.out, "");
    EXPECT_EQ(exec("TOKIPOP -? > HELP.TXT").out, "");
    EXPECT_EQ(contents(drive / "HELP.TXT"), shown.out);

    fs::create_directories(drive / "SUB");
    expectRefusals({
        {"DATE < NONE.TXT", "File not found\r\n"},
        {"ECHO x > NODIR\\X.TXT", "File creation error\r\n"},
        {"ECHO x > SUB", "File creation error\r\n"},
        {"ECHO x >", "Syntax error\r\n"},
    });
    EXPECT_EQ(exec("ECHO still here").out, "still here\r\n");
}

TEST_F(Builtins, DateAndTimeShowAndSetTheClock) {
    machine().setClock(2027, 1, 1, 9, 5, 7);
    // The prompt's codes show the clock and the version as DATE, TIME and VER do.
    exec("SET PROMPT=$d $t $v$g");
    EXPECT_NE(screen().find("\n01-01-2027  9:05:07."), std::string::npos) << screen();
    EXPECT_NE(screen().find(" MS-DOS Version 5.00>"), std::string::npos) << screen();
    exec("SET PROMPT=");
    EXPECT_EQ(exec("DATE 12-31-99").exitCode, 0);
    type("\r");
    const auto date = exec("DATE");
    EXPECT_EQ(date.out, "Current date is Fri 12-31-1999\r\nEnter new date (mm-dd-yy): ");
    EXPECT_EQ(exec("TIME 13:45").exitCode, 0);
    type("\r");
    EXPECT_EQ(exec("TIME").out.substr(0, 25), "Current time is 13:45:00.");

    struct Case {
        const char* line;
        const char* typed; // the lines typed ahead for its prompt
        int date, time;    // yyyymmdd, hhmmss afterwards; -1 not looked at
        const char* said;  // a refusal it prints, or ""
    };
    const Case cases[] = {
        {"DATE 2/3/04", "", 20040203, -1, ""},
        {"DATE 1.2.1980", "", 19800102, -1, ""},
        {"DATE", "5-6-2099\r", 20990506, -1, ""},
        {"DATE 2-30-24", "2-29-24\r", 20240229, -1, "Invalid date\r\nEnter new date (mm-dd-yy): "},
        {"DATE 1-1-1979", "\r", 20240229, -1, "Invalid date\r\n"}, // an empty line keeps the date
        {"DATE", "13-1-99\r\r", 20240229, -1, "Invalid date\r\n"},
        {"TIME 7", "", -1, 70000, ""},
        {"TIME 23:59:58.99", "", -1, 235958, ""},
        {"TIME 12:30p", "", -1, 123000, ""},
        {"TIME 12:30a", "", -1, 3000, ""},
        {"TIME", "24:00\r1.2.3\r", -1, 10203, "Invalid time\r\nEnter new time: "},
        {"TIME 7:60", "\r", -1, 10203, "Invalid time\r\n"},
    };
    for (const Case& c : cases) {
        type(c.typed);
        const auto r = exec(c.line);
        EXPECT_EQ(r.exitCode, 0) << c.line;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.line << ": " << r.out;
        const sim::dos::Kernel::DateTime t = machine().kernel().now();
        if (c.date >= 0) {
            EXPECT_EQ(t.year * 10000 + t.month * 100 + t.day, c.date) << c.line;
        }
        if (c.time >= 0) {
            EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, c.time) << c.line;
        }
    }
}

} // namespace
