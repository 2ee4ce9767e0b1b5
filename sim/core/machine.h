// The simulated NEC PC-9801: memory, an x86 CPU in real mode, native routines behind thunks, interrupt
// dispatch, virtual time and the devices the program relies on.
//
//   machine.cpp    boot, memory map, interrupt dispatch, the stack, native routines and real code entered
//   run.cpp        the CPU's run loop: thunks reached by real code, interrupts between instructions, HLT,
//                  faults
//   returns.cpp    the check that every hardware interrupt gives back what it interrupted
//   cpu.h          the CPU core (a library) behind the machine
//   clock.cpp      virtual time, the event queue, the cost table of platform operations
//   pic.cpp        the master and slave 8259A
//   pit.cpp        the 8253 interval timer
//   devices.cpp    vsync, the text GDC, port 5Fh, the keyboard's serial line
//   bios.cpp       the BIOS routines: keyboard INT 09h, CRT BIOS INT 18h, vsync INT 0Ah, timer INT 1Ch, STOP
//   natives.cpp    the registry of native routines and the thunk format
//   platform.cpp   the program's platform interface implemented on this machine
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/core/cpu.h"
#include "sim/core/serializer.h"

namespace sim {

using platform::FarPtr;
using platform::Regs;

// ---------------------------------------------------------------- faults and limits

// The machine stopped because code went where no routine is: a jump into freed or garbage memory, a thunk
// with an unknown id, a misuse of the machine's own API. The message says where and what.
struct MachineFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Virtual time passed the deadline set for the current step.
struct TimeLimitReached : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- native routines

using NativeId = uint16_t;

// Stable id ranges, so that thunks in a saved state find their routines in the next process.
namespace nativeIds {
inline constexpr NativeId biosBase = 0x0100;    // BIOS routines (bios.cpp)
inline constexpr NativeId dosBase = 0x0200;     // DOS kernel and shell
inline constexpr NativeId fixtureBase = 0x0400; // test fixture programs (drive Z:)
inline constexpr NativeId testBase = 0x1000;    // the end of the fixtures; tests hook the ids below it
} // namespace nativeIds

// Registers a routine under an id; registering the same id twice with another routine is a fault.
void registerNative(NativeId id, platform::Routine routine, const char* name);
// The routine behind an id, or nullptr.
platform::Routine findNative(NativeId id);
const char* nativeName(NativeId id);

// A thunk: where real code bytes would lie, a marker, the routine's id and the instruction that returns. The
// CPU stops at the UD2, the machine runs the routine with the CPU's registers, and the CPU goes on with the
// return instruction, so the routine is left as it was entered. Native code that calls a thunk runs the
// routine at once.
enum class ThunkReturn : uint8_t {
    interrupt = 0xCF, // IRET, with the routine's status flags put into the FLAGS word it pops
    far = 0xCB,       // RETF
    near = 0xC3,      // RET
};
inline constexpr size_t thunkSize = 7;
inline constexpr std::array<uint8_t, 4> thunkMarker{0x0F, 0x0B, 0x54, 0x4B}; // UD2, "TK"
void writeThunk(uint8_t* where, NativeId id, ThunkReturn back = ThunkReturn::interrupt);
// The id of the thunk at these bytes, or -1 when they are not a thunk.
int readThunk(const uint8_t* where);

// ---------------------------------------------------------------- boot configuration

struct BootConfig {
    CpuModel cpu = CpuModel::i386;
    bool hiresMode = false; // 0000:0501h bit 3
    bool eightMhzClock =
        false;                // 0000:0501h bit 7: an 8 MHz-family machine, its timer clocked at 1,996,800 Hz
    uint8_t rows = 25;        // 20 or 25 text rows
    bool fkeyLine = true;     // the function-key line is shown (DOS work byte 0060:0111h), as DOS boots
    bool upperMemory = false; // upper memory C800h-DFFFh for DOS to use
    bool keyRepeat = true;    // a held key repeats as the keyboards do
    // DOS options, read by the DOS kernel.
    uint16_t dosVersion = 0x0500; // major x 256 + minor
    bool foreignDos = false;      // INT DCh answers as a DOS that is not PC-98 MS-DOS
    bool windows = false;         // Windows answers its multiplex checks as running
    // Every hardware interrupt must give the code it interrupted back every register and flag as it was; a
    // difference is a machine fault. Off only for a program known to do it on purpose.
    bool interruptCheck = true;

