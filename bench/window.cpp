// The screen as the window shows it: frames rendered per second for a full screen of kanji, and the host
// CPU the window takes while the machine idles at the prompt in real time (it sleeps between frames).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>

#include "app/window/window.h"
#include "sim/render/screen.h"

namespace {

using namespace sim::render;

// Every cell a half of a kanji, the pairs running through JIS rows 30h-4Fh.
Screen kanjiScreen() {
    Screen screen;
    screen.attributes.fill(0xE1);
    unsigned code = 0;
    for (unsigned i = 0; i + 1 < maxCells; i += 2, ++code) {
        const unsigned first = 0x30 + code / 94 % 32, second = 0x21 + code % 94;
        const auto left = static_cast<uint16_t>(second << 8 | (first - 0x20));
        screen.cells[i] = left;
        screen.cells[i + 1] = static_cast<uint16_t>(left | 0x80);
    }
    screen.cursor = 0;
    return screen;
}

void renderKanjiScreen(benchmark::State& state) {
    const Font& font = Font::standard();
    const Screen screen = kanjiScreen();
    Frame frame;
    for (auto _ : state) {
        render(screen, font, frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(renderKanjiScreen);

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Two seconds of the window in real time at the prompt (SDL's offscreen driver): the share of one core the
// whole process used in that time, and how far virtual time went in a second of the host's.
void windowIdleAtPrompt(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    double share = 0;
    for (auto _ : state) {
        sim::System system(sim::BootConfig{}, TOKIPOP_BUILD_DIR);
        system.exec("TOKIPOP");
        window::Window shown(system, Font::standard(), {.scale = 1});
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        const uint64_t virtualStart = system.machine().now();
        shown.run([&] {
            if (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) return;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        });
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = (processCpuSeconds() - cpuStart) / wall;
        state.counters["virtual_per_real"] = double(system.machine().now() - virtualStart) / 1e9 / wall;
        state.counters["frames_shown"] = double(shown.framesShown());
    }
    state.counters["host_cpu_share"] = share;
    SDL_Quit();
}
BENCHMARK(windowIdleAtPrompt)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
