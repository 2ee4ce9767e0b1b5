// The soak on a fixed set of seeds, each an hour of virtual time, and the promise that a seed
// always gives the same run. A longer run: scripts/soak.sh HOURS.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "sim/core/machine.h"
#include "soak/driver.h"

namespace {

namespace fs = std::filesystem;

// A day of TOKIPOP.EXE, the program file a user copies to a PC-98: its resident part and its pop-up real
// code on the machine's CPU, so that a machine saved with the window open runs on from the state file.
soak::Options optionsFor(uint64_t seed, uint64_t virtualTime) {
    soak::Options o;
    o.seed = seed;
    o.virtualTime = virtualTime;
    o.program = fs::path(TOKIPOP_BUILD_DIR) / "TOKIPOP.EXE";
    o.pc98sim = fs::path(TOKIPOP_BUILD_DIR) / "pc98sim";
    o.testPrograms = fs::path(TOKIPOP_BUILD_DIR) / "programs";
    o.workFolder =
        fs::temp_directory_path() / ("tokipop-soak-" + std::to_string(getpid()) + "-" + std::to_string(seed));
    return o;
}

// A run that cannot be played (a file the day needs is missing) fails and leaves no folder behind.
soak::Report playAndReport(const soak::Options& o) {
    soak::Report r;
    try {
        r = soak::play(o);
    } catch (const std::exception& e) {
        fs::remove_all(o.workFolder);
        ADD_FAILURE() << "the soak could not be played: " << e.what();
        return r;
    }
    EXPECT_TRUE(r.passed) << r.failure;
    if (r.passed) fs::remove_all(o.workFolder);
    return r;
}

class Soak : public ::testing::TestWithParam<uint64_t> {};

// A day with at least one window checked while open, its figures printed.
soak::Report playADay(const soak::Options& o) {
    const soak::Report r = playAndReport(o);
    EXPECT_GT(r.windowsSeen, 0u) << "no window was ever checked while open";
    // The time asked for, give or take the last step (which may not be cut short, an exec for one).
    EXPECT_GE(r.virtualTime, o.virtualTime);
    EXPECT_LT(r.virtualTime, o.virtualTime + 10 * sim::second);
    std::printf("seed %llu: %.3f s of virtual time, %u days, %u steps, %u installations, %u checks of an "
                "open window, %u runs on from a state saved with the window open, %u windows over a running "
                "program\n",
                static_cast<unsigned long long>(o.seed), double(r.virtualTime) / double(sim::second), r.days,
                r.actions, r.installations, r.windowsSeen, r.reloadsInsideWindow, r.windowsOverPrograms);
    return r;
}

TEST_P(Soak, ADayKeepsEveryPromise) {
    const soak::Report r = playADay(optionsFor(GetParam(), 3600 * sim::second));
    EXPECT_GT(r.reloadsInsideWindow, 0u);
    EXPECT_GT(r.windowsOverPrograms, 0u);
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, Soak, ::testing::Values(1, 2, 3, 4));

TEST(SoakRun, TheSameSeedPlaysTheSameDay) {
    const soak::Report a = playAndReport(optionsFor(77, 20 * 60 * sim::second));
    const soak::Report b = playAndReport(optionsFor(77, 20 * 60 * sim::second));
    EXPECT_EQ(a.trace, b.trace);
    EXPECT_NE(a.trace, playAndReport(optionsFor(78, 20 * 60 * sim::second)).trace);
}

// The long run of scripts/soak.sh: TOKIPOP_SOAK_HOURS hours of virtual time from the seed TOKIPOP_SOAK_SEED,
// with the program file TOKIPOP_SOAK_PROGRAM when given. The script checks its arguments; values set by hand
// are checked here, before anything is played.
TEST(SoakRun, AsLongAsAsked) {
    const char* hours = std::getenv("TOKIPOP_SOAK_HOURS");
    if (hours == nullptr) GTEST_SKIP() << "scripts/soak.sh HOURS [SEED] asks for a long run";
    char* end = nullptr;
    const double asked = std::strtod(hours, &end);
    ASSERT_TRUE(*hours != '\0' && *end == '\0' && asked > 0 && asked < 1e6)
        << "TOKIPOP_SOAK_HOURS \"" << hours << "\" is no number of hours more than 0";
    uint64_t from = 1;
    if (const char* seed = std::getenv("TOKIPOP_SOAK_SEED")) {
        from = std::strtoull(seed, &end, 10);
        ASSERT_TRUE(*seed != '\0' && *end == '\0')
            << "TOKIPOP_SOAK_SEED \"" << seed << "\" is no whole number";
    }
    soak::Options o = optionsFor(from, static_cast<uint64_t>(asked * 3600 * double(sim::second)));
    if (const char* program = std::getenv("TOKIPOP_SOAK_PROGRAM")) o.program = program;
    ASSERT_TRUE(fs::is_regular_file(o.program)) << "the program file " << o.program << " does not exist";
    const soak::Report r = playAndReport(o);
    std::printf(
        "seed %llu: %llu s of virtual time, %u days, %u steps, %u installations, %u checks of an open "
        "window, %u runs on from a state saved with the window open\n",
        static_cast<unsigned long long>(from), static_cast<unsigned long long>(r.virtualTime / sim::second),
        r.days, r.actions, r.installations, r.windowsSeen, r.reloadsInsideWindow);
}

} // namespace