    // The last row of the scrolling area: one row less when the function-key line takes the bottom one.
    uint8_t lastScrollRow() const { return static_cast<uint8_t>(rows - 1 - (fkeyLine ? 1 : 0)); }

    void serialize(Serializer& s);
};

// ---------------------------------------------------------------- time

inline constexpr uint64_t ns = 1;
inline constexpr uint64_t us = 1000;
inline constexpr uint64_t ms = 1000 * us;
inline constexpr uint64_t second = 1000 * ms;
// A frame of the 400-line display: vsync 56.4 times a second.
inline constexpr uint64_t framePeriod = 17730 * us;

// The virtual cost of each platform operation, in nanoseconds: one table for the whole machine. Real code
// costs cost::instruction for each instruction it executes: a 386 at 16 MHz takes about four clocks for an
// average instruction; its IN and OUT cost what the table says for the port on top.
namespace cost {
inline constexpr uint64_t instruction = 250;
inline constexpr uint64_t port5F = 600;       // the fixed bus delay the hardware guarantees for port 5Fh
inline constexpr uint64_t portIo = 800;       // an ISA I/O cycle with its recovery time
inline constexpr uint64_t memoryAccess = 200; // a far byte or word access
inline constexpr uint64_t blockPerByte = 50;  // a string move, per byte
inline constexpr uint64_t interrupt = 2000;   // INT or IRQ entry with the IRET that ends it
inline constexpr uint64_t call = 500;         // a far or near call with its return
inline constexpr uint64_t flagChange = 100;   // CLI, STI, CLD, loading SS:SP
inline constexpr uint64_t dosService = 20000; // the DOS kernel's own work in an INT 21h call
} // namespace cost

enum class EventKind : uint8_t { keyboardByte, keyRepeat, vsync, timer };

struct Event {
    uint64_t at = 0;
    uint64_t sequence = 0; // keeps events of the same time in the order they were scheduled
    EventKind kind = EventKind::vsync;
    uint32_t data = 0;
    void serialize(Serializer& s);
};

// ---------------------------------------------------------------- devices

// An 8259A. The master: IRQ n is INT 08h + n, ports 00h (commands, IRR/ISR read) and 02h (mask). The slave,
// cascaded on the master's IRQ7, at ports 08h and 0Ah: nothing the machine models raises its requests, so it
// only keeps its mask and answers its reads.
struct Pic {
    uint8_t irr = 0, isr = 0, imr = 0;
    bool readIsr = false; // OCW3: the next read of port 00h gives the ISR (0Bh) or the IRR (0Ah)
    uint8_t initStep = 0; // ICW2..ICW4 expected after an ICW1

    void raise(uint8_t irq);
    // The IRQ that would be delivered now, or -1: highest priority requested, unmasked, not blocked by an
    // in-service IRQ of the same or higher priority.
    int pending() const;
    void acknowledge(uint8_t irq); // IRR -> ISR
    // Bit 1 of the port selects the mask register (02h, 0Ah) over the command port (00h, 08h).
    uint8_t read(uint16_t port) const;
    void write(uint16_t port, uint8_t value);
    void serialize(Serializer& s);
};

// The 8253 interval timer (pit.cpp): counters 0-2 at ports 71h, 73h, 75h, the control word at 77h. Counter 0
// raises IRQ0 at its terminal counts, which are the machine's timer events; every count is worked out from
// virtual time when it is read.
struct Pit {
    static constexpr uint32_t clock10MHz = 2457600; // the input clock of 5 and 10 MHz-family machines
    static constexpr uint32_t clock8MHz = 1996800;  // and of 8 MHz-family machines

