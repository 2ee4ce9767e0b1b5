// How much of a user's day the soak plays per host minute, with the real program file and with the
// host-bound variant: one iteration is an hour of virtual time from a seed of its own; the counter gives
// virtual hours per host minute.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "sim/core/machine.h"
#include "soak/driver.h"

namespace fs = std::filesystem;

namespace {

void virtualHourOfSoak(benchmark::State& state, const char* program) {
    soak::Options o;
    o.program = fs::path(TOKIPOP_BUILD_DIR) / program;
    o.pc98sim = fs::path(TOKIPOP_BUILD_DIR) / "pc98sim";
    o.testPrograms = fs::path(TOKIPOP_BUILD_DIR) / "programs";
    o.workFolder = fs::temp_directory_path() / ("tokipop-bench-soak-" + std::to_string(getpid()));
    o.virtualTime = 3600 * sim::second;
    uint64_t played = 0;
    double hostSeconds = 0;
    for (auto _ : state) {
        ++o.seed;
        const auto start = std::chrono::steady_clock::now();
        const soak::Report r = soak::play(o);
        hostSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.passed) {
            state.SkipWithError(r.failure.c_str());
            break;
        }
        played += r.virtualTime;
    }
    fs::remove_all(o.workFolder);
    const double virtualHours = double(played) / double(3600 * sim::second);
    state.counters["virtual_h_per_host_min"] = hostSeconds > 0 ? virtualHours / (hostSeconds / 60) : 0;
}
// An hour with the real resident code takes minutes of host time: a few iterations.
BENCHMARK_CAPTURE(virtualHourOfSoak, realProgram, "TOKIPOP.EXE")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(virtualHourOfSoak, hostBound, "TOKIHOST.EXE")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace
