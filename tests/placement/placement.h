// Helpers of the placement tests: DOS calls made from the prompt, a log of the memory-strategy calls a
// program makes, the blocks of main and upper memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "install/session.h"
#include "runtime/layout.h"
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

// The run state that placement reads and writes, where the real program keeps it in its image, and the
// placement routines at their linked offsets, called from inside the program's process.
class Placement {
  public:
    explicit Placement(uint16_t image) : m_(sim::Machine::current()), image_(image) {}
    uint16_t pspSegment() { return read<uint16_t>(layout::pspSegment()); }
    uint16_t residentSegment() { return read<uint16_t>(layout::residentSegment()); }
    uint16_t keepSize() { return read<uint16_t>(layout::keepSize()); }
    uint8_t placedInUmb() { return read<uint8_t>(layout::placedInUmb()); }
    uint8_t environmentAbsorbed() { return read<uint8_t>(layout::environmentAbsorbed()); }
    // The state before a placement: the copy without holidays, nothing placed yet.
    void prepare() {
        write(layout::keepSize(), keptWithoutHolidays);
        write(layout::placedInUmb(), uint8_t{0});
        write(layout::environmentAbsorbed(), uint8_t{0});
    }
    void placeResident(uint16_t strategy) { call(layout::placeResident(), strategy); }
    void freeKeptEnvironment(uint16_t psp) { call(layout::freeKeptEnvironment(), psp); }

  private:
    template <typename T>
    T read(uint16_t at) {
        T value;
        std::memcpy(&value, m_.at(FarPtr{image_, at}), sizeof value);
        return value;
    }
    template <typename T>
    void write(uint16_t at, T value) {
        std::memcpy(m_.at(FarPtr{image_, at}), &value, sizeof value);
    }
    void call(uint16_t routine, uint16_t word) {
        programtest::callTransientRoutine(m_, image_, routine, {word});
    }
    sim::Machine& m_;
    uint16_t image_;
};

} // namespace placementtest
