// The shell at the A> prompt: its built-ins, finding and running programs, the memory listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sim/dos/sjis.h"
#include "sim/script/steps.h"
#include "sim/system.h"

namespace {

namespace fs = std::filesystem;

// Drive A: with the program in a folder BIN and a text file at the top.
class Shell : public ::testing::Test {
  protected:
    Shell() : drive(fs::temp_directory_path() / ("shell-test-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(drive / "BIN");
        fs::copy_file(fs::path(TOKIPOP_BUILD_DIR) / "TOKIPOP.EXE", drive / "BIN" / "TOKIPOP.EXE");
        std::ofstream(drive / "NOTE.TXT", std::ios::binary) << "first line\r\nsecond\r\n\x1Ahidden";
        system = std::make_unique<sim::System>(sim::BootConfig{}, drive);
    }
    ~Shell() override {
        system.reset();
        std::error_code ec;
        fs::remove_all(drive, ec);
    }

    sim::RunResult exec(const std::string& line) { return system->exec(sim::sjis::fromUtf8(line)); }
    std::string screen() { return sim::script::screenText(system->machine()); }

    fs::path drive;
    std::unique_ptr<sim::System> system;
};

TEST_F(Shell, BuiltIns) {
    struct Case {
        const char* line;
        const char* out;
    };
    const Case cases[] = {
        {"ver", "\r\nMS-DOS Version 5.00\r\n"},
        {"ECHO  two  blanks ", " two  blanks\r\n"},
        {"echo", "ECHO is on\r\n"},
        {"ECHO.", "\r\n"},
        {"TYPE note.txt", "first line\r\nsecond\r\n"},
    };
    for (const auto& c : cases) {
        const auto r = exec(c.line);
        EXPECT_EQ(r.exitCode, 0) << c.line;
        if (std::string(c.line) == "SET")
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
    }
}

TEST_F(Shell, RefusalsGoToStandardErrorWithExitCode1) {
    struct Case {
        std::string line;
        const char* err;
    };
    const Case cases[] = {
        {"NOSUCH -x", "Bad command or file name\r\n"},
        {"NOTE.TXT", "Bad command or file name\r\n"}, // not a program file
        {"TYPE", "Required parameter missing\r\n"},
        {"TYPE MISSING.TXT", "File not found - MISSING.TXT\r\n"},
        {"SET =x", "Syntax error\r\n"},
        {"ECHO " + std::string(123, 'x'), "Command line too long (128 characters, at most 127)\r\n"},
    };
    for (const auto& c : cases) {
        const auto r = exec(c.line);
        EXPECT_EQ(r.exitCode, 1) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
        EXPECT_EQ(r.out, "") << c.line;
    }
}

TEST_F(Shell, SetAndPathKeepTheMasterEnvironment) {
    EXPECT_EQ(exec("set Colour=blue green").exitCode, 0);
    EXPECT_NE(exec("SET").out.find("COLOUR=blue green\r\n"), std::string::npos);
    EXPECT_EQ(exec("SET COLOUR").out, "COLOUR=blue green\r\n");
    exec("SET COLOUR=");
    EXPECT_EQ(exec("SET COLOUR").exitCode, 1);

    EXPECT_EQ(exec("PATH").out, "PATH=A:\\;Z:\\\r\n");
    exec("PATH ;");
    EXPECT_EQ(exec("PATH").out, "No Path\r\n");
    exec("path a:\\bin");
    EXPECT_EQ(exec("PATH").out, "PATH=A:\\BIN\r\n");
}

TEST_F(Shell, ProgramsAreFoundAlongThePath) {
    EXPECT_EQ(exec("TOKIPOP -I").err, "Bad command or file name\r\n");
    EXPECT_EQ(exec("BIN\\TOKIPOP -I").exitCode, 1); // found by its path: not resident, exit code 1
    exec("PATH A:\\NOWHERE;A:\\BIN");
    const auto r = exec("tokipop -Q2");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.stayedResident);
}

TEST_F(Shell, MemListsEveryBlockWithTheResidentLabel) {
    exec("PATH A:\\BIN");
    ASSERT_TRUE(exec("TOKIPOP -Q2").stayedResident);
    ASSERT_TRUE(exec("Z:HOOK 1C").stayedResident);
    const auto r = exec("MEM");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("COMMAND"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TOKIPOP   TOKIPOP -> Working\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("HOOK      1C\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" free"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Largest free block: "), std::string::npos) << r.out;
}

// MEM's largest free block is the one an allocation gets: a run of free neighbours counts whole, also where
// a free block of no paragraphs (what a block shrunk by one paragraph leaves) begins it.
TEST_F(Shell, MemsLargestFreeBlockIsWhatAnAllocationGets) {
    sim::Machine& machine = system->machine();
    auto dos = [&](uint8_t function, uint16_t bx, uint16_t es = 0) {
        platform::Regs r;
        r.setAh(function);
        r.bx = bx;
        r.es = es;
        machine.interrupt(0x21, r);
        EXPECT_FALSE(r.carry() && function != 0x48) << "INT 21h " << int(function);
        return r;
    };
    const uint16_t first = dos(0x48, 16).ax;
    const uint16_t second = dos(0x48, 16).ax;
    dos(0x4A, 15, first); // leaves a free block of no paragraphs between the two
    dos(0x49, 0, second);
    const auto r = exec("MEM");
    const size_t at = r.out.find("Largest free block: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const unsigned long shown = std::stoul(r.out.substr(at + 20));
    const platform::Regs most = dos(0x48, 0xFFFF);
    ASSERT_TRUE(most.carry());
    EXPECT_EQ(shown, most.bx * 16ul) << r.out;
}

TEST_F(Shell, DirListsTheDriveAndClsClearsTheScreen) {
    const auto r = exec("DIR");
    EXPECT_NE(r.out.find(" Directory of A:\\\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BIN          <DIR>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NOTE     TXT         27"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 file(s)         27 bytes"), std::string::npos) << r.out;
    EXPECT_NE(exec("DIR BIN").out.find("TOKIPOP  EXE"), std::string::npos);
    EXPECT_EQ(exec("DIR NOSUCH").exitCode, 1);

    exec("CLS");
    EXPECT_EQ(screen().substr(0, 3), "A>\n");
}

TEST_F(Shell, PromptFollowsACommandWithABlankLine) {
    exec("");
    exec("ECHO hi");
    const std::string s = screen();
    EXPECT_EQ(s.substr(0, s.find("\n\n\n\n")), "A>\nA>ECHO hi\nhi\n\nA>");
}

} // namespace
