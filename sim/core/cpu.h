// The x86 CPU of the machine: a Unicorn 2 core in 16-bit real mode over the machine's own memory. It talks
// to the board only through the CpuBus (ports, software interrupts, the code it is about to run); memory is
// the board's buffer itself. No exception crosses the library: what a hook throws is kept, the core stopped,
// and run() throws it again outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/serializer.h"

struct uc_struct;

namespace sim {

// What the CPU asks of the board it sits on. Called from inside the core's run; a routine here must not run
// the CPU again (the library is not re-entrant): it records what it needs and calls Cpu::requestStop().
class CpuBus {
  public:
    virtual uint8_t portIn(uint16_t port) = 0;
    virtual void portOut(uint16_t port, uint8_t value) = 0;
    // INT n, or a processor exception with vector n; CS:IP is the address the interrupt returns to. The bus
    // enters the handler by the interrupt vector table itself: the library does not.
    virtual void softwareInterrupt(uint8_t n) = 0;
    // A block of code at this linear address is about to run: one that starts there for the first time
    // since the memory was written (first), or one whose instructions reach the budget the bus set.
    virtual void blockEntered(uint32_t linear, bool first) = 0;

  protected:
    ~CpuBus() = default;
};

enum class CpuReg : uint8_t { ax, bx, cx, dx, si, di, bp, sp, ds, es, ss, cs, fs, gs, ip, flags };

// Why run() came back.
enum class CpuStop : uint8_t {
    reached,            // the address given to run()
    requested,          // a hook asked for a stop (between blocks)
    halted,             // HLT; CS:IP is past it
    invalidInstruction, // an opcode the CPU does not know (a thunk's UD2 among them); CS:IP is at it
    memoryFault,        // an access outside the mapped memory or another library error
};

class Cpu {
  public:
    Cpu(uint8_t* memory, size_t size, CpuBus& bus);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    uint16_t get(CpuReg reg) const;
    // Writing CS in real mode also sets the segment's base to CS x 16 (so does every segment register).
    void set(CpuReg reg, uint16_t value);
    uint32_t eflags() const;
    void setEflags(uint32_t value);
    uint32_t linearIp() const { return (uint32_t(get(CpuReg::cs)) << 4) + get(CpuReg::ip); }

    // Runs from CS:IP until the linear address until is about to execute, a stop, HLT or an error. Throws
    // what a bus routine threw during the run.
    CpuStop run(uint32_t until);
    bool running() const { return running_; }
    // Instructions run and not yet taken by the bus; the bus hears of a block once they reach the budget.
    uint64_t takeInstructions() { return std::exchange(instructions_, 0); }
    void setInstructionBudget(uint64_t n) { budget_ = n; }
    // From a bus routine: stop at the next block boundary.
    void requestStop();
    // The library's words for the error of the last run that ended in a memory fault.
    const std::string& lastError() const { return lastError_; }
    // The linear addresses of the last two blocks entered, the last one second, for fault reports.
    uint32_t blockBefore() const { return blockBefore_; }
    uint32_t lastBlock() const { return lastBlock_; }

    // Host writes over memory the CPU has run: drop translated code there.
    void invalidate(uint32_t linear, uint32_t size);
    void invalidateAll();

    // The registers by name; a loaded set that no real-mode CPU can hold is a StateError.
    void serialize(Serializer& s);

  private:
    static void blockHook(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static uint32_t inHook(uc_struct* uc, uint32_t port, int size, void* self);
    static void outHook(uc_struct* uc, uint32_t port, int size, uint32_t value, void* self);
    static void interruptHook(uc_struct* uc, uint32_t number, void* self);
    void keep(std::exception_ptr e);
    void markCode(uint32_t linear, uint32_t size);
    void dropTranslations(uint32_t from, uint32_t end);

    uc_struct* uc_ = nullptr;
    const uint8_t* memory_;
    CpuBus& bus_;
    size_t memorySize_;
    bool running_ = false;
    bool stopWanted_ = false; // a bus routine asked for a stop: taken at the next block boundary
    bool stopIssued_ = false; // the library was told to stop
    std::exception_ptr pending_;
    uint64_t instructions_ = 0, budget_ = 0;
    std::string lastError_;
    uint32_t blockBefore_ = 0, lastBlock_ = 0;
    struct BlockShape {
        uint16_t size = 0, instructions = 0; // 0 instructions: not yet known
    };
    std::vector<BlockShape> blocks_;  // per linear address of a block's start
    std::vector<uint8_t> codeChunks_; // per 256 bytes: code has been translated there
    uint32_t staleFrom_ = UINT32_MAX,
             staleEnd_ = 0; // written over while the CPU ran, dropped before the next run
};

} // namespace sim
