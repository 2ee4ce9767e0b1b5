// The x86 CPU of the machine: a Unicorn 2 core in 16-bit real mode over the machine's own memory. It talks
// to the board only through the CpuBus (ports, software interrupts, the code it is about to run); memory is
// the board's buffer itself. No exception crosses the library: what a hook throws is kept, the core stopped,
// and run() throws it again outside.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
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
    // The instructions run reach the budget the bus set (or interrupts may have come on while a request
    // waits): the next instruction has not run yet, and does not when the bus asks for a stop now.
    virtual void budgetReached() = 0;
    // A block of code at this linear address is about to run for the first time since the memory was
    // written; what the bus throws keeps it from running.
    virtual void codeEntered(uint32_t linear) = 0;
    // A block is about to run at the watched address, or outside the watched range (watchCode).
    virtual void watchedCodeEntered(uint32_t linear) = 0;
    // A read or a write by the code of a byte of the memory the bus serves itself (Cpu::serveByBus).
    virtual uint8_t busRead(uint32_t linear) = 0;
    virtual void busWrite(uint32_t linear, uint8_t value) = 0;

  protected:
    ~CpuBus() = default;
};

enum class CpuReg : uint8_t { ax, bx, cx, dx, si, di, bp, sp, ds, es, ss, cs, fs, gs, ip, flags };

// Every register a real-mode program can hold, whole: what an interrupt must give back as it found it.
struct CpuState {
    static constexpr const char* generalNames[8] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP", "ESP"};
    static constexpr const char* segmentNames[6] = {"CS", "DS", "ES", "SS", "FS", "GS"};
    std::array<uint32_t, 8> general{}; // in the order of generalNames
    std::array<uint16_t, 6> segment{}; // in the order of segmentNames
    uint16_t ip = 0;
    uint32_t eflags = 0;
    bool operator==(const CpuState&) const = default;
    uint16_t ss() const { return segment[3]; }
    uint16_t sp() const { return static_cast<uint16_t>(general[7]); }
    uint32_t linearIp() const { return (uint32_t(segment[0]) << 4) + ip; }
    void serialize(Serializer& s);
};

// The processor the machine is. The core carries out every instruction as an 80386 does; an older processor
// stops at the first instruction it does not have, and gets its own answers where the start-up tells the
// processors apart (older.cpp).
enum class CpuModel : uint8_t { i8086, v30, i286, i386 };
inline constexpr CpuModel lastCpuModel = CpuModel::i386;
// "8086", "V30", "80286", "80386".
const char* cpuModelName(CpuModel model);

// Why run() came back.
enum class CpuStop : uint8_t {
    reached,            // the address given to run()
    requested,          // a hook asked for a stop (between instructions)
    halted,             // HLT; CS:IP is past it
    invalidInstruction, // an opcode the CPU does not know (a thunk's UD2 among them); CS:IP is at it
    memoryFault,        // an access outside the mapped memory or another library error
    lackedInstruction,  // an instruction the processor does not have (lackedInstruction()); CS:IP is at it
};

class Cpu {
  public:
    Cpu(uint8_t* memory, size_t size, CpuBus& bus, CpuModel model = CpuModel::i386);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    uint16_t get(CpuReg reg) const;
    // Writing CS in real mode also sets the segment's base to CS x 16 (so does every segment register).
    void set(CpuReg reg, uint16_t value);
    // Up to 16 registers in one call into the library, values[i] for regs[i].
    void get(std::span<const CpuReg> regs, uint16_t* values) const;
    void set(std::span<const CpuReg> regs, const uint16_t* values);
    uint32_t eflags() const;
    void setEflags(uint32_t value);
    uint32_t linearIp() const;
    CpuState state() const;

