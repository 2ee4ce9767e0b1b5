// The CPU behind the machine: native code calling real code and real code calling native routines, nested;
// interrupts between instructions and HLT; virtual time for executed code; the time limit and the alarm
// inside real code; translated code dropped after a host write; faults; the registers in the state; the
// older processors' missing instructions and their answers to the probes that tell processors apart.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "sim/core/machine.h"

using namespace sim;
using platform::FarPtr;
using platform::Regs;

namespace {

constexpr NativeId testBase = 0x0F40;
constexpr FarPtr code{0x4000, 0x0000};
constexpr FarPtr counter{0x4000, 0x0800}; // a word the real handlers count in

using Bytes = std::vector<uint8_t>;

// Results of the native test routines.
int nativeCalls = 0;
int nestingLimit = 0;

void setCarryRoutine(Regs& r) {
    ++nativeCalls;
    r.setCarry(true);
    r.bx = 0x1234;
}
void clearCarryRoutine(Regs& r) {
    ++nativeCalls;
    r.setCarry(false);
}
// INT 61h: calls INT 60h again (real code that calls INT 61h) until the limit.
void recurseRoutine(Regs& r) {
    if (++nativeCalls < nestingLimit) platform::intr(0x60, r);
}

struct CpuTest : ::testing::Test {
    std::unique_ptr<Machine> machine;

    void SetUp() override {
        registerNative(testBase + 0, setCarryRoutine, "test: sets the carry");
        registerNative(testBase + 1, clearCarryRoutine, "test: clears the carry");
        registerNative(testBase + 2, recurseRoutine, "test: INT 60h again");
        nativeCalls = 0;
        boot(CpuModel::i386);
    }
    void boot(CpuModel cpu) {
        machine = std::make_unique<Machine>(BootConfig{.cpu = cpu});
        machine->setDeadline(10 * second); // a test whose real code goes wrong stops rather than hangs
    }
    void put(FarPtr at, const Bytes& bytes) { machine->writeCode(at, bytes.data(), bytes.size()); }
    uint16_t count() { return machine->readWord(counter); }
};

} // namespace

TEST_F(CpuTest, NativeCallsIntoRealCodeCarryRegistersBothWays) {
    enum How { far, nearCall, interrupt, vectorCall };
    struct Case {
        const char* what;
        How how;
        Bytes bytes;
        uint16_t ax, flagsSet;
    };
    const Case cases[] = {
        {"far call: mov ax,bx; stc; retf", far, {0x89, 0xD8, 0xF9, 0xCB}, 0x0BBB, platform::carryFlag},
        {"near call: add ax,cx; ret", nearCall, {0x01, 0xC8, 0xC3}, 0x0AAA + 0x0CCC, 0},
        {"INT 60h: xchg ax,dx; iret", interrupt, {0x92, 0xCF}, 0x0DDD, 0},
        {"saved vector: or ax,si; iret", vectorCall, {0x09, 0xF0, 0xCF}, 0x0AAA | 0x0555, 0},
        {"32-bit operands: mov eax,12345678h; shr eax,16; retf",
         far,
         {0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0x66, 0xC1, 0xE8, 0x10, 0xCB},
         0x1234,
         0},
    };
    for (const Case& c : cases) {
        SetUp();
        put(code, c.bytes);
        machine->setVector(0x60, code);
        Regs r{.ax = 0x0AAA, .bx = 0x0BBB, .cx = 0x0CCC, .dx = 0x0DDD, .si = 0x0555};
        r.cs = code.seg;
        const FarPtr stackBefore = machine->stack();
        switch (c.how) {
        case far:
            machine->farCall(code, r);
            break;
        case nearCall:
            machine->nearCall(code.off, r);
            break;
        case interrupt:
            machine->interrupt(0x60, r);
            break;
        case vectorCall:
            machine->callVector(code, r);
            break;
        }
        EXPECT_EQ(r.ax, c.ax) << c.what;
        EXPECT_EQ(r.flags & platform::carryFlag, c.flagsSet) << c.what;
        EXPECT_EQ(r.cs, code.seg) << c.what; // the caller's own code segment
        EXPECT_EQ(machine->stack().seg, stackBefore.seg) << c.what;
        EXPECT_EQ(machine->stack().off, stackBefore.off) << c.what;
        EXPECT_TRUE(machine->interruptsEnabled()) << c.what;
    }
}

