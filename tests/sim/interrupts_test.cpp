// Hardware interrupts as real code meets them: taken between any two instructions, a compare and its jump
// included, and checked on their way back: a keyboard hook that hands back a changed flag or register stops
// the machine with a report that names the vector, the flag or register with both values and where it
// came back to; a hook that keeps everything passes, and so does any hook with the check switched off.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/machine.h"

using namespace sim;
using platform::FarPtr;
using platform::Regs;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr FarPtr loop{0x4000, 0x0000};
constexpr uint16_t jumpOffset = 0x000F; // the JZ right after the CMP
constexpr uint16_t hookSegment = 0x6000;
constexpr FarPtr savedVector{hookSegment, 0x0010};
constexpr FarPtr hits{hookSegment, 0x0100};
constexpr uint8_t scanA = 0x1E;

// About a virtual second of CMP, JZ, DEC, JNZ with interrupts enabled, BX = 42h and AX = 1 throughout.
const Bytes loopCode = {
    0xB9, 0x00, 0x00, // mov cx, 0
    0xBA, 0x10, 0x00, // mov dx, 16
    0xBB, 0x42, 0x00, // mov bx, 42h
    0x0D, 0x01, 0x00, // or ax, 1
    0xFB,             // sti
    0x39, 0xC0,       // l: cmp ax, ax
    0x74, 0x00,       //    jz n           (at 000Fh)
    0x49,             // n: dec cx
    0x75, 0xF9,       //    jnz l
    0x4A,             //    dec dx
    0x75, 0xF6,       //    jnz l
    0xCB,             //    retf
};

// Keyboard hooks that go on to the BIOS's handler, each with its own way of handing back.
const Bytes countsTheJump = {
    0x55,                         // push bp
    0x89, 0xE5,                   // mov bp, sp
    0x81, 0x7E, 0x02, 0x0F, 0x00, // cmp word [bp+2], 000Fh   the interrupted IP
    0x75, 0x05,                   // jne on
    0x2E, 0xFF, 0x06, 0x00, 0x01, // inc word cs:[0100h]
    0x5D,                         // on: pop bp
    0x2E, 0xFF, 0x2E, 0x10, 0x00, // jmp far cs:[0010h]
};
const Bytes flipsZeroFlag = {
    0x55,                         // push bp
    0x89, 0xE5,                   // mov bp, sp
    0x81, 0x76, 0x06, 0x40, 0x00, // xor word [bp+6], 0040h   ZF in the frame's FLAGS
    0x5D,                         // pop bp
    0x2E, 0xFF, 0x2E, 0x10, 0x00, // jmp far cs:[0010h]
};
const Bytes changesBx = {
    0x9C,                         // pushf
    0x2E, 0xFF, 0x1E, 0x10, 0x00, // call far cs:[0010h]
    0xBB, 0x34, 0x12,             // mov bx, 1234h
    0xCF,                         // iret
};
const Bytes changesUpperEax = {
    0x9C,                               // pushf
    0x2E, 0xFF, 0x1E, 0x10, 0x00,       // call far cs:[0010h]
    0x66, 0x05, 0x00, 0x00, 0x01, 0x00, // add eax, 10000h
    0xCF,                               // iret
};

struct Interrupts : ::testing::Test {
    std::unique_ptr<Machine> machine;
    int taps = 0;
    std::function<void()> tap;

    void boot(bool check = true) {
        BootConfig config;
        config.interruptCheck = check;
        machine = std::make_unique<Machine>(config);
        machine->setDeadline(10 * second);
        machine->writeCode(loop, loopCode.data(), loopCode.size());
    }
    void hook(const Bytes& handler) {
        const FarPtr bios = machine->vector(0x09);
        machine->writeWord(savedVector, bios.off);
        machine->writeWord(platform::offsetBy(savedVector, 2), bios.seg);
        machine->writeCode(FarPtr{hookSegment, 0x0020}, handler.data(), handler.size());
        machine->setVector(0x09, FarPtr{hookSegment, 0x0020});
    }
    // The key goes down and up at uneven times while the loop runs, so its interrupts fall anywhere in it.
    void runLoopWithKeys() {
        tap = [this] {
            ++taps;
            machine->keyHeld(scanA) ? machine->releaseKey(scanA) : machine->pressKey(scanA);
            machine->setAlarm(machine->now() + (3 + taps % 7) * ms + taps * 37 * us, tap);
        };
        machine->setAlarm(machine->now() + 1 * ms, tap);
        Regs r;
        machine->farCall(loop, r);
        machine->setAlarm(0, nullptr);
    }
    std::string faultOf(const Bytes& handler, bool check = true) {
        boot(check);
        hook(handler);
        try {
            runLoopWithKeys();
        } catch (const MachineFault& f) {
            return f.what();
        }
        return "";
    }
};

} // namespace

TEST_F(Interrupts, ComeBetweenACompareAndItsJumpAndGiveBackWhatTheyFound) {
    boot();
    hook(countsTheJump);
    runLoopWithKeys(); // the check sees every one of them come back as it found the loop
    EXPECT_GT(taps, 100);
    EXPECT_GT(machine->readWord(hits), 0) << "no interrupt came between the CMP and the JZ";
}

TEST_F(Interrupts, AHookThatHandsBackAnotherFlagOrRegisterIsReported) {
    const struct {
        const char* name;
        const Bytes& handler;
        std::vector<std::string> said;
    } cases[] = {
        {"ZF", flipsZeroFlag, {"ZF ", "(FLAGS "}},
        {"BX", changesBx, {"BX 0042h -> 1234h"}},
        {"EAX", changesUpperEax, {"EAX 00000001h -> 00010001h"}},
    };
    for (const auto& c : cases) {
        const std::string report = faultOf(c.handler);
        SCOPED_TRACE(c.name);
        ASSERT_NE(report, "") << "no fault";
        for (const std::string& part :
             std::vector<std::string>{"IRQ 1 (INT 09h)", "interrupted at 4000:00",
                                      "the handlers it went through: the code at 60000h-6FFFFh, BIOS"})
            EXPECT_NE(report.find(part), std::string::npos) << report;
        for (const std::string& part : c.said) EXPECT_NE(report.find(part), std::string::npos) << report;
        EXPECT_EQ(faultOf(c.handler, false), "") << "the check switched off still reported";
    }
}