    // Runs from CS:IP until the linear address until is about to execute, a stop, HLT or an error. Throws
    // what a bus routine threw during the run.
    CpuStop run(uint32_t until);
    bool running() const { return running_; }
    // Instructions run and not yet taken by the bus; the bus hears once they reach the budget, before the
    // next instruction runs, so what falls due between two instructions is taken right there.
    uint64_t takeInstructions() {
        taken_ += instructions_;
        return std::exchange(instructions_, 0);
    }
    // Every instruction run since the CPU was made.
    uint64_t instructionsRun() const { return taken_ + instructions_; }
    void setInstructionBudget(uint64_t n) { budget_ = n; }
    // While an interrupt request waits for the interrupt flag: the bus hears at every block, since only an
    // instruction that ends a block (STI and the one after it, POPF, IRET) can set the flag.
    void watchInterruptFlag(bool on) { watchInterruptFlag_ = on; }
    // The bus hears of a block that starts at returnAt or outside [from, end).
    void watchCode(uint32_t returnAt, uint32_t from, uint32_t end) {
        watchedReturn_ = returnAt;
        watchedFrom_ = from;
        watchedEnd_ = end;
    }
    // From a bus routine: stop before the next instruction.
    void requestStop();
    // After a run that stopped at an instruction the processor does not have: its bytes that tell so (its
    // prefixes and opcode, the ModR/M byte when that decides it).
    std::span<const uint8_t> lackedInstruction() const { return {memory_ + lackedAt_, lackedLength_}; }
    // The library's words for the error of the last run that ended in a memory fault.
    const std::string& lastError() const { return lastError_; }
    // The linear addresses of the last two blocks entered, the last one second, for fault reports.
    uint32_t blockBefore() const { return blockBefore_; }
    uint32_t lastBlock() const { return lastBlock_; }

    // The memory in [from, end) (4 KB pages) is the bus's: the code's reads and writes there go to the bus a
    // byte at a time, and no code runs there.
    void serveByBus(uint32_t from, uint32_t end);

    // Host writes over memory the CPU has run: drop translated code there.
    void invalidate(uint32_t linear, uint32_t size);
    void invalidateAll();

    // The registers by name; a loaded set that no real-mode CPU can hold is a StateError.
    void serialize(Serializer& s);

  private:
    static void blockHook(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static void instructionHook(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static void olderInstructionHook(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    // older.cpp: what a processor older than the 80386 does otherwise
    void asOlderProcessor(uc_struct* uc, uint32_t linear);
    void stopAtLacked(uc_struct* uc, uint32_t linear, uint32_t length);
    void carriedOut(uc_struct* uc, uint16_t ip);
    [[gnu::noinline]] void enterBlock(uc_struct* uc, uint64_t address, uint32_t size);
    [[gnu::noinline]] void atBudgetOrStop(uc_struct* uc, uint64_t address);
    bool tellBus(void (CpuBus::*call)(uint32_t), uint32_t linear);
    static uint32_t inHook(uc_struct* uc, uint32_t port, int size, void* self);
    static void outHook(uc_struct* uc, uint32_t port, int size, uint32_t value, void* self);
    static void interruptHook(uc_struct* uc, uint32_t number, void* self);
    static uint64_t busReadHook(uc_struct* uc, uint64_t offset, unsigned size, void* self);
    static void busWriteHook(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value, void* self);
    void keep(std::exception_ptr e);
    void openPagesToFastStores(uint8_t* memory);
    void markCode(uint32_t linear, uint32_t size);
    void dropTranslations(uint32_t from, uint32_t end);

    uc_struct* uc_ = nullptr;
    uint8_t* memory_;
    CpuBus& bus_;
    size_t memorySize_;
    CpuModel model_;
    uint32_t lackedAt_ = 0, lackedLength_ = 0;
    bool carriedOut_ = false; // the hook carried out an instruction: the library goes on behind it
    bool running_ = false;
    bool stopWanted_ = false; // a bus routine asked for a stop: taken before the next instruction
    bool stopIssued_ = false; // the library was told to stop
    std::exception_ptr pending_;
    uint64_t instructions_ = 0, budget_ = 0, taken_ = 0;
    bool watchInterruptFlag_ = false;
    uint32_t stoppedBefore_ = UINT32_MAX; // the instruction a stop in the code hook kept from running
    uint32_t watchedReturn_ = UINT32_MAX, watchedFrom_ = 0, watchedEnd_ = UINT32_MAX;
    std::string lastError_;
    uint32_t blockBefore_ = 0, lastBlock_ = 0;
    std::vector<uint8_t> entered_;      // per linear address: a block has started there since it was written
    std::vector<uint8_t> codeChunks_;   // per 256 bytes: code has been translated there
    uint32_t busFrom_ = 0, busEnd_ = 0; // the memory the bus serves
    uint32_t staleFrom_ = UINT32_MAX,
             staleEnd_ = 0; // written over while the CPU ran, dropped before the next run
};

} // namespace sim