TEST_F(CpuTest, FarCallWithArgumentsLetsRealCodeReadThemFromTheStack) {
    // push bp; mov bp,sp; mov ax,[bp+6]; sub ax,[bp+8]; pop bp; retf
    put(code, {0x55, 0x89, 0xE5, 0x8B, 0x46, 0x06, 0x2B, 0x46, 0x08, 0x5D, 0xCB});
    const FarPtr before = machine->stack();
    Regs r;
    const uint16_t args[] = {3, 10}; // the last one lies on top
    EXPECT_EQ(machine->farCallWithArgs(code, r, args, 2), 7);
    EXPECT_EQ(machine->stack().off, before.off);
}

TEST_F(CpuTest, RealCodeReachesNativeRoutinesThatReturnAsTheyWereEntered) {
    struct Case {
        const char* what;
        NativeId id;
        ThunkReturn back;
        FarPtr callerAt;
        Bytes caller; // ends in sbb ax,ax; retf, so AX shows the carry the routine left
        uint16_t ax;
    };
    const Case cases[] = {
        {"INT 61h, carry set",
         testBase + 0,
         ThunkReturn::interrupt,
         code,
         {0xCD, 0x61, 0x19, 0xC0, 0xCB},
         0xFFFF},
        {"INT 61h, carry cleared",
         testBase + 1,
         ThunkReturn::interrupt,
         code,
         {0xF9, 0xCD, 0x61, 0x19, 0xC0, 0xCB},
         0},
        {"call far 5000:0000",
         testBase + 0,
         ThunkReturn::far,
         code,
         {0x9A, 0x00, 0x00, 0x00, 0x50, 0x19, 0xC0, 0xCB},
         0xFFFF},
        {"call near 0000 from 5000:0010",
         testBase + 0,
         ThunkReturn::near,
         FarPtr{0x5000, 0x10},
         {0xE8, 0xED, 0xFF, 0x19, 0xC0, 0xCB},
         0xFFFF},
    };
    for (const Case& c : cases) {
        SetUp();
        machine->placeThunk(FarPtr{0x5000, 0}, c.id, c.back);
        machine->setVector(0x61, FarPtr{0x5000, 0});
        put(c.callerAt, c.caller);
        Regs r;
        machine->farCall(c.callerAt, r);
        EXPECT_EQ(nativeCalls, 1) << c.what;
        EXPECT_EQ(r.ax, c.ax) << c.what;
    }
    // The routine's other results come back too.
    SetUp();
    machine->placeThunk(FarPtr{0x5000, 0}, testBase + 0);
    machine->setVector(0x61, FarPtr{0x5000, 0});
    put(code, {0xCD, 0x61, 0xCB});
    Regs r;
    machine->farCall(code, r);
    EXPECT_EQ(r.bx, 0x1234);
}

TEST_F(CpuTest, NativeAndRealCodeNestAsDeepAsTheyCallAndARunawayIsAFault) {
    const FarPtr int61 = machine->romEntry(testBase + 2);
    machine->setVector(0x61, int61);
    put(code, {0xFF, 0x06, 0x00, 0x08, 0xCD, 0x61, 0xCF}); // inc word [0800h]; int 61h; iret
    Regs r;
    r.ds = code.seg;
    machine->setVector(0x60, code);
    nestingLimit = 50;
    machine->interrupt(0x60, r);
    EXPECT_EQ(nativeCalls, 50);
    EXPECT_EQ(count(), 50);
    EXPECT_EQ(machine->depth(), 0u);

    nestingLimit = 100000;
    try {
        machine->interrupt(0x60, r);
        FAIL() << "no fault";
    } catch (const MachineFault& e) {
        EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
    }
    EXPECT_EQ(machine->depth(), 0u);
}

