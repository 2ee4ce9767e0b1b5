// What the resident copy costs the machine: the virtual time and the instructions its handlers add to each
// keyboard, vertical-sync, CRT BIOS, timer BIOS and DOS idle interrupt while no window is open (the BIOS and
// DOS behind them are native, so every instruction counted is the copy's own); and how fast the open
// window's update loop runs, in passes per virtual second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "resident/copy.h"
#include "sim/system.h"

using namespace residenttest;

namespace {

std::filesystem::path driveA() {
    const auto dir = std::filesystem::temp_directory_path() / ("tokipop-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

struct Interrupt {
    const char* name;
    uint8_t vector;
    uint8_t ah;
};
const Interrupt interrupts[] = {{"keyboard", 0x09, 0},
                                {"vsync", 0x0A, 0},
                                {"crtBios", 0x18, 0x01},
                                {"timerBios", 0x1C, 0x00},
                                {"idle", 0x28, 0}};
constexpr sim::FarPtr scratch{0x9000, 0x0000}; // where a BIOS call may put what it answers

struct Cost {
    uint64_t time, instructions;
};

// One interrupt as it comes with no window open: a key code waiting for the keyboard handler, a key
// sense for the CRT BIOS. Interrupts stay disabled around it so that nothing else is counted.
Cost costOf(sim::Machine& m, const Interrupt& i) {
    if (i.vector == 0x09) m.keyboard.fifo.push_back(0x1D);
    Regs r;
    r.setAh(i.ah);
    r.es = scratch.seg;
    r.bx = scratch.off;
    const Cost before{m.now(), m.cpu().instructionsRun()};
    m.interrupt(i.vector, r);
    const Cost spent{m.now() - before.time, m.cpu().instructionsRun() - before.instructions};
    m.writeWord(sim::bda::keyHead, sim::bda::keyBuffer.off);
    m.writeWord(sim::bda::keyTail, sim::bda::keyBuffer.off);
    m.writeByte(sim::bda::keyCount, 0);
    return spent;
}

void handlerCost(benchmark::State& state) {
    const Interrupt& i = interrupts[state.range(0)];
    state.SetLabel(i.name);
    sim::System system({}, driveA());
    sim::Machine& m = system.machine();
    const sim::FarPtr bare = m.vector(i.vector);
    ResidentCopy copy(defaultSettings());
    const sim::FarPtr hooked = m.vector(i.vector);
    m.setInterruptsEnabled(false);

    m.setVector(i.vector, bare);
    const Cost without = costOf(m, i);
    m.setVector(i.vector, hooked);
    const Cost with = costOf(m, i);
    for (auto _ : state) benchmark::DoNotOptimize(costOf(m, i));
    state.counters["virtual_ns_added"] = static_cast<double>(with.time - without.time);
    state.counters["virtual_ns_total"] = static_cast<double>(with.time);
    state.counters["instructions_added"] = static_cast<double>(with.instructions - without.instructions);
}
BENCHMARK(handlerCost)->DenseRange(0, 4);

// The update loop of one window held open for a virtual second. The time reads of the loop are counted by a
// hook that hands each call straight to DOS's routine, so that counting adds no virtual time.
sim::FarPtr dosVector;
const ResidentCopy* watched = nullptr;
uint64_t firstPass = 0, passes = 0;
bool released = false;

void countingDos(Regs& r) {
    sim::Machine& m = sim::Machine::current();
    if (r.ah() == 0x2C && watched->block().popupBusy != 0) {
        if (firstPass == 0) firstPass = m.now();
        if (m.now() < firstPass + sim::second) {
            ++passes;
        } else if (!released) {
            released = true;
            m.releaseKey(0x10);
        }
    }
    r.cs = dosVector.seg;
    sim::findNative(static_cast<sim::NativeId>(sim::readThunk(m.at(dosVector))))(r);
}

void updateLoopPasses(benchmark::State& state) {
    constexpr sim::NativeId countingDosId = 0x0E80;
    sim::registerNative(countingDosId, countingDos, "bench DOS time read counter");
    sim::BootConfig config;
    config.keyRepeat = false; // the loop alone, without the short waits a repeating hotkey adds
    sim::System system(config, driveA());
    sim::Machine& m = system.machine();
    dosVector = m.vector(0x21);
    m.setVector(0x21, m.romEntry(countingDosId));
    ResidentCopy copy(defaultSettings());
    watched = &copy;
    system.setClock(1995, 1, 28, 14, 5, 9);
    m.pressKey(0x74);
    m.pressKey(0x73);
    for (auto _ : state) {
        firstPass = passes = 0;
        released = false;
        m.pressKey(0x10);
        m.idle(1100 * sim::ms);
    }
    state.counters["passes_per_virtual_s"] = static_cast<double>(passes);
    watched = nullptr;
}
BENCHMARK(updateLoopPasses)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
