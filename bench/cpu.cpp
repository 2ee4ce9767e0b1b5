// The CPU behind the machine: host instructions a second for a loop of real code (on each processor, for the
// cost of an older one's look at every instruction), and virtual seconds a host second for a real program
// that polls port 5Fh with vsync re-armed every frame while keys go down and up.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/virtualrate.h"
#include "sim/core/machine.h"
#include "sim/system.h"

using namespace sim;

namespace {

// Calls code far at 4000:0000 in the machine, once an iteration; each call runs instructions instructions.
void runCodeLoop(benchmark::State& state, Machine& machine, const std::vector<uint8_t>& code,
                 int64_t instructions) {
    const platform::FarPtr at{0x4000, 0};
    machine.writeCode(at, code.data(), code.size());
    for (auto _ : state) {
        platform::Regs r;
        machine.farCall(at, r);
        benchmark::DoNotOptimize(r.ax);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * instructions);
}

void realCodeLoop(benchmark::State& state) {
    Machine machine{BootConfig{}};
    constexpr uint32_t rounds = 1000000;
    // mov ecx,rounds; l: add ax,bx; dec ecx; jnz l; retf
    const std::vector<uint8_t> code{0x66,
                                    0xB9,
                                    uint8_t(rounds),
                                    uint8_t(rounds >> 8),
                                    uint8_t(rounds >> 16),
                                    0x00,
                                    0x01,
                                    0xD8,
                                    0x66,
                                    0x49,
                                    0x75,
                                    0xFA,
                                    0xCB};
    runCodeLoop(state, machine, code, 2 + 3 * int64_t{rounds});
}
BENCHMARK(realCodeLoop)->Unit(benchmark::kMillisecond);

// The same kind of loop in 16-bit code, on each processor (the argument: 0 8086, 1 V30, 2 80286, 3 80386):
// what an older processor's look at every instruction costs against the 80386's plain hook.
void realCodeLoopOn(benchmark::State& state) {
    const auto model = static_cast<CpuModel>(state.range(0));
    state.SetLabel(cpuModelName(model));
    Machine machine{BootConfig{.cpu = model}};
    constexpr uint16_t outer = 1000, inner = 1000;
    // mov dx,outer; l1: mov cx,inner; l2: add ax,bx; dec cx; jnz l2; dec dx; jnz l1; retf
    const std::vector<uint8_t> code{0xBA, uint8_t(outer), uint8_t(outer >> 8),
                                    0xB9, uint8_t(inner), uint8_t(inner >> 8),
                                    0x01, 0xD8,           0x49,
                                    0x75, 0xFB,           0x4A,
                                    0x75, 0xF5,           0xCB};
    runCodeLoop(state, machine, code, 2 + outer * (3 + 3 * int64_t{inner}));
}
BENCHMARK(realCodeLoopOn)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// INT 60h from real code into a native routine that does nothing, 10,000 times: the host time of one software
// interrupt whose vector points at a thunk, the CPU leaving the library and coming back included.
void nothing(platform::Regs&) {}

void interruptToNativeRoutine(benchmark::State& state) {
    constexpr NativeId nothingId = 0x0E82;
    registerNative(nothingId, nothing, "bench: does nothing");
    Machine machine{BootConfig{}};
    machine.setVector(0x60, machine.romEntry(nothingId));
    constexpr uint16_t rounds = 10000;
    // mov cx,rounds; l: int 60h; loop l; retf
    const std::vector<uint8_t> code{0xB9, uint8_t(rounds), uint8_t(rounds >> 8), 0xCD, 0x60, 0xE2, 0xFC,
                                    0xCB};
    const platform::FarPtr at{0x4000, 0};
    machine.writeCode(at, code.data(), code.size());
    for (auto _ : state) {
        platform::Regs r;
        machine.farCall(at, r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rounds);
}
BENCHMARK(interruptToNativeRoutine)->Unit(benchmark::kMillisecond);

// VSYNC counts 56 frames, a virtual second, while it polls; every 16 ms a key goes down or up.
void realPollerVirtualTime(benchmark::State& state) {
    System system(BootConfig{}, std::string(TOKIPOP_BUILD_DIR) + "/programs");
    Machine& machine = system.machine();
    std::function<void()> toggle = [&] {
        constexpr uint8_t key = 0x1D;
        machine.keyHeld(key) ? machine.releaseKey(key) : machine.pressKey(key);
        machine.writeByte(bda::keyCount, 0);
        machine.setAlarm(machine.now() + 16 * ms, toggle);
    };
    const uint64_t start = machine.now();
    for (auto _ : state) {
        machine.setAlarm(machine.now() + 16 * ms, toggle);
        if (system.exec("VSYNC").exitCode != 0) state.SkipWithError("VSYNC failed");
    }
    machine.setAlarm(0, nullptr);
    reportVirtualRate(state, machine, start);
}
BENCHMARK(realPollerVirtualTime)->Unit(benchmark::kMillisecond);

// TIMELOOP reads the time and the date from DOS and writes the time into text VRAM, unpaced, for ten
// seconds of DOS's clock, on a stack in the page of its code, as an open pop-up window does.
void updateLoopVirtualTime(benchmark::State& state) {
    System system(BootConfig{}, std::string(TOKIPOP_BUILD_DIR) + "/programs");
    const uint64_t start = system.machine().now();
    for (auto _ : state)
        if (system.exec("TIMELOOP").exitCode != 0) state.SkipWithError("TIMELOOP failed");
    reportVirtualRate(state, system.machine(), start);
}
BENCHMARK(updateLoopVirtualTime)->Unit(benchmark::kMillisecond)->Iterations(3);

// The real TOKIPOP.EXE resident while DOS waits at its prompt: virtual seconds a host second.
void residentAtPrompt(benchmark::State& state) {
    System system(BootConfig{}, TOKIPOP_BUILD_DIR);
    if (system.exec("TOKIPOP").exitCode != 0) state.SkipWithError("TOKIPOP did not install");
    const uint64_t start = system.machine().now();
    for (auto _ : state) system.wait(10 * second);
    reportVirtualRate(state, system.machine(), start);
}
BENCHMARK(residentAtPrompt)->Unit(benchmark::kMillisecond);

// The real TOKIPOP.EXE's window held open over the prompt for ten virtual seconds: virtual seconds a host
// second, the opening and the close included.
void residentWindowOpen(benchmark::State& state) {
    BootConfig config;
    config.keyRepeat = false;
    System system(config, TOKIPOP_BUILD_DIR);
    Machine& machine = system.machine();
    if (system.exec("TOKIPOP").exitCode != 0) state.SkipWithError("TOKIPOP did not install");
    machine.pressKey(scan::ctrl);
    machine.pressKey(scan::grph);
    const uint64_t start = machine.now();
    for (auto _ : state) {
        machine.pressKey(0x10);
        machine.setAlarm(machine.now() + 10 * second, [&] { machine.releaseKey(0x10); });
        system.wait(10 * second);
    }
    reportVirtualRate(state, machine, start);
}
BENCHMARK(residentWindowOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