TEST_F(CpuTest, VsyncInterruptsRealCodeBetweenBlocksWhetherItPollsOrHalts) {
    // INT 0Ah: push ax; inc word [cs:0800h]; out 64h,al (re-arm); mov al,20h; out 00h,al (EOI); pop ax; iret.
    // It writes into its own page, which the CPU library treats as code that may modify itself.
    const Bytes handler{0x50, 0x2E, 0xFF, 0x06, 0x00, 0x08, 0xE6, 0x64, 0xB0, 0x20, 0xE6, 0x00, 0x58, 0xCF};
    struct Case {
        const char* what;
        Bytes loop;  // at 4000:0100; repeats until the count reaches 10, then retf
        bool alarms; // the front end's alarm rings every microsecond, also inside the handler
    };
    const Case cases[] = {
        // out 64h,al; sti; l: out 5Fh,al; cmp word [cs:0800h],10; jb l; retf
        {"polling port 5Fh",
         {0xE6, 0x64, 0xFB, 0xE6, 0x5F, 0x2E, 0x83, 0x3E, 0x00, 0x08, 0x0A, 0x72, 0xF6, 0xCB},
         false},
        {"polling port 5Fh with alarms",
         {0xE6, 0x64, 0xFB, 0xE6, 0x5F, 0x2E, 0x83, 0x3E, 0x00, 0x08, 0x0A, 0x72, 0xF6, 0xCB},
         true},
        // out 64h,al; sti; l: hlt; cmp word [cs:0800h],10; jb l; retf
        {"halted", {0xE6, 0x64, 0xFB, 0xF4, 0x2E, 0x83, 0x3E, 0x00, 0x08, 0x0A, 0x72, 0xF7, 0xCB}, false},
    };
    for (const Case& c : cases) {
        SetUp();
        put(code, handler);
        machine->setVector(0x0A, code);
        machine->pic.imr &= ~0x04; // vsync unmasked
        put(FarPtr{code.seg, 0x100}, c.loop);
        std::function<void()> ring = [&] { machine->setAlarm(machine->now() + 1 * us, ring); };
        if (c.alarms) ring();
        const uint64_t start = machine->now();
        const FarPtr stackBefore = machine->stack();
        Regs r;
        machine->farCall(FarPtr{code.seg, 0x100}, r);
        machine->setAlarm(0, nullptr);
        EXPECT_EQ(count(), 10) << c.what;
        EXPECT_EQ(machine->stack().off, stackBefore.off) << c.what;
        // The first frame ends 17.73 ms after boot, then one every 17.73 ms.
        EXPECT_NEAR(static_cast<double>(machine->now() - start) / ms, 177.3, 0.5) << c.what;
        machine->writeByte(FarPtr{0, 0}, 0);
        EXPECT_EQ(machine->pic.isr, 0) << c.what;
    }
}

TEST_F(CpuTest, ExecutedInstructionsCostVirtualTime) {
    // mov cx,1000; l: loop l; retf: 1002 instructions
    put(code, {0xB9, 0xE8, 0x03, 0xE2, 0xFE, 0xCB});
    Regs r;
    const uint64_t start = machine->now();
    const uint64_t counted = machine->cpu().instructionsRun();
    machine->farCall(code, r);
    EXPECT_EQ(machine->now() - start, cost::call + 1002 * cost::instruction);
    EXPECT_EQ(machine->cpu().instructionsRun() - counted, 1002u);
}

TEST_F(CpuTest, TimeLimitAndAlarmReachIntoRealCode) {
    put(code, {0xEB, 0xFE}); // jmp $
    Regs r;
    machine->setDeadline(machine->now() + 10 * ms);
    EXPECT_THROW(machine->farCall(code, r), TimeLimitReached);

    struct Seen {};
    uint64_t alarmAt = 0;
    machine->setAlarm(machine->now() + 3 * ms, [&] {
        alarmAt = machine->now();
        throw Seen{};
    });
    const uint64_t start = machine->now();
    EXPECT_THROW(machine->farCall(code, r), Seen);
    EXPECT_GE(alarmAt, start + 3 * ms);
    EXPECT_LT(alarmAt, start + 3 * ms + 10 * us);
}