    struct Counter {
        uint8_t mode = 0;
        uint8_t access = 3;   // RW bits: 1 LSB only, 2 MSB only, 3 LSB then MSB
        bool bcd = false;     // kept; the counter counts in binary
        uint16_t count = 0;   // the count the counter runs from, 0 meaning 65,536
        uint16_t held = 0;    // what a read gives while the counter does not count
        bool running = false; // counting from startedAt
        uint64_t startedAt = 0;
        uint8_t lowByte = 0; // LSB then MSB: the LSB written, its MSB awaited
        bool awaitingMsb = false;
        bool readMsbNext = false; // LSB then MSB: the next read gives the MSB
        bool latched = false;     // the latch command froze the count in latch until it is read
        uint16_t latch = 0;
        bool countWaiting = false; // modes 2 and 3: a count written while counting, for the next period
        uint16_t waitingCount = 0;
        void serialize(Serializer& s);
    };
    std::array<Counter, 3> counters{};
    uint32_t clockHz = clock10MHz;
    uint32_t generation =
        0; // changes whenever counter 0 starts anew, so a terminal count on its way is dropped

    uint8_t read(uint16_t port, uint64_t now);
    // Whether the write started counter 0 anew: its next terminal count is then to be scheduled.
    bool write(uint16_t port, uint8_t value, uint64_t now);
    // The time of counter 0's next terminal count after now, if it has one coming.
    std::optional<uint64_t> terminalCountAfter(uint64_t now) const;
    // Counter 0 reached its terminal count at this time: a count waiting for the next period takes over.
    void terminalCount(uint64_t at);
    void serialize(Serializer& s);

  private:
    void controlWord(uint8_t value, uint64_t now);
    bool loadCount(unsigned index, uint16_t count, uint64_t now);
    uint16_t value(const Counter& c, uint64_t now) const;
    uint64_t ticksSince(const Counter& c, uint64_t now) const;
    uint64_t timeOfTick(const Counter& c, uint64_t tick) const;
};

// The text GDC (uPD7220) at ports 60h (status, parameters) and 62h (commands, data).
struct Gdc {
    uint32_t cursorAddress = 0; // word address of the cursor cell: row x 80 + column
    bool cursorShown = true;
    bool displayOn = true;
    uint8_t command = 0;           // the command whose parameters are being written
    uint8_t paramCount = 0;        // parameters received for it
    std::vector<uint8_t> readFifo; // bytes the GDC answers on port 62h
    void serialize(Serializer& s);
};

struct Keyboard {
    std::vector<uint8_t> fifo;      // bytes received on the serial line, not yet read from port 41h
    uint64_t lineFreeAt = 0;        // when the serial line can send the next byte
    std::array<uint8_t, 16> down{}; // key state as the keyboard knows it, a bit per scan code
    int repeatingKey = -1;          // the key that repeats when held, or -1
    uint32_t repeatGeneration = 0;  // changes at every press and when the repeating key is released, so a
                                    // stale repeat is dropped
    void serialize(Serializer& s);
};

// ---------------------------------------------------------------- the machine

class Machine : private CpuBus {
  public:
    explicit Machine(const BootConfig& config);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

    // The machine the platform interface talks to.
    static Machine& current() {
        if (!current_) noMachine();
        return *current_;
    }
    static bool hasCurrent() { return current_ != nullptr; }
    void makeCurrent() { current_ = this; }

    const BootConfig& config() const { return config_; }

    // Memory: one 1 MiB real-mode address space. Boot leaves SS:SP at 0070h:0900h (linear 0700h-0FFFh is
    // the machine's own stack); the DOS kernel may move it.
    static constexpr uint32_t memorySize = 0x100000;
    // Bytes behind the top of memory, so a record viewed at an address near 1 MiB stays inside the buffer.
    static constexpr uint32_t memorySlack = 0x10000;
    static uint32_t linear(FarPtr p) { return ((uint32_t(p.seg) << 4) + p.off) & (memorySize - 1); }
    uint8_t* memory() { return memory_.data(); }
    // A pointer into memory for data; code goes in through writeCode or placeThunk.
    uint8_t* at(FarPtr p) { return memory_.data() + linear(p); }
    uint8_t readByte(FarPtr p) const { return memory_[linear(p)]; }
    uint16_t readWord(FarPtr p) const;
    void writeByte(FarPtr p, uint8_t v) { storeByte(linear(p), v); }
    void writeWord(FarPtr p, uint16_t v);
    // Every host write that may land on code comes through here or the byte and word writes: the CPU drops
    // what it translated from the old bytes (a new program over an old one, a thunk, freed memory filled).
    void writeCode(FarPtr p, const void* bytes, size_t n);
    void fillCode(FarPtr p, uint8_t value, size_t n);
    FarPtr vector(uint8_t n) const;
    void setVector(uint8_t n, FarPtr target);

