// How much of a user's day with TOKIPOP.EXE the soak plays per host minute: one iteration is ten minutes of
// virtual time from a seed of its own; the counter gives virtual hours per host minute. An iteration takes
// several seconds, so the run says on standard error what it is about to play, and after each iteration
// how long it took.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "sim/core/machine.h"
#include "soak/driver.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t iterationLength = 10 * 60 * sim::second;

void virtualTimeOfSoak(benchmark::State& state) {
    const char* const program = "TOKIPOP.EXE";
    soak::Options o;
    o.program = fs::path(TOKIPOP_BUILD_DIR) / program;
    o.pc98sim = fs::path(TOKIPOP_BUILD_DIR) / "pc98sim";
    o.testPrograms = fs::path(TOKIPOP_BUILD_DIR) / "programs";
    o.workFolder = fs::temp_directory_path() / ("tokipop-bench-soak-" + std::to_string(getpid()));
    o.virtualTime = iterationLength;
    uint64_t played = 0;
    double hostSeconds = 0;
    std::fprintf(stderr, "bench_soak: %s, %lld iterations of %llu min of virtual time each\n", program,
                 static_cast<long long>(state.max_iterations),
                 static_cast<unsigned long long>(iterationLength / (60 * sim::second)));
    for (auto _ : state) {
        ++o.seed;
        const auto start = std::chrono::steady_clock::now();
        const soak::Report r = soak::play(o);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        hostSeconds += took;
        if (!r.passed) {
            state.SkipWithError(r.failure.c_str());
            break;
        }
        played += r.virtualTime;
        std::fprintf(stderr, "bench_soak: %s, seed %llu: %.0f s of virtual time in %.1f s\n", program,
                     static_cast<unsigned long long>(o.seed), double(r.virtualTime) / double(sim::second),
                     took);
    }
    fs::remove_all(o.workFolder);
    const double virtualHours = double(played) / double(3600 * sim::second);
    state.counters["virtual_h_per_host_min"] = hostSeconds > 0 ? virtualHours / (hostSeconds / 60) : 0;
}
BENCHMARK(virtualTimeOfSoak)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