// A call cut short by the alarm between two instructions stays where it stood: saved and loaded, the machine
// goes on from there. A CPU halted then halts again until its interrupt comes.
TEST_F(CpuTest, ACallCutShortBetweenInstructionsGoesOnAfterTheStateIsLoaded) {
    put(code, {0xFB, 0xF4, 0x2E, 0xFF, 0x06, 0x00, 0x08, 0xCB}); // sti; hlt; inc word cs:[0800h]; retf
    struct Stopped {};
    bool between = false;
    FarPtr at{0, 0};
    machine->setAlarm(
        machine->now() + 5 * ms,
        [&] {
            between = machine->betweenInstructions();
            at = FarPtr{machine->cpu().get(CpuReg::cs), machine->cpu().get(CpuReg::ip)};
            throw Stopped{};
        },
        Machine::AlarmPlace::betweenInstructions);
    machine->startCall(code);
    EXPECT_THROW(machine->resume(), Stopped);
    EXPECT_TRUE(between);
    EXPECT_EQ(at.seg, code.seg);
    EXPECT_EQ(at.off, 1); // at the HLT

    Serializer saved;
    saved(*machine);
    Machine loaded{BootConfig{}};
    Serializer load(saved.bytes());
    load(loaded);
    loaded.makeCurrent();
    loaded.setDeadline(loaded.now() + second);
    loaded.pressKey(0x1E);
    loaded.resume(); // the key's interrupt wakes the CPU, which counts and returns
    EXPECT_EQ(loaded.readWord(counter), 1);
    EXPECT_EQ(loaded.readByte(bda::keyCount), 1);

    // Inside a native routine, and in real code that one called, the machine cannot stop as it stands:
    // such an alarm waits for the outermost run. Here INT 61h's native routine calls a loop behind INT 60h,
    // and the alarm comes due in the loop.
    machine->makeCurrent();
    between = false;
    machine->setAlarm(
        machine->now(), [&] { between = true; }, Machine::AlarmPlace::betweenInstructions);
    machine->idle(5 * ms);
    EXPECT_FALSE(between);
    put(FarPtr{0x5000, 0}, {0xB9, 0xE8, 0x03, 0xE2, 0xFE, 0xCF}); // mov cx,1000; loop $; iret
    machine->setVector(0x60, FarPtr{0x5000, 0});
    const FarPtr int61 = machine->romEntry(testBase + 2);
    machine->setVector(0x61, int61);
    nestingLimit = 2;
    put(code, {0xCD, 0x61, 0xCB}); // int 61h; retf
    machine->setAlarm(
        machine->now() + 100 * us,
        [&] {
            at = FarPtr{machine->cpu().get(CpuReg::cs), machine->cpu().get(CpuReg::ip)};
            throw Stopped{};
        },
        Machine::AlarmPlace::betweenInstructions);
    machine->startCall(code);
    EXPECT_THROW(machine->resume(), Stopped);
    EXPECT_EQ(nativeCalls, 1);
    EXPECT_EQ(at.seg, int61.seg); // the routine has returned: the thunk's IRET is next
    EXPECT_EQ(at.off, int61.off + thunkSize - 1);
    machine->resume();
}

TEST_F(CpuTest, CodeWrittenByTheHostReplacesWhatTheCpuRanBefore) {
    Regs r;
    for (const uint8_t value : {1, 2, 3}) {
        put(code, {0xB8, value, 0x00, 0xCB}); // mov ax,value; retf
        machine->farCall(code, r);
        EXPECT_EQ(r.ax, value);
    }
}

TEST_F(CpuTest, CodeThatRewritesItsOwnInstructionsRunsTheNewOnes) {
    // mov cx,3; l: mov al,1; add bl,al; mov byte [cs:0004h],5; loop l; retf: the first round adds 1, the
    // two after it the 5 the code wrote over the instruction it had run, inside the block it runs.
    put(code,
        {0xB9, 0x03, 0x00, 0xB0, 0x01, 0x00, 0xC3, 0x2E, 0xC6, 0x06, 0x04, 0x00, 0x05, 0xE2, 0xF4, 0xCB});
    Regs r;
    machine->farCall(code, r);
    EXPECT_EQ(r.bx, 11);
    // The host puts 2 there: the first round adds it, the code writes its 5 again.
    put(FarPtr{code.seg, 0x0004}, {0x02});
    machine->farCall(code, r);
    EXPECT_EQ(r.bx, 11 + 2 + 5 + 5);
}

