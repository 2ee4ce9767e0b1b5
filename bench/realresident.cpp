// What the real TOKIPOP.EXE's resident copy costs the machine it runs on: the instructions it adds to each
// keyboard, vertical-sync, CRT BIOS, timer BIOS and DOS idle interrupt while no window is open (the BIOS and
// DOS behind it are native, so every instruction counted is the copy's own), and how often the open
// window's update loop goes round, in passes per virtual second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/binding/binding.h"
#include "sim/core/machine.h"
#include "sim/system.h"

using namespace sim;

namespace {

struct Interrupt {
    const char* name;
    uint8_t vector;
    uint8_t ah;
};
const Interrupt interrupts[] = {{"keyboard", 0x09, 0x00},
                                {"vsync", 0x0A, 0x00},
                                {"crtBios", 0x18, 0x01},
                                {"timerBios", 0x1C, 0x00},
                                {"idle", 0x28, 0x00}};
constexpr FarPtr scratch{0x9000, 0x0000}; // where a BIOS call may put what it answers
constexpr uint8_t keyA = 0x1D;

// One interrupt as it comes with no window open: a key's make code waiting for the keyboard handler, a key
// sense for the CRT BIOS. The key buffer is emptied again after it.
uint64_t instructionsOf(Machine& m, const Interrupt& i) {
    if (i.vector == 0x09) m.keyboard.fifo.push_back(keyA);
    Regs r;
    r.setAh(i.ah);
    r.es = scratch.seg;
    r.bx = scratch.off;
    const uint64_t before = m.cpu().instructionsRun();
    m.interrupt(i.vector, r);
    const uint64_t run = m.cpu().instructionsRun() - before;
    m.writeWord(bda::keyHead, bda::keyBuffer.off);
    m.writeWord(bda::keyTail, bda::keyBuffer.off);
    m.writeByte(bda::keyCount, 0);
    return run;
}

// Interrupts stay disabled around each one, so that nothing else is counted.
void residentInstructions(benchmark::State& state) {
    const Interrupt& i = interrupts[state.range(0)];
    state.SetLabel(i.name);
    tokipop::bindToMachine();
    System system(BootConfig{}, TOKIPOP_BUILD_DIR);
    Machine& m = system.machine();
    const FarPtr bare = m.vector(i.vector);
    if (system.exec("TOKIPOP").exitCode != 0) state.SkipWithError("TOKIPOP did not install");
    const FarPtr hooked = m.vector(i.vector);
    m.setInterruptsEnabled(false);
    m.setVector(i.vector, bare);
    const uint64_t without = instructionsOf(m, i);
    m.setVector(i.vector, hooked);
    const uint64_t with = instructionsOf(m, i);
    for (auto _ : state) benchmark::DoNotOptimize(instructionsOf(m, i));
    state.counters["instructions_added"] = static_cast<double>(with - without);
}
BENCHMARK(residentInstructions)->DenseRange(0, 4);

// The update loop's time reads (INT 21h 2Ch) during one virtual second of an open window, counted by a hook
// that hands every call straight to DOS's routine, so that counting adds no virtual time.
FarPtr dosVector;
uint64_t firstRead = 0, reads = 0;

void countingDos(Regs& r) {
    Machine& m = Machine::current();
    if (r.ah() == 0x2C) {
        if (firstRead == 0) firstRead = m.now();
        if (m.now() < firstRead + second) ++reads;
    }
    r.cs = dosVector.seg;
    findNative(static_cast<NativeId>(readThunk(m.at(dosVector))))(r);
}

void residentUpdateLoopPasses(benchmark::State& state) {
    constexpr NativeId countingDosId = 0x0E81;
    tokipop::bindToMachine();
    registerNative(countingDosId, countingDos, "bench DOS time read counter");
    BootConfig config;
    config.keyRepeat = false; // the loop alone, without the short waits a repeating hotkey adds
    System system(config, TOKIPOP_BUILD_DIR);
    Machine& m = system.machine();
    if (system.exec("TOKIPOP").exitCode != 0) state.SkipWithError("TOKIPOP did not install");
    dosVector = m.vector(0x21);
    m.setVector(0x21, m.romEntry(countingDosId));
    m.pressKey(scan::ctrl);
    m.pressKey(scan::grph);
    for (auto _ : state) {
        firstRead = reads = 0;
        m.pressKey(0x10);
        m.setAlarm(m.now() + 1500 * ms, [&] { m.releaseKey(0x10); });
        system.wait(2 * second);
    }
    state.counters["passes_per_virtual_s"] = static_cast<double>(reads);
}
BENCHMARK(residentUpdateLoopPasses)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
