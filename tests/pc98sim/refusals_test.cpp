// What the front ends refuse or stop, and what they keep then: an exec while keys hold a pop-up open, a
// program stopped at its limit, boot options given with a machine kept in a state file; and the console's
// steps given with :after.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pc98sim/run.h"

namespace {

using pc98simtest::lines;
using pc98simtest::pc98sim;
using pc98simtest::readBytes;
using pc98simtest::runProgram;
using pc98simtest::TempFolder;

// How many rows of the last screen the console showed are the line given.
long lastScreenLines(const std::string& out, const std::string& line) {
    const std::string ruler(80, '-');
    const auto shown = lines(out);
    const auto end = std::find(shown.rbegin(), shown.rend(), ruler);
    const auto begin = std::find(end + 1, shown.rend(), ruler);
    return std::count(end, begin, line);
}

// A state with TOKIPOP resident, its clock set.
std::string installedState(const TempFolder& folder) {
    const std::string state = (folder.path / "machine.state").string();
    const auto r = pc98sim({"--state", state, "time 2024-05-06T10:20:30", "exec TOKIPOP -Q2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return state;
}

const std::string refusal =
    "\"VER\" was not run: a pop-up is open while CTRL+GRPH+Q is held, and the command "
    "runs only once it is let go and the machine is back at its prompt; release it first";

// An exec given while the hotkey holds the pop-up open is refused at once, in the run that pressed it and
// from a state saved so: nothing after it runs, and the state file is left as it was.
TEST(Refusals, AnExecWhileKeysHoldAPopupOpenEndsPc98sim) {
    TempFolder folder;
    const std::string state = installedState(folder);
    const std::string installed = readBytes(state);
    const auto sameRun = pc98sim(
        {"--state", state, "press CTRL+GRPH+Q", "wait 500ms", "exec VER", "screen", "release CTRL+GRPH+Q"});
    EXPECT_EQ(sameRun.exitCode, 75);
    EXPECT_EQ(sameRun.err, "pc98sim: " + refusal +
                               " (the step \"release CTRL+GRPH+Q\"); not run: \"screen\", \"release "
                               "CTRL+GRPH+Q\"; the state file is left as it was\n");
    EXPECT_EQ(sameRun.out, "");
    EXPECT_EQ(readBytes(state), installed);

    // A release given with a delay lets the exec wait for it; a release of another key does not.
    const auto releaseToCome = pc98sim(
        {"--state", state, "press CTRL+GRPH+Q", "wait 500ms", "after 1s release CTRL+GRPH+Q", "exec VER"});
    EXPECT_EQ(releaseToCome.exitCode, 0) << releaseToCome.err;
    EXPECT_NE(releaseToCome.out.find("MS-DOS Version"), std::string::npos);
    const auto otherRelease =
        pc98sim({"--state", state, "press CTRL+GRPH+Q", "wait 500ms", "after 1s release SHIFT", "exec VER"});
    EXPECT_EQ(otherRelease.exitCode, 75) << otherRelease.err;
    EXPECT_NE(otherRelease.err.find("not run: \"after 1s release SHIFT\""), std::string::npos)
        << otherRelease.err;

    // Keys held with no routine above the prompt hold nothing.
    const auto shiftHeld = pc98sim({"--state", state, "press SHIFT", "wait 200ms", "exec VER"});
    EXPECT_EQ(shiftHeld.exitCode, 0) << shiftHeld.err;
    EXPECT_NE(shiftHeld.out.find("MS-DOS Version"), std::string::npos);
}

// The console says why, goes on reading lines with the pop-up still open, and runs the command once the keys
// are let go; a state saved open is refused alike.
TEST(Refusals, TheConsoleRefusesAnExecWhileKeysHoldAPopupOpenAndGoesOn) {
    TempFolder folder;
    const std::string state = installedState(folder);
    const auto r = runProgram("console", {"--state", state},
                              ":press CTRL+GRPH+Q\nVER\n:screen\n:release CTRL+GRPH+Q\nVER\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t refused = r.out.find("console: " + refusal + " (:release CTRL+GRPH+Q)\n");
    ASSERT_NE(refused, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("MS-DOS Version"), r.out.rfind("MS-DOS Version")) << "on the last screen only";
    const auto shown = lines(r.out.substr(refused));
    ASSERT_GE(shown.size(), 27u);
    EXPECT_EQ(shown[1], std::string(80, '-')) << "the screen :screen shows next";
    EXPECT_EQ(shown[23], std::string(59, ' ') + "│     10:20:30     │") << "the pop-up is still open";
    EXPECT_EQ(lastScreenLines(r.out, "A>VER"), 1) << r.out;

    TempFolder other;
    const std::string savedOpen = installedState(other);
    ASSERT_EQ(pc98sim({"--state", savedOpen, "press CTRL+GRPH+Q", "wait 500ms"}).exitCode, 0);
    const auto loaded = runProgram("console", {"--state", savedOpen}, "VER\n:release CTRL+GRPH+Q\nVER\n");
    EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("console: " + refusal), std::string::npos) << loaded.out;
    EXPECT_EQ(lastScreenLines(loaded.out, "A>VER"), 1) << loaded.out;
}

// A program stopped at its limit keeps what it wrote; the report names the steps that did not run, those
// given with a delay and not yet due among them.
TEST(Refusals, AProgramStoppedAtItsLimitKeepsItsOutput) {
    const std::string programs = std::string(TOKIPOP_BUILD_DIR) + "/programs";
    struct Case {
        std::vector<std::string> steps;
        std::string notRun;
    };
    const Case cases[] = {
        {{"exec KEEPER 4", "screen", "exec VER"}, "; not run: \"screen\", \"exec VER\"\n"},
        {{"after 3s screen", "exec KEEPER 4"}, "; not run: \"after 3s screen\"\n"},
        {{"exec KEEPER 4"}, "\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--drive", programs, "--limit", "1"};
        arguments.insert(arguments.end(), c.steps.begin(), c.steps.end());
        const auto r = pc98sim(arguments);
        EXPECT_EQ(r.exitCode, 124) << c.steps[0];
        EXPECT_EQ(r.out, "KEEPER: keeping the registers\r\n") << c.steps[0];
        EXPECT_EQ(r.err,
                  "pc98sim: \"exec KEEPER 4\" was stopped: it ran past its limit of 1 s of virtual time" +
                      c.notRun);
    }
    // The console shows the screen as the program left it.
    const auto console = runProgram("console", {"--drive", programs, "--limit", "1"}, "KEEPER 4\nVER\n");
    EXPECT_EQ(console.exitCode, 124);
    const size_t shown = console.out.rfind("A>KEEPER 4\nKEEPER: keeping the registers\n");
    EXPECT_NE(shown, std::string::npos) << console.out;
    EXPECT_EQ(console.out.find("MS-DOS Version"), std::string::npos);
}

// Boot options given with a machine kept in a state file must be the ones it was booted with, in every front
// end: the same ones pass, however written; any other is named and refused, and the file is left alone.
TEST(Refusals, BootOptionsWithAKeptMachineMustBeItsOwn) {
    TempFolder folder;
    const std::string state = (folder.path / "machine.state").string();
    ASSERT_EQ(pc98sim({"--state", state, "--umb", "--rows", "20", "--dos", "3.30", "exec VER"}).exitCode, 0);
    struct Case {
        std::vector<std::string> options;
        std::string differences; // empty: accepted
    };
    const Case cases[] = {
        {{}, ""},
        {{"--umb", "--rows", "20", "--dos", "3.30"}, ""},
        {{"--rows=20", "--dos", "3.3", "--umb", "--umb", "--cpu", "386"}, ""},
        {{"--hires"}, "without --hires"},
        {{"--umb", "--rows", "25"}, "with --rows 20, not --rows 25"},
        {{"--dos", "5.00"}, "with --dos 3.30, not --dos 5.00"},
        {{"--cpu", "v30", "--dos", "5.00"},
         "with --cpu 386, not --cpu v30 and with --dos 3.30, not --dos 5.00"},
        {{"--no-repeat", "--8mhz", "--windows"},
         "without --8mhz and without --windows and without --no-repeat"},
        {{"--no-fkey-line", "--no-interrupt-check"},
         "without --no-fkey-line and without --no-interrupt-check"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--state", state};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const std::string shown = c.options.empty() ? "(none)" : c.options[0];
        const std::string saved = readBytes(state);
        std::vector<std::string> frontEnds{"pc98sim", "console"};
        if (!c.differences.empty()) frontEnds.push_back("pc98window"); // refused before any window opens
        for (const std::string& frontEnd : frontEnds) {
            const pc98simtest::ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
            std::vector<std::string> given = arguments;
            if (frontEnd == "pc98sim") given.push_back("exec VER");
            const auto r = runProgram(frontEnd, given, frontEnd == "console" ? "VER\n" : "");
            if (c.differences.empty()) {
                EXPECT_EQ(r.exitCode, 0) << frontEnd << " " << shown << ": " << r.err;
                EXPECT_NE(r.out.find("MS-DOS Version 3.30"), std::string::npos) << frontEnd << " " << shown;
                continue;
            }
            EXPECT_EQ(r.exitCode, 64) << frontEnd << " " << shown;
            EXPECT_EQ(r.err,
                      frontEnd + ": the machine in \"" + state + "\" was booted earlier " + c.differences +
                          ", and boot options take effect only when a machine boots: leave them out to go "
                          "on with this machine, or delete \"" +
                          state + "\" (or give another state file) to boot a new one with them\n");
            EXPECT_EQ(r.out.find("MS-DOS"), std::string::npos) << frontEnd << " " << shown;
        }
        if (!c.differences.empty()) EXPECT_TRUE(readBytes(state) == saved) << shown;
    }
}

// The console's :after takes its step as :help writes it, with a colon or without, and a look at the screen
// given so shows it at that moment: here with the pop-up open during a wait.
TEST(Refusals, TheConsoleShowsTheScreenAStepGivenWithAfterLooksAt) {
    TempFolder folder;
    const std::string state = installedState(folder);
    const auto r = runProgram("console", {"--state", state},
                              ":after 100ms :press CTRL+GRPH+Q\n:after 400ms screen\n:after 400ms :attrs\n"
                              ":after 500ms release CTRL+GRPH+Q\n:wait 1s\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("console:"), std::string::npos) << r.out;
    const auto shown = lines(r.out);
    const auto open = std::find(shown.begin(), shown.end(), std::string(59, ' ') + "│     10:20:30     │");
    ASSERT_NE(open, shown.end()) << r.out;
    const auto time =
        std::find_if(open, shown.end(), [](const std::string& l) { return l.starts_with("virtual"); });
    ASSERT_GE(shown.end() - time, 26);
    // The console ends on the wait's end, 1 s after the installation's time; the look came 400 ms after it.
    const auto seconds = [](const std::string& line) {
        return std::stod(line.substr(line.find("time ") + 5));
    };
    ASSERT_TRUE(shown.back().starts_with("virtual time ")) << r.out;
    EXPECT_NEAR(seconds(*time), seconds(shown.back()) - 0.6, 0.0005) << *time << " / " << shown.back();
    EXPECT_EQ(time[20].substr(3 * 58, 3 * 3), "E1 A1 A1 ") << "the frame in cyan in row 19";
    EXPECT_EQ(std::count(shown.begin(), shown.end(), std::string(59, ' ') + "│     10:20:30     │"), 1);
}

} // namespace