TEST_F(CpuTest, FaultsNameTheAddressTheBytesAndHowControlGotThere) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool viaInt60; // reached through INT 60h from 4000:0000 (else by a far call from the machine)
        std::vector<const char*> said;
    };
    const Case cases[] = {
        {"an invalid opcode", {0xFF, 0xFF, 0xFF, 0xFF}, false, {"5000:0000", "FF FF FF FF", "a far call"}},
        {"an invalid opcode through INT 60h",
         {0xFF, 0xFF, 0xFF, 0xFF},
         true,
         {"5000:0000", "INT 60h returning to 4000:0002"}},
        {"a thunk of no routine",
         {0x0F, 0x0B, 0x54, 0x4B, 0xFF, 0x7F, 0xCF},
         false,
         {"unknown routine 32767"}},
        {"HLT with interrupts disabled", {0xFA, 0xF4}, false, {"5000:0001", "interrupts disabled"}},
        {"HLT with nothing to wake it", {0xFB, 0xF4}, false, {"no interrupt is on its way"}},
        {"memory beyond the address space", {0x67, 0xA1, 0xF0, 0xFF, 0xFF, 0xFF}, false, {"5000:0000"}},
    };
    for (const Case& c : cases) {
        SetUp();
        machine->setDeadline(0); // a limit would wake a halted CPU
        put(FarPtr{0x5000, 0}, c.bytes);
        machine->setVector(0x60, FarPtr{0x5000, 0});
        put(code, {0xCD, 0x60, 0xCB});
        Regs r;
        try {
            machine->farCall(c.viaInt60 ? code : FarPtr{0x5000, 0}, r);
            ADD_FAILURE() << c.what << ": no fault";
        } catch (const MachineFault& e) {
            for (const char* text : c.said)
                EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST_F(CpuTest, RegistersAreInTheStateAndImpossibleOnesAreRefused) {
    machine->cpu().set(CpuReg::ax, 0x1111);
    machine->cpu().set(CpuReg::fs, 0x2222);
    machine->cpu().set(CpuReg::ip, 0x3333);
    machine->setStack(FarPtr{0x4444, 0x5555});
    machine->setInterruptsEnabled(false);
    Serializer save;
    save(machine->cpu());

    Machine other{BootConfig{}};
    Serializer load(save.bytes());
    load(other.cpu());
    EXPECT_EQ(other.cpu().get(CpuReg::ax), 0x1111);
    EXPECT_EQ(other.cpu().get(CpuReg::fs), 0x2222);
    EXPECT_EQ(other.cpu().get(CpuReg::ip), 0x3333);
    EXPECT_EQ(other.stack().seg, 0x4444);
    EXPECT_EQ(other.stack().off, 0x5555);
    EXPECT_FALSE(other.interruptsEnabled());

    // The mode byte, then EAX..ESP, six segment registers, EIP and EFLAGS.
    constexpr size_t ipAt = 1 + 8 * 4 + 6 * 2, flagsAt = ipAt + 4;
    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
    };
    for (const Damage d :
         {Damage{"protected mode", 0, 0}, Damage{"EIP past 64 KiB", ipAt, 0x10000},
          Damage{"virtual-8086 mode", flagsAt, 0x20202}, Damage{"bit 1 clear", flagsAt, 0x200}}) {
        std::vector<uint8_t> bytes = save.bytes();
        std::memcpy(bytes.data() + d.at, &d.value, d.at == 0 ? 1 : 4);
        Serializer damaged(bytes);
        EXPECT_THROW(damaged(other.cpu()), StateError) << d.what;
    }
}

// An older processor stops at the first instruction it does not have, whatever prefixes come before it; what
// it has runs on.
TEST_F(CpuTest, OlderProcessorsStopAtTheFirstInstructionTheyLack) {
    using enum CpuModel;
    const CpuModel all[] = {i8086, v30, i286, i386};
    struct Case {
        const char* what;
        Bytes bytes; // behind mov ax,1234h; then retf
        std::vector<CpuModel> lackedOn;
        const char* shown; // the bytes the fault names, at 4000:0003
        uint16_t ax;       // where it runs
    };
    const Case cases[] = {
        {"mov eax,12345678h", {0x66, 0xB8, 0x78, 0x56, 0x34, 0x12}, {i8086, v30, i286}, "66", 0x5678},
        {"rep movsb with a 32-bit address", {0xF3, 0x67, 0xA4}, {i8086, v30, i286}, "F3 67", 0x1234},
        {"cs: gs: mov ax,gs", {0x2E, 0x65, 0x8C, 0xE8}, {i8086, v30, i286}, "2E 65", 0},
        {"mov fs,ax", {0x8E, 0xE0}, {i8086, v30, i286}, "8E E0", 0x1234},
        {"mov ax,es", {0x8C, 0xC0}, {}, "", 0x4000},
        {"movzx ax,ah", {0x0F, 0xB6, 0xC4}, {i8086, v30, i286}, "0F B6", 0x0012},
        {"lock es: setc al", {0xF0, 0x26, 0x0F, 0x92, 0xC0}, {i8086, v30, i286}, "F0 26 0F 92", 0x1200},
        {"sidt es:[0800h]", {0x26, 0x0F, 0x01, 0x0E, 0x00, 0x08}, {i8086, v30}, "26 0F 01", 0x1234},
        {"clts", {0x0F, 0x06}, {i8086, v30}, "0F 06", 0x1234},
        {"push 5; pop ax", {0x6A, 0x05, 0x58}, {i8086}, "6A", 0x0005},
        {"pusha; popa", {0x60, 0x61}, {i8086}, "60", 0x1234},
        {"shl ax,4", {0xC1, 0xE0, 0x04}, {i8086}, "C1", 0x2340},
        {"imul ax,ax,2", {0x6B, 0xC0, 0x02}, {i8086}, "6B", 0x2468},
        {"enter 0,0; leave", {0xC8, 0x00, 0x00, 0x00, 0xC9}, {i8086}, "C8", 0x1234},
        {"ds: rep insb (CX = 0)", {0x3E, 0xF3, 0x6C}, {i8086}, "3E F3 6C", 0x1234},
    };
    for (const Case& c : cases) {
        for (CpuModel model : all) {
            boot(model);
            Bytes bytes{0xB8, 0x34, 0x12};
            bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
            bytes.push_back(0xCB);
            put(code, bytes);
            const bool lacked = std::find(c.lackedOn.begin(), c.lackedOn.end(), model) != c.lackedOn.end();
            const std::string what = std::string(c.what) + " on the " + cpuModelName(model);
            Regs r{.es = 0x4000};
            try {
                machine->farCall(code, r);
                EXPECT_FALSE(lacked) << what << ": no fault";
                EXPECT_EQ(r.ax, c.ax) << what;
            } catch (const MachineFault& e) {
                const std::string expected = std::string("the ") + cpuModelName(model) +
                                             " has no instruction " + c.shown + " at 4000:0003";
                EXPECT_TRUE(lacked) << what << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find(expected), std::string::npos)
                    << what << ": " << e.what();
            }
        }
    }
}

