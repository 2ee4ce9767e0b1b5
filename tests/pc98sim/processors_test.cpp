// The program on each processor it accepts, as a user meets it: installed, popped up over the prompt and
// over a running program with the screen put back, and released.
#include <gtest/gtest.h>

#include <filesystem>

#include "pc98sim/run.h"

namespace {

using pc98simtest::lines;
using pc98simtest::pc98sim;
using pc98simtest::TempFolder;

// Takes one machine through a whole session for each processor name, in four pc98sim runs that
// share a drive folder and a state file. Only the first run passes --cpu; the later ones get the
// processor from the state, so the runs must stay in this order. ASSERT ends the session where a
// later check depends on the result.
class OnEachProcessor : public testing::TestWithParam<const char*> {};

TEST_P(OnEachProcessor, InstallPopUpOverThePromptAndAProgramAndRelease) {
    TempFolder folder;
    // filename() drops "programs/", so both files land in the root of the drive, where the exec
    // steps name them without a folder.
    for (const char* file : {"TOKIPOP.EXE", "programs/KEEPER.COM"})
        std::filesystem::copy_file(std::filesystem::path(TOKIPOP_BUILD_DIR) / file,
                                   folder.path / std::filesystem::path(file).filename());
    const std::string drive = folder.path.string();
    const std::string state = (folder.path / "machine.state").string();
    const auto installed = pc98sim({"--cpu", GetParam(), "--drive", drive, "--state", state,
                                    "time 2024-05-06T10:20:30", "exec TOKIPOP -Q2"});
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

    const auto prompt = pc98sim({"--drive", drive, "--state", state, "screen", "press CTRL+GRPH+Q",
                                 "wait 500ms", "screen", "release CTRL+GRPH+Q", "wait 100ms", "screen"});
    ASSERT_EQ(prompt.exitCode, 0) << prompt.err;
    const auto shown = lines(prompt.out);
    // Three screens of 25 rows: before, during and after the pop-up. Index 25 + 20 is thus row 20
    // of the second.
    ASSERT_EQ(shown.size(), 25u * 3);
    EXPECT_EQ(shown[25 + 20], std::string(59, ' ') + "│ 2024.05.06.(Mon) │");
    EXPECT_EQ(shown[25 + 21], std::string(59, ' ') + "│     10:20:30     │");
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 50, shown.end()),
              std::vector<std::string>(shown.begin(), shown.begin() + 25));

    // The screen at 1.5 s falls between the press at 1 s and the release at 2 s, so it catches the
    // window open.
    const auto program = pc98sim({"--drive", drive, "--state", state, "after 1s press CTRL+GRPH+Q",
                                  "after 1500ms screen", "after 2s release CTRL+GRPH+Q", "exec KEEPER 4"});
    ASSERT_EQ(program.exitCode, 0) << program.err;
    const auto over = lines(program.out);
    // One screen, then KEEPER's own two lines at 25 and 26.
    ASSERT_EQ(over.size(), 25u + 2);
    EXPECT_EQ(over[20], std::string(59, ' ') + "│ 2024.05.06.(Mon) │");
    EXPECT_EQ(over[26], "KEEPER: 0 changes seen\r");

    // The last exec decides the exit code, so the 1 expected below comes from -I.
    const auto released = pc98sim({"--drive", drive, "--state", state, "exec TOKIPOP -R", "exec TOKIPOP -I"});
    EXPECT_EQ(released.exitCode, 1) << released.out
                                    << released.err; // -R at level 2 says nothing; -I finds no copy
    EXPECT_NE(released.out.find("常駐していません"), std::string::npos) << released.out;
}

INSTANTIATE_TEST_SUITE_P(Processors, OnEachProcessor, testing::Values("v30", "286", "386"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Names the instances cpuv30, cpu286 and cpu386 instead of by index.
                             return std::string("cpu") + info.param;
                         });

} // namespace