    // Places a thunk for a native routine at an address (in ROM, a program image, a fixture).
    void placeThunk(FarPtr where, NativeId id, ThunkReturn back = ThunkReturn::interrupt);
    // A fresh thunk for a native routine in the BIOS ROM area, for routines that need an address.
    FarPtr romEntry(NativeId id, ThunkReturn back = ThunkReturn::interrupt);

    // Execution. A thunk at the target runs its routine at once with r.cs = target.seg; real code runs on
    // the CPU with the registers of r until it returns to the machine, and r then holds its registers.
    void interrupt(uint8_t n, Regs& r);      // software INT through the IVT
    void callVector(FarPtr target, Regs& r); // as an interrupt: flags pushed, far call, IF cleared
    void farCall(FarPtr target, Regs& r);    // far call
    void nearCall(uint16_t offset, Regs& r); // near call in segment r.cs
    uint16_t farCallWithArgs(FarPtr target, Regs& r, const uint16_t* args, uint8_t count);
    // Runs a native routine as entered in segment cs: r.cs and routineSegment() are cs while it runs.
    template <class Routine>
    void runRoutine(uint16_t cs, Regs& r, Routine&& routine) {
        const uint16_t callerCs = r.cs;
        const uint16_t callerSegment = routineSegment_;
        ++depth_;
        r.cs = routineSegment_ = cs;
        r.passOnTo = {0, 0};
        try {
            routine(r);
        } catch (...) {
            --depth_;
            routineSegment_ = callerSegment;
            throw;
        }
        --depth_;
        routineSegment_ = callerSegment;
        r.cs = callerCs;
    }
    // The code segment of the innermost native routine running: its own segment, where its near data lies.
    uint16_t routineSegment() const { return routineSegment_; }
    // A jump to a program's entry with the registers of r and the stack as it is: EXEC starting a program.
    // It comes back only when a native entry routine returns; real code ends its process through DOS.
    void enter(FarPtr entry, Regs& r);
    // The run a front end waits in (DOS at its prompt): a far call into real code that a stop may cut short.
    // startCall pushes the return and jumps to the target; resume() runs the CPU from where it stands until
    // the call returns. When an exception (the front end's alarm) cuts the run short, the CPU stays where
    // it stood, so resume() goes on with it later, also in a machine loaded from a saved state.
    void startCall(FarPtr target);
    void resume();

    // The interrupt flag and the stack: views of the CPU's registers.
    bool interruptsEnabled() const { return (cpu_->eflags() & platform::interruptFlag) != 0; }
    void setInterruptsEnabled(bool on);
    FarPtr stack() const {
        static constexpr CpuReg ssSp[] = {CpuReg::ss, CpuReg::sp};
        uint16_t v[std::size(ssSp)];
        cpu_->get(ssSp, v);
        return FarPtr{v[0], v[1]};
    }
    void setStack(FarPtr top) {
        cpu_->set(CpuReg::ss, top.seg);
        cpu_->set(CpuReg::sp, top.off);
    }
    void push(uint16_t v);
    void push(std::span<const uint16_t> words); // one after another, as the CPU pushes them
    uint16_t pop();
    Cpu& cpu() { return *cpu_; }
    // Asked before real code first runs at a linear address: an empty answer lets it run, a text says why
    // it is a crash (the DOS kernel answers whether a block owns the memory). Empty: code runs anywhere.
    void setCodeCheck(std::function<std::string(uint32_t linear)> check) { codeCheck_ = std::move(check); }
    // Who owns the code at a linear address, for the report of an interrupt that gave back other registers:
    // a name (a program's, "DOS", "BIOS") and the linear range the same answer holds for.
    struct CodeOwner {
        std::string name;
        uint32_t from = 0, end = 0;
    };
    void setCodeOwner(std::function<CodeOwner(uint32_t linear)> owner) { codeOwner_ = std::move(owner); }