// Where the processors answer otherwise, each answers as it does: the shift count taken whole or modulo 32,
// FLAGS bits 12-15, 0Fh as POP CS on the 8086 and as the V30's bit instructions.
TEST_F(CpuTest, OlderProcessorsAnswerTheProbesAsTheyDo) {
    using enum CpuModel;
    struct Case {
        const char* what;
        Bytes bytes; // then retf; AX is the answer
        std::vector<std::pair<CpuModel, uint16_t>> answers;
    };
    const Case cases[] = {
        {"mov al,1; mov cl,20h; shr al,cl",
         {0xB0, 0x01, 0xB1, 0x20, 0xD2, 0xE8},
         {{i8086, 0x1200}, {v30, 0x1200}, {i286, 0x1201}, {i386, 0x1201}}},
        {"mov ax,8000h; mov cl,32; sar ax,cl",
         {0xB8, 0x00, 0x80, 0xB1, 0x20, 0xD3, 0xF8},
         {{i8086, 0xFFFF}, {v30, 0xFFFF}, {i286, 0x8000}, {i386, 0x8000}}},
        {"clc; mov ax,1; mov cl,40; rcl ax,cl (17 bits round: 6 or 8)",
         {0xF8, 0xB8, 0x01, 0x00, 0xB1, 0x28, 0xD3, 0xD0},
         {{i8086, 0x0040}, {v30, 0x0040}, {i286, 0x0100}, {i386, 0x0100}}},
        {"a word in memory: mov bx,800h; mov word es:[bx+2],3; mov cl,33; shl word es:[bx+2],cl; sbb ax,ax; "
         "or "
         "ax,es:[bx+2]",
         {0xBB, 0x00, 0x08, 0x26, 0xC7, 0x47, 0x02, 0x03, 0x00, 0xB1, 0x21,
          0x26, 0xD3, 0x67, 0x02, 0x19, 0xC0, 0x26, 0x0B, 0x47, 0x02},
         {{i8086, 0x0000}, {v30, 0x0000}, {i286, 0x0006}, {i386, 0x0006}}},
        {"mov ax,1; shr ax,32",
         {0xB8, 0x01, 0x00, 0xC1, 0xE8, 0x20},
         {{v30, 0x0000}, {i286, 0x0001}, {i386, 0x0001}}},
        {"FLAGS with bits 12-15 clear: xor ax,ax; push ax; popf; pushf; pop ax; and ax,F000h",
         {0x31, 0xC0, 0x50, 0x9D, 0x9C, 0x58, 0x25, 0x00, 0xF0},
         {{i8086, 0xF000}, {v30, 0xF000}, {i286, 0x0000}, {i386, 0x0000}}},
        {"FLAGS with bits 12-14 set: mov ax,7000h; push ax; popf; pushf; pop ax; and ax,F000h",
         {0xB8, 0x00, 0x70, 0x50, 0x9D, 0x9C, 0x58, 0x25, 0x00, 0xF0},
         {{i8086, 0xF000}, {v30, 0xF000}, {i286, 0x0000}, {i386, 0x7000}}},
        {"the start-up's probe: mov cl,20h; xor al,al; stc; mov bx,sp; push cs; db 0Fh,14h,C0h; mov sp,bx; "
         "sbb ah,ah",
         {0xB1, 0x20, 0x30, 0xC0, 0xF9, 0x89, 0xE3, 0x0E, 0x0F, 0x14, 0xC0, 0x89, 0xDC, 0x18, 0xE4},
         {{i8086, 0x00C1}, {v30, 0xFF01}}},
        {"POP CS into the next paragraph: mov ax,4001h; push ax; db 0Fh; (at 4001:0005) mov al,2",
         {0xB8, 0x01, 0x40, 0x50, 0x0F, 0xB0, 0x01, 0xCB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0x02},
         {{i8086, 0x4002}}},
        {"the V30's bits on AX: mov ax,0Fh; mov cl,19; CLR1 ax,cl; SET1 ax,15; NOT1 ax,0",
         {0xB8, 0x0F, 0x00, 0xB1, 0x13, 0x0F, 0x13, 0xC0, 0x0F, 0x1D, 0xC0, 0x0F, 0x0F, 0x1F, 0xC0, 0x00},
         {{v30, 0x8006}}},
        {"the V30's TEST1 on a byte in memory: mov bx,800h; mov byte es:[bx],4; TEST1 es:[bx],2; lahf; TEST1 "
         "es:[bx],3; sahf... (AH: ZF of the first, AL: of the second)",
         {0xBB, 0x00, 0x08, 0x26, 0xC6, 0x07, 0x04, 0x26, 0x0F, 0x18, 0x07, 0x02, 0x9F, 0x88,
          0xE2, 0x26, 0x0F, 0x18, 0x07, 0x03, 0x9F, 0x88, 0xE0, 0x88, 0xD4, 0x25, 0x40, 0x40},
         {{v30, 0x0040}}},
        {"the V30's CLR1 on an odd attribute address, which keeps nothing: mov ax,A200h; mov es,ax; mov "
         "bx,1; "
         "CLR1 es:[bx],0; xor ax,ax; mov al,es:[bx]",
         {0xB8, 0x00, 0xA2, 0x8E, 0xC0, 0xBB, 0x01, 0x00, 0x26, 0x0F, 0x1A, 0x07, 0x00, 0x31, 0xC0, 0x26,
          0x8A, 0x07},
         {{v30, 0x00FF}}},
    };
    for (const Case& c : cases) {
        for (const auto& [model, ax] : c.answers) {
            boot(model);
            Bytes bytes = c.bytes;
            bytes.push_back(0xCB);
            put(code, bytes);
            Regs r{.ax = 0x1234, .es = 0x4000};
            r.cs = code.seg;
            machine->farCall(code, r);
            EXPECT_EQ(r.ax, ax) << c.what << " on the " << cpuModelName(model);
        }
    }
}
