// Helpers of the placement tests: DOS calls made from the prompt, a log of the memory-strategy calls a
// program makes, the blocks of main and upper memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "command/runstate.h"
#include "install/session.h"
#include "runtime/layout.h"
#include "runtime/memory.h"
#include "runtime/process.h"
#include "runtime/transient_call.h"
#include "sim/dos/kernel.h"

namespace placementtest {

using namespace installtest;

inline constexpr uint16_t upperFree = sim::dos::umbEnd - sim::dos::umbFirstMcb - 1; // paragraphs

inline Regs dos(Session& s, uint16_t ax, uint16_t bx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    s.machine().interrupt(0x21, r);
    return r;
}

// The current PSP, asked from inside a program (INT 21h 51h).
inline uint16_t currentPsp() {
    Regs r;
    r.ax = 0x5100;
    platform::intr(0x21, r);
    return r.bx;
}

// Links upper memory and sets the allocation strategy, as a user might before starting a program.
inline void setAllocation(Session& s, bool linked, uint16_t strategy) {
    dos(s, 0x5803, linked ? 1 : 0);
    dos(s, 0x5801, strategy);
}

// Records AX and BX of every INT 21h function 58h call while installed, then passes the call on to DOS;
// a call of the refused function and value is not passed on but fails with error 1, as a DOS refuses it.
struct StrategyCalls {
    struct Call {
        uint16_t ax, bx;
        bool operator==(const Call&) const = default;
    };
    static inline FarPtr previous{};
    static inline std::vector<Call> calls;
    static inline Call refused{};
    static void handler(Regs& r) {
        if (r.ah() != 0x58) return platform::passOn(previous, r);
        const Call call{r.ax, r.bx};
        calls.push_back(call);
        if (call != refused) return platform::passOn(previous, r);
        r.ax = 1;
        r.setCarry(true);
    }
    explicit StrategyCalls(Session& s, Call refuse = {}) : machine_(s.machine()) {
        constexpr sim::NativeId id = sim::nativeIds::fixtureBase + 0x120;
        sim::registerNative(id, handler, "test: strategy call log");
        calls.clear();
        refused = refuse;
        previous = machine_.vector(0x21);
        machine_.setVector(0x21, machine_.romEntry(id));
    }
    ~StrategyCalls() { machine_.setVector(0x21, previous); }
    StrategyCalls(const StrategyCalls&) = delete;
    StrategyCalls& operator=(const StrategyCalls&) = delete;

  private:
    sim::Machine& machine_;
};

// Holds the hotkey with the clock at 12:34:56: the rows where the window opens with the default settings,
// as they were while it was up.
inline std::string poppedUpWindow(Session& s) {
    s.system().setClock(2024, 5, 6, 12, 34, 56);
    s.system().wait(100 * sim::ms);
    const Screen during = s.holdHotkey();
    std::string window;
    for (int row = 18; row < 23; ++row) window += during.row(row);
    return window;
}

// The blocks of main memory (below the upper-memory link) or of upper memory.
inline std::vector<sim::dos::MemoryBlock> blocksIn(Session& s, bool upper) {
    std::vector<sim::dos::MemoryBlock> in;
    for (const auto& b : s.blocks())
        if ((b.mcb >= sim::dos::umbFirstMcb) == upper) in.push_back(b);
    return in;
}

inline bool sameBlocks(const std::vector<sim::dos::MemoryBlock>& a,
                       const std::vector<sim::dos::MemoryBlock>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].mcb != b[i].mcb || a[i].owner != b[i].owner || a[i].size != b[i].size) return false;
    return true;
}

// The control block of the free block that a program started now gets its environment from.
inline uint16_t firstFreeMcb(Session& s, bool upper) {
    for (const auto& b : blocksIn(s, upper))
        if (b.owner == sim::dos::ownerFree) return b.mcb;
    return 0;
}

using programtest::Routine;

// The run state that placement reads and writes: a host build's variable and where the real program keeps
// the same one in its image.
struct StateVariable {
    void* host;
    uint16_t at;
    uint16_t size;
};
inline std::vector<StateVariable> placementState() {
    return {{&pspSegment, layout::pspSegment(), sizeof pspSegment},
            {&residentSegment, layout::residentSegment(), sizeof residentSegment},
            {&dosVersion, layout::dosVersion(), sizeof dosVersion},
            {programName, layout::programName(), sizeof programName},
            {&programNameLength, layout::programNameLength(), sizeof programNameLength},
            {&keepSize, layout::keepSize(), sizeof keepSize},
            {&placedInUmb, layout::placedInUmb(), sizeof placedInUmb},
            {&environmentAbsorbed, layout::environmentAbsorbed(), sizeof environmentAbsorbed}};
}

// A placement routine as the given build runs it, from inside the program's process: the host C++, or the
// real routine at its linked address in the loaded image, the run state carried from the host variables
// into the image before the call and back after it.
inline void callPlacement(Routine routine, void (*host)(uint16_t), uint16_t real, uint16_t word) {
    if (routine == Routine::host) return host(word);
    sim::Machine& m = sim::Machine::current();
    const std::vector<StateVariable> state = placementState();
    for (const StateVariable& v : state) std::memcpy(m.at(FarPtr{dataSegment, v.at}), v.host, v.size);
    programtest::callTransientRoutine(m, dataSegment, real, {word});
    for (const StateVariable& v : state) std::memcpy(v.host, m.at(FarPtr{dataSegment, v.at}), v.size);
}
inline void placeResidentWith(Routine routine, uint16_t strategy) {
    callPlacement(routine, placeResident, layout::placeResident(), strategy);
}
inline void freeKeptEnvironmentWith(Routine routine, uint16_t psp) {
    callPlacement(routine, freeKeptEnvironment, layout::freeKeptEnvironment(), psp);
}

} // namespace placementtest