    // Virtual time. spend() charges the cost of one platform operation, then delivers what is due:
    // events, and hardware interrupts while the interrupt flag is set. It is the operation boundary.
    uint64_t now() const { return now_; }
    void spend(uint64_t cost) {
        now_ += cost;
        // Nothing is due and no request waits at the controller: the common case stays cheap.
        if (now_ >= nextDue_ || ((pic.irr & ~pic.imr) != 0 && interruptsEnabled())) deliverDue();
    }
    // Lets virtual time pass with the interrupt flag set, as a CPU halted until the next interrupt would;
    // events in between are delivered at their own times.
    void idle(uint64_t duration);
    // Lets virtual time pass up to duration, and less when something falls due before; nothing is delivered
    // here: the native step of a wait loop in real code sleeps, and the CPU takes what is due as it runs on.
    void sleep(uint64_t duration);
    // Virtual time after which spend() and idle() throw TimeLimitReached; 0 = none.
    void setDeadline(uint64_t at) {
        deadline_ = at;
        updateNextDue();
    }
    uint64_t deadline() const { return deadline_; }
    void schedule(uint64_t at, EventKind kind, uint32_t data = 0);
    // A routine of the front end run once when virtual time reaches at, at that operation boundary, wherever
    // the machine is (also deep inside a handler), so a script can look at a pop-up while it is open. It may
    // throw to stop the machine. It is no part of the machine's state; another call replaces it, an empty
    // routine clears it. An alarm betweenInstructions waits, once due, for the first moment the machine can
    // be stopped and saved as it stands.
    enum class AlarmPlace : uint8_t { anywhere, betweenInstructions };
    void setAlarm(uint64_t at, std::function<void()> alarm, AlarmPlace place = AlarmPlace::anywhere);
    // While the alarm runs: whether the CPU stands between two instructions of the outermost run with no
    // native routine in progress. A run begun by startCall and cut short here goes on by resume(), also
    // after the state was saved and loaded.
    bool betweenInstructions() const { return alarmBetweenInstructions_; }

    // Ports.
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value) {
        if (port == 0x5F) { // the bus delay polled in tight loops: no device behind it, only its time
            spend(cost::port5F);
            return;
        }
        outDevice(port, value);
    }

    // Keyboard: press or release a key by scan code (00h-7Fh). The codes travel over the serial line one
    // byte about every 0.52 ms; unless repeat is off, the key pressed last repeats while held, a shift key
    // too. Unknown codes are refused.
    void pressKey(uint8_t scan);
    void releaseKey(uint8_t scan);
    bool keyHeld(uint8_t scan) const;
    // The keys held down, in the order of their codes.
    std::vector<uint8_t> keysHeld() const;
    // Whether the CPU stands in the key wait loop of size bytes at loop with the BIOS's key buffer empty:
    // what runs waits for the next key typed.
    bool waitsForKeyIn(FarPtr loop, uint32_t size) const;

    // Devices, open for the BIOS routines, the DOS kernel and tests.
    Pic pic;
    Pic slavePic;
    Gdc gdc;
    Keyboard keyboard;
    Pit pit;
    bool vsyncArmed = false;

    // State: every component serializes itself.
    void serialize(Serializer& s);

    // How deeply routines are nested now (0 at the top); a runaway recursion is reported as a fault.
    unsigned depth() const { return depth_; }

  private:
    // How control last went from one place to another, for the report of a fault.
    struct Transfer {
        const char* how = "the boot";
        int vector = -1;
        bool fromCpu = false; // from real code at from, or from the machine's native code
        FarPtr from{0, 0};
        FarPtr to{0, 0};
    };

