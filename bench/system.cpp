// Host time of the DOS side of one scripted step: load a saved machine with TOKIPOP resident, run one
// command line at its prompt, save the machine again; and the parts of it alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "sim/system.h"

namespace fs = std::filesystem;

namespace {

// A drive folder holding the built TOKIPOP.EXE and a state file of a machine on which it is resident.
struct Setup {
    fs::path folder = fs::temp_directory_path() / ("tokipop-bench-" + std::to_string(getpid()));
    fs::path drive = folder / "drive";
    fs::path state = folder / "machine.state";
    Setup() {
        fs::create_directories(drive);
        fs::copy_file(fs::path(TOKIPOP_BUILD_DIR) / "TOKIPOP.EXE", drive / "TOKIPOP.EXE",
                      fs::copy_options::overwrite_existing);
        sim::System system(sim::BootConfig{}, drive);
        system.exec("TOKIPOP");
        system.save(state);
    }
    ~Setup() { fs::remove_all(folder); }
};

void loadExecSave(benchmark::State& state) {
    Setup setup;
    for (auto _ : state) {
        auto system = sim::System::load(setup.state, setup.drive);
        benchmark::DoNotOptimize(system->exec("TOKIPOP"));
        system->save(setup.state);
    }
}
BENCHMARK(loadExecSave)->Unit(benchmark::kMillisecond);

void loadAndSave(benchmark::State& state) {
    Setup setup;
    for (auto _ : state) {
        auto system = sim::System::load(setup.state, setup.drive);
        system->save(setup.state);
    }
}
BENCHMARK(loadAndSave)->Unit(benchmark::kMillisecond);

void execOnly(benchmark::State& state) {
    Setup setup;
    auto system = sim::System::load(setup.state, setup.drive);
    for (auto _ : state) benchmark::DoNotOptimize(system->exec("TOKIPOP"));
}
BENCHMARK(execOnly)->Unit(benchmark::kMillisecond);

} // namespace
