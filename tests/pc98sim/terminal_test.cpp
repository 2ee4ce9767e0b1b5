// pc98sim's output on the host's terminal: what the PC-98 shows, its own cursor and screen sequences left
// out and its colours translated; --raw the bytes as the program wrote them.
#include <gtest/gtest.h>

#include <string>

#include "pc98sim/run.h"

namespace {

using pc98simtest::pc98sim;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Pc98simTerminal, ProgramSequencesReachTheTerminalAsThePc98ShowsThem) {
    struct Case {
        const char* step;
        std::string written; // in the program's bytes (--raw)
        std::string shown;   // on the terminal, in place of them
    };
    const Case cases[] = {
        {"exec TOKIPOP", "\x1b[>5l", ""}, // the cursor switched off and back on
        {"exec CLS", "\x1b[2J", ""},      // the screen cleared
        {"exec ECHO \x1b[47mREV\x1b[0m", "\x1b[47mREV", "\x1b[37;7mREV"}, // reverse video
        {"exec ECHO \x1b[41mRED\x1b[0m", "\x1b[41mRED", "\x1b[31;7mRED"},
    };
    for (const Case& c : cases) {
        const auto raw = pc98sim({"--raw", c.step});
        EXPECT_TRUE(has(raw.out + raw.err, c.written)) << c.step;
        const auto shown = pc98sim({c.step});
        EXPECT_FALSE(has(shown.out + shown.err, c.written)) << c.step;
        EXPECT_TRUE(has(shown.out, c.shown)) << c.step;
        EXPECT_EQ(shown.out.find("\x1b[>"), std::string::npos) << c.step;
    }
}

// A program that ends in a colour of its own leaves the terminal in the terminal's colours.
TEST(Pc98simTerminal, ColoursEndWithTheSteps) {
    const auto r = pc98sim({"exec ECHO \x1b[32mgreen", "exec VER"});
    const size_t green = r.out.find("\x1b[32mgreen");
    ASSERT_NE(green, std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("\x1b[0m")) << r.out;
}

TEST(Pc98simTerminal, FunctionKeyLabelsStandBehindBlanks) {
    const auto r = pc98sim({"screen"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_FALSE(has(r.out, "\xEF\xBF\xBD")) << r.out;
    EXPECT_TRUE(
        r.out.ends_with("\n      C1     CU     CA     S1     SU       VOID   NWL    INS    REP     ^Z\n"))
        << r.out;
}

} // namespace