    // Native code calling real code pushes this as the return address; the CPU stops when it gets there.
    static constexpr FarPtr stopThunk{0xF000, 0xFF00};
    // A return address no code reaches: a program started by EXEC never returns to the machine.
    static constexpr uint32_t neverReached = 0xFFFFFFFF;
    static constexpr unsigned maxDepth = 200; // nested routines before a runaway recursion is reported

    [[noreturn]] static void noMachine();
    // The attribute plane of text VRAM holds one byte a cell, at the even addresses: an odd address there
    // is no memory, it reads FFh and keeps nothing written to it. The CPU's accesses to the plane come to
    // the machine (busRead, busWrite), so code and the host see the same plane.
    static constexpr uint32_t attrPlaneStart = 0xA2000, attrPlaneEnd = 0xA4000;
    static bool unconnected(uint32_t at) {
        return (at & 1) != 0 && at >= attrPlaneStart && at < attrPlaneEnd;
    }
    void storeByte(uint32_t at, uint8_t v) {
        if (unconnected(at)) return;
        memory_[at] = v;
        hostWrote(at, 1);
    }
    void resetUnconnected(uint32_t from, size_t n);
    void outDevice(uint16_t port, uint8_t value);
    void hostWrote(uint32_t at, size_t n) { cpu_->invalidate(at, static_cast<uint32_t>(n)); }
    void updateNextDue();
    // machine.cpp: calls from native code
    void execute(FarPtr target, Regs* r, const char* how, int vector, uint32_t returnAt);
    void runThunk(FarPtr target, int id, Regs& r, const char* how, int vector);
    void enterAsInterrupt(FarPtr target, Regs* r, const char* how, int vector);
    void deliverInterrupts();
    // run.cpp: the CPU
    void enterReal(FarPtr target, Regs* r, const char* how, int vector, uint32_t returnAt);
    void runNested(uint32_t returnAt);
    void runCpu(uint32_t returnAt);
    void atInstructionBoundary();
    void enterHandler(uint8_t n, const char* how, int shown);
    void runThunkAt(FarPtr where);
    void halt();
    void jump(FarPtr target);
    void pushInterruptFrame();
    FarPtr csIp() const;
    Regs cpuRegs() const;
    void setCpuRegs(const Regs& r);
    [[noreturn]] void fault(const std::string& what) const;
    [[noreturn]] void lackedInstruction() const;
    std::string transferText() const;
    uint8_t portIn(uint16_t port) override;
    void portOut(uint16_t port, uint8_t value) override;
    void softwareInterrupt(uint8_t n) override;
    void budgetReached() override;
    void codeEntered(uint32_t linear) override;
    void watchedCodeEntered(uint32_t linear) override;
    uint8_t busRead(uint32_t linear) override { return memory_[linear]; }
    void busWrite(uint32_t linear, uint8_t value) override { storeByte(linear, value); }
    void chargeInstructions();
    void setInstructionBudget();
    // clock.cpp
    void deliverDue();
    void runDueEvents();
    void runAlarmAndDeadline(bool betweenInstructions);
    bool alarmMayRun(bool betweenInstructions) const;
    uint64_t nextDueInCpu() const;
    bool canWake() const;
    // returns.cpp
    struct InterruptRecord {
        int irq = 0;
        CpuState interrupted;              // the CPU as the interrupt found it
        std::vector<std::string> handlers; // owners of the code it ran, in the order first entered
        void serialize(Serializer& s);
    };
    void recordInterrupt(int irq);
    void checkReturns(uint32_t linear);
    void compareReturn(const InterruptRecord& record, const CpuState& now, bool ownCsIp) const;
    void noteOwner(uint32_t linear);
    void dropRecordsIn(uint32_t from, uint32_t end);
    void watchRecords();
    CodeOwner ownerOf(uint32_t linear) const;
    // devices.cpp
    void runEvent(const Event& e);
    void sendKeyboardByte(uint8_t byte);
    void scheduleTimer(uint64_t after);
    void boot();

