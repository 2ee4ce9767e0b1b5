// Real programs assembled by the build, run by DOS on the machine's CPU: console output and keys through the
// CRT BIOS, a resident hook, interrupts and polling on time, a resident real program across a saved state,
// and the crashes of code that runs where no program is.
#include "realcode/realcode.h"

#include <cstring>
#include <optional>

#include "sim/core/machine.h"
#include "sim/dos/fixtures.h"
#include "sim/dos/kernel.h"
#include "sim/script/steps.h"

using namespace realcode;
using platform::FarPtr;
using platform::Regs;

namespace {

constexpr uint8_t scanA = 0x1D;
// RHOOK's fields, from its PSP.
constexpr uint16_t rhookSaved = 0x104, rhookCalls = 0x108;

// The block of the program of that name, as the memory chain has it now.
std::optional<sim::dos::MemoryBlock> blockNamed(sim::System& system, const char* name) {
    for (const auto& b : system.kernel().memoryBlocks())
        if (b.name == name) return b;
    return std::nullopt;
}

} // namespace

TEST_F(RealCode, PrintsWithDosAndReadsAKeyThroughTheBios) {
    boot();
    machine().pressKey(scanA);
    const uint64_t start = machine().now();
    const sim::RunResult r = system->exec("PRINTKEY");
    EXPECT_EQ(r.out, "Real code runs\r\nPress a key: a");
    EXPECT_EQ(r.exitCode, 'a');
    // The key's make code takes 0.52 ms on the serial line; the program waited for it in the BIOS.
    EXPECT_GE(machine().now() - start, 520 * sim::us);
    EXPECT_LT(machine().now() - start, 5 * sim::ms);
}

// The native HOOK fixture on INT 18h passes the real program's call on to the BIOS.
TEST_F(RealCode, NativeHookPassesARealProgramsCallOn) {
    boot();
    ASSERT_TRUE(system->exec("Z:HOOK 18").stayedResident);
    machine().pressKey(scanA);
    const sim::RunResult r = system->exec("PRINTKEY");
    EXPECT_EQ(r.exitCode, 'a');
    const auto hook = blockNamed(*system, "HOOK");
    ASSERT_TRUE(hook);
    EXPECT_EQ(
        machine().readWord(FarPtr{static_cast<uint16_t>(hook->mcb + 1), sim::dos::hookFixture::callsOffset}),
        1);
}

TEST_F(RealCode, ResidentHookCountsCallsAndChainsToTheVectorItReplaced) {
    boot();
    EXPECT_EQ(system->exec("RHOOK").exitCode, 1);
    EXPECT_EQ(system->exec("RHOOK 1C9").exitCode, 1);
    const FarPtr bios = machine().vector(0x18);
    const sim::RunResult r = system->exec("RHOOK 18");
    EXPECT_TRUE(r.stayedResident);
    EXPECT_EQ(r.out, "RHOOK: INT 18h hooked\r\n");
    const auto b = blockNamed(*system, "RHOOK");
    ASSERT_TRUE(b);
    const uint16_t psp = static_cast<uint16_t>(b->mcb + 1);
    EXPECT_EQ(b->size, 0x12); // the PSP and the handler, rounded up
    EXPECT_EQ(machine().vector(0x18).seg, psp);
    EXPECT_EQ(machine().readWord(FarPtr{psp, rhookSaved}), bios.off);
    EXPECT_EQ(machine().readWord(FarPtr{psp, static_cast<uint16_t>(rhookSaved + 2)}), bios.seg);

    // The BIOS behind the hook still answers: the shift state.
    machine().writeByte(sim::bda::shiftState, 0x11);
    Regs call;
    call.setAh(0x02);
    machine().interrupt(0x18, call);
    EXPECT_EQ(call.al(), 0x11);
    EXPECT_EQ(machine().readWord(FarPtr{psp, rhookCalls}), 1);
}

TEST_F(RealCode, PollingCodeSeesVsyncAndKeysOnTime) {
    boot();
    machine().pressKey(scanA);
    machine().setAlarm(machine().now() + 500 * sim::ms, [this] { machine().releaseKey(scanA); });
    const uint64_t start = machine().now();
    const sim::RunResult r = system->exec("VSYNC");
    const uint64_t elapsed = machine().now() - start;
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // 56 frames of 17.73 ms, the first one after at most a frame.
    EXPECT_GT(elapsed, 55 * 17730 * sim::us);
    EXPECT_LT(elapsed, 57 * 17730 * sim::us);
    // A poll is OUT 5Fh (0.6 us) and four instructions (1 us); the frames and keys take a little between.
    ASSERT_EQ(r.out.substr(0, 24), "VSYNC: 56 frames, polls ");
    const double polls = static_cast<double>(std::stoul(r.out.substr(24, 8), nullptr, 16));
    EXPECT_NEAR(polls * 1.6e-6, static_cast<double>(elapsed) / sim::second, 0.01);
    // The keyboard interrupts came through while the program polled: the key and its repeats are in the
    // buffer, and the release at 500 ms ended the repeats.
    const uint8_t keys = machine().readByte(sim::bda::keyCount);
    EXPECT_GE(keys, 1);
    EXPECT_LE(keys, 3);
    EXPECT_EQ(machine().pic.imr & 0x04, 0x04); // the mask as the program found it
}

