// One pc98sim invocation as scripts make it: load a state file, run one command, save the state again.
// Measured as the whole process (spawned and waited for) and as the same work in this process.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/system.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string program = std::string(TOKIPOP_BUILD_DIR) + "/pc98sim";

int runPc98sim(std::vector<std::string> arguments) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A state with TOKIPOP resident, as a script leaves it after installing.
fs::path preparedState() {
    const fs::path state = fs::temp_directory_path() / "bench-pc98sim.state";
    fs::remove(state);
    if (runPc98sim({"--state", state.string(), "exec TOKIPOP -Q2"}) != 0)
        throw std::runtime_error("pc98sim could not install TOKIPOP");
    return state;
}

void invocation(benchmark::State& s) {
    const fs::path state = preparedState();
    for (auto _ : s) {
        if (runPc98sim({"--state", state.string(), "exec TOKIPOP -I"}) != 0)
            s.SkipWithError("pc98sim failed");
    }
    s.counters["state_bytes"] = double(fs::file_size(state));
    fs::remove(state);
}
BENCHMARK(invocation)->Unit(benchmark::kMillisecond);

// The same with a real program: a key typed, then PRINTKEY reads it through the BIOS and ends with it.
void realProgramInvocation(benchmark::State& s) {
    const fs::path state = fs::temp_directory_path() / "bench-pc98sim-real.state";
    const std::string drive = std::string(TOKIPOP_BUILD_DIR) + "/programs";
    fs::remove(state);
    if (runPc98sim({"--state", state.string(), "--drive", drive, "exec VER"}) != 0)
        throw std::runtime_error("pc98sim could not boot");
    for (auto _ : s) {
        if (runPc98sim({"--state", state.string(), "--drive", drive, "type a", "exec PRINTKEY"}) != 'a')
            s.SkipWithError("PRINTKEY did not end with the key typed");
    }
    fs::remove(state);
}
BENCHMARK(realProgramInvocation)->Unit(benchmark::kMillisecond);

void inProcess(benchmark::State& s) {
    const fs::path state = preparedState();
    for (auto _ : s) {
        auto system = sim::System::load(state, TOKIPOP_BUILD_DIR);
        benchmark::DoNotOptimize(system->exec("TOKIPOP -I").exitCode);
        system->save(state);
    }
    fs::remove(state);
}
BENCHMARK(inProcess)->Unit(benchmark::kMillisecond);

} // namespace
