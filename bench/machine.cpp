// Virtual time throughput of the machine: simulated seconds per host second for a program loop of platform
// operations with vsync interrupts re-armed every frame and keys pressed and released.
#include <benchmark/benchmark.h>

#include "bench/virtualrate.h"
#include "platform/platform.h"
#include "sim/core/machine.h"

using namespace sim;

namespace {

constexpr NativeId benchVsync = 0x0F80;
constexpr uint16_t hookSegment = 0x3000;

void rearmingVsync(platform::Regs& r) {
    const platform::FarPtr saved{platform::peekw({hookSegment, 0x12}), platform::peekw({hookSegment, 0x10})};
    platform::chainInterrupt(saved, r);
    platform::outPort(0x64, 0);
}

void virtualTimeThroughput(benchmark::State& state) {
    registerNative(benchVsync, rearmingVsync, "bench vsync hook");
    BootConfig config;
    Machine machine(config);
    const platform::FarPtr old = machine.vector(0x0A);
    machine.writeWord({hookSegment, 0x10}, old.off);
    machine.writeWord({hookSegment, 0x12}, old.seg);
    machine.placeThunk({hookSegment, 0x20}, benchVsync);
    machine.setVector(0x0A, {hookSegment, 0x20});
    platform::outPort(0x64, 0);

    const uint64_t start = machine.now();
    uint64_t iterations = 0;
    for (auto _ : state) {
        // A polling loop as a program runs it: a bus delay and a look at the key buffer count.
        platform::outPort(0x5F, 0);
        benchmark::DoNotOptimize(platform::peekb({0, 0x528}));
        if (++iterations % 20000 == 0) { // about every 16 ms of virtual time, a key goes down or up
            const uint8_t key = 0x1D;
            if (machine.keyHeld(key))
                machine.releaseKey(key);
            else
                machine.pressKey(key);
            machine.writeByte(bda::keyCount, 0);
        }
    }
    reportVirtualRate(state, machine, start);
}
BENCHMARK(virtualTimeThroughput)->MinTime(0.5);

} // namespace