    BootConfig config_;
    std::vector<uint8_t> memory_;
    std::unique_ptr<Cpu> cpu_;
    Transfer lastTransfer_;
    std::function<std::string(uint32_t)> codeCheck_;
    std::function<CodeOwner(uint32_t)> codeOwner_;
    std::vector<InterruptRecord> records_; // hardware interrupts not yet back, the innermost last
    CodeOwner currentOwner_;               // of the code last entered while a record is open
    uint64_t now_ = 0;
    uint64_t deadline_ = 0;
    uint64_t nextDue_ = 0; // the earliest of the next event, the deadline and the alarm
    uint64_t alarmAt_ = 0;
    std::function<void()> alarm_;
    AlarmPlace alarmPlace_ = AlarmPlace::anywhere;
    bool alarmBetweenInstructions_ = false; // the alarm runs between two instructions of the outermost run
    static inline Machine* current_ = nullptr;
    uint64_t nextSequence_ = 0;
    std::vector<Event> events_; // a heap ordered by (at, sequence)
    uint16_t romNext_ = 0;      // next free thunk slot of romEntry
    unsigned depth_ = 0;
    uint16_t routineSegment_ = 0;
};

// The BIOS data area and the DOS work bytes the program reads.
namespace bda {
inline constexpr FarPtr hiresFlag{0x0000, 0x0501}; // bit 3: high-resolution mode; bit 7: the 8 MHz clock
inline constexpr FarPtr keyBuffer{0x0000, 0x0502}; // a ring of 16 words holding up to 15 key codes
inline constexpr uint16_t keyBufferEnd = 0x0522;
inline constexpr FarPtr keyHead{0x0000, 0x0524}; // next code to read
inline constexpr FarPtr keyTail{0x0000, 0x0526}; // next free slot
inline constexpr FarPtr keyCount{0x0000, 0x0528};
inline constexpr FarPtr keyState{0x0000, 0x052A};   // a bit per scan code, 16 bytes
inline constexpr FarPtr shiftState{0x0000, 0x053A}; // 01h SHIFT, 02h CAPS, 04h KANA, 08h GRPH, 10h CTRL
// DOS work bytes, kept by the console.
inline constexpr FarPtr cursorRow{0x0060, 0x0110};
inline constexpr FarPtr fkeyLineShown{0x0060, 0x0111};
inline constexpr FarPtr lastRow{0x0060, 0x0112};
inline constexpr FarPtr lines25{0x0060, 0x0113}; // 01h with 25 rows, 00h with 20
inline constexpr FarPtr eraseAttribute{0x0060, 0x0114};
inline constexpr FarPtr eraseCharacter{0x0060, 0x0119};
inline constexpr FarPtr cursorShownByte{0x0060, 0x011B};
inline constexpr FarPtr cursorColumn{0x0060, 0x011C};
inline constexpr FarPtr displayAttribute{0x0060, 0x011D};
inline constexpr FarPtr scrollWait{0x0060, 0x011F}; // a word: the delay of each scroll, 0001h normal
} // namespace bda

inline constexpr uint16_t textSegment = 0xA000;
inline constexpr uint16_t attrSegment = 0xA200;
inline constexpr uint16_t textColumns = 80;

// PC-98 scan codes the machine itself knows.
namespace scan {
inline constexpr uint8_t stop = 0x60;
inline constexpr uint8_t shift = 0x70, caps = 0x71, kana = 0x72, grph = 0x73, ctrl = 0x74;
} // namespace scan

// "1234:0100"
std::string address(FarPtr p);

// Whether a PC-98 key sends this scan code.
bool isKnownScanCode(uint8_t code);

// Registers the BIOS routines (idempotent); the Machine constructor calls it.
void registerBiosNatives();
// The loop in ROM where INT 18h 00h waits for a key when the buffer is empty; crtBios is the vector's entry.
void placeKeyWaitLoop(Machine& machine, FarPtr crtBios);
// Whether INT 18h 00h waits in that loop with the buffer empty: what runs waits for the next key typed.
bool biosWaitsForKey(Machine& machine);

} // namespace sim