TEST_F(RealCode, ResidentRealProgramGoesOnAfterTheStateIsSavedAndLoaded) {
    boot();
    ASSERT_TRUE(system->exec("RHOOK 09").stayedResident);
    const auto rhook = blockNamed(*system, "RHOOK");
    ASSERT_TRUE(rhook);
    const uint16_t psp = static_cast<uint16_t>(rhook->mcb + 1);
    auto tap = [this] {
        machine().pressKey(scanA);
        machine().releaseKey(scanA);
        system->wait(10 * sim::ms);
    };
    tap();
    EXPECT_EQ(machine().readWord(FarPtr{psp, rhookCalls}), 2); // make and break
    const fs::path state = drive / "machine.state";
    system->save(state);
    system = sim::System::load(state, drive);
    tap();
    EXPECT_EQ(machine().readWord(FarPtr{psp, rhookCalls}), 4);
    EXPECT_NE(sim::script::screenText(machine()).find("A>aa\n"), std::string::npos)
        << "the keys reached the prompt";
}

TEST_F(RealCode, CodeRunningWhereNoProgramIsCrashesTheMachine) {
    boot();
    try {
        system->exec("FREEJUMP");
        FAIL() << "no fault";
    } catch (const sim::MachineFault& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("memory that DOS has freed"), std::string::npos) << what;
    }
    EXPECT_NE(system->kernel().capturedOutput().find("called once, freed"), std::string::npos);

    struct Case {
        const char* what;
        FarPtr at;
        const char* said; // nullptr: the code runs
    };
    const uint16_t shell = system->kernel().shellPsp();
    const Case cases[] = {
        {"text VRAM", FarPtr{0xA000, 0x0000}, "memory that no block owns at A000:0000"},
        {"a memory control block", FarPtr{static_cast<uint16_t>(shell - 1), 5}, "memory control block"},
        {"the shell's own block", FarPtr{shell, 0x00F0}, nullptr},
        {"DOS below the chain", FarPtr{sim::dos::kernelSegment, 0x0F00}, nullptr},
    };
    for (const Case& c : cases) {
        boot();
        // inc byte [cs:data]; retf; data: 0. A crash happens before the first instruction runs.
        const FarPtr data = platform::offsetBy(c.at, 6);
        const uint8_t code[] = {0x2E, 0xFE, 0x06, uint8_t(data.off), uint8_t(data.off >> 8), 0xCB, 0x00};
        machine().writeCode(c.at, code, sizeof code);
        Regs r;
        if (!c.said) {
            EXPECT_NO_THROW(machine().farCall(c.at, r)) << c.what;
            EXPECT_EQ(machine().readByte(data), 1) << c.what;
            continue;
        }
        try {
            machine().farCall(c.at, r);
            ADD_FAILURE() << c.what << ": no fault";
        } catch (const sim::MachineFault& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_EQ(machine().readByte(data), 0) << c.what;
    }
}

// A program that ends inside its own interrupt handler never returns to the code it interrupted; the machine
// lets go of that interrupt with the program's memory, so the same program run again, at the same place on
// the same stack with other registers, raises no false report.
TEST_F(RealCode, AProgramThatEndsInsideItsInterruptLeavesNoFalseReport) {
    boot();
    for (int run = 0; run < 2; ++run) { // CTRL goes down and up: interrupts, and no key code for the prompt
        machine().setAlarm(machine().now() + 5 * sim::ms, [this] { machine().pressKey(sim::scan::ctrl); });
        const sim::RunResult r = system->exec(run == 0 ? "ENDIRQ" : "ENDIRQ AGAIN");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        machine().releaseKey(sim::scan::ctrl);
        system->wait(50 * sim::ms);
    }
}

// The update loop of a clock window: ten seconds of DOS's clock, each pass two DOS calls (20 us each with
// the interrupt's 2 us) and about ninety instructions.
TEST_F(RealCode, UnpacedClockLoopRunsTenSecondsOfTheClock) {
    boot();
    const uint64_t start = machine().now();
    const sim::RunResult r = system->exec("TIMELOOP");
    const uint64_t elapsed = machine().now() - start;
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_GT(elapsed, 9 * sim::second);
    EXPECT_LT(elapsed, 11 * sim::second);
    ASSERT_EQ(r.out.substr(0, 17), "TIMELOOP: passes ");
    const double passes = static_cast<double>(std::stoul(r.out.substr(17, 8), nullptr, 16));
    const double perPass = static_cast<double>(elapsed) / passes;
    EXPECT_GT(perPass, 44.0 * sim::us);
    EXPECT_LT(perPass, 80.0 * sim::us);
}
