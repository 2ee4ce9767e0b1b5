// The machine core: dispatch through the vector table, the keyboard BIOS, vsync and the 8259A, virtual time,
// the GDC cursor, machine faults, state.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "sim/core/machine.h"

using namespace sim;
using platform::FarPtr;
using platform::Regs;

namespace {

constexpr NativeId testBase = 0x0F00;
constexpr uint16_t hookSegment = 0x3000;

// A hook on INT 18h that counts its calls and chains to the vector it replaced (kept at 3000:0010).
int hookCalls = 0;
void countingHook(Regs& r) {
    ++hookCalls;
    const FarPtr saved{platform::peekw(FarPtr{hookSegment, 0x12}),
                       platform::peekw(FarPtr{hookSegment, 0x10})};
    platform::chainInterrupt(saved, r);
}

// A vsync hook that counts, optionally re-arms, records the in-service register, then lets the BIOS end it.
int vsyncCalls = 0;
bool rearm = false;
uint8_t isrSeen = 0;
void vsyncHook(Regs& r) {
    ++vsyncCalls;
    platform::outPort(0x00, 0x0B);
    isrSeen = platform::inPort(0x00);
    const FarPtr saved{platform::peekw(FarPtr{hookSegment, 0x12}),
                       platform::peekw(FarPtr{hookSegment, 0x10})};
    platform::chainInterrupt(saved, r);
    if (rearm) platform::outPort(0x64, 0);
}

// A hook that changes BX and passes the call on to 4000:0020, whose routine answers in AX. Each notes the
// byte at offset 0 of its own segment, as its near data.
constexpr uint16_t passTarget = 0x4000;
bool hookReturned = false;
uint8_t hookNearByte = 0, targetNearByte = 0;
void passingHook(Regs& r) {
    hookNearByte = *static_cast<uint8_t*>(platform::nearAddress(0));
    r.bx = 0x1234;
    platform::passOn(FarPtr{passTarget, 0x20}, r);
    hookReturned = true;
}
void passTargetRoutine(Regs& r) {
    targetNearByte = *static_cast<uint8_t*>(platform::nearAddress(0));
    EXPECT_TRUE(hookReturned) << "the target runs only once the hook has returned";
    EXPECT_EQ(r.bx, 0x1234);
    r.ax = static_cast<uint16_t>(r.bx + 1);
}

struct MachineTest : ::testing::Test {
    BootConfig config;
    std::unique_ptr<Machine> machine;

    void boot() {
        registerNative(testBase + 0, countingHook, "test INT 18h hook");
        registerNative(testBase + 1, vsyncHook, "test vsync hook");
        registerNative(testBase + 2, passingHook, "test passing hook");
        registerNative(testBase + 3, passTargetRoutine, "test pass-on target");
        hookCalls = vsyncCalls = 0;
        rearm = false;
        machine = std::make_unique<Machine>(config);
    }
    void SetUp() override { boot(); }

    // Points vector n at a test routine, keeping the old vector at 3000:0010.
    void hook(uint8_t n, NativeId id) {
        const FarPtr old = machine->vector(n);
        machine->writeWord(FarPtr{hookSegment, 0x10}, old.off);
        machine->writeWord(FarPtr{hookSegment, 0x12}, old.seg);
        machine->placeThunk(FarPtr{hookSegment, 0x20}, id);
        machine->setVector(n, FarPtr{hookSegment, 0x20});
    }
    // As a program that wants vsync does: clear IRQ2's bit in the master mask.
    void unmaskVsync() { platform::outPort(0x02, static_cast<uint8_t>(platform::inPort(0x02) & ~0x04)); }
    uint8_t bda(uint16_t off) { return machine->readByte(FarPtr{0, off}); }
    uint16_t keyCount() { return bda(0x528); }
};

} // namespace

TEST_F(MachineTest, HookedVectorSeesTheCallAndChainsToTheBios) {
    hook(0x18, testBase + 0);
    machine->writeByte(bda::shiftState, 0x18);
    Regs r;
    r.setAh(0x02); // shift state
    platform::intr(0x18, r);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(r.al(), 0x18);
    EXPECT_EQ(r.cs, 0); // the caller's registers keep the caller's code segment
}

TEST_F(MachineTest, PassedOnCallRunsTheTargetAfterTheHookWithItsRegistersAndSegment) {
    hook(0x60, testBase + 2);
    machine->placeThunk(FarPtr{passTarget, 0x20}, testBase + 3);
    machine->writeByte(FarPtr{hookSegment, 0}, 0x30);
    machine->writeByte(FarPtr{passTarget, 0}, 0x40);
    hookReturned = false;
    Regs r;
    platform::intr(0x60, r);
    EXPECT_EQ(r.ax, 0x1235); // what the target left is what the caller gets
    EXPECT_EQ(r.passOnTo.seg, 0);
    EXPECT_EQ(r.passOnTo.off, 0);
    EXPECT_EQ(hookNearByte, 0x30);
    EXPECT_EQ(targetNearByte, 0x40);
}

TEST_F(MachineTest, KeyboardBiosFollowsPressesAndReleases) {
    machine->pressKey(scan::ctrl);
    machine->pressKey(0x10); // Q
    machine->idle(5 * ms);
    EXPECT_EQ(bda(0x52A + (0x10 >> 3)) & 0x01, 0x01);       // Q's bit
    EXPECT_EQ(bda(0x52A + (0x74 >> 3)) & (1 << 4), 1 << 4); // CTRL's bit
    EXPECT_EQ(bda(0x53A), 0x10);
    ASSERT_EQ(keyCount(), 1);                               // CTRL stores no key code
    EXPECT_EQ(machine->readWord(FarPtr{0, 0x502}), 0x1011); // scan 10h, CTRL+Q = 11h
    EXPECT_EQ(machine->readWord(bda::keyTail), 0x504);

    machine->releaseKey(0x10);
    machine->releaseKey(scan::ctrl);
    machine->idle(5 * ms);
    EXPECT_EQ(bda(0x52A + 2), 0);
    EXPECT_EQ(bda(0x52A + 14), 0);
    EXPECT_EQ(bda(0x53A), 0);
    EXPECT_EQ(keyCount(), 1); // releases store nothing

    Regs r;
    r.setAh(0x00); // read the key
    platform::intr(0x18, r);
    EXPECT_EQ(r.ax, 0x1011);
    EXPECT_EQ(keyCount(), 0);
}

TEST_F(MachineTest, KeyCodesTravelOneByteEveryHalfMillisecond) {
    const uint64_t start = machine->now();
    machine->pressKey(0x1D); // A
    // A loop polling the key-state bitmap while writing port 5Fh sees the keyboard interrupt arrive.
    int writes = 0;
    while ((platform::peekb(FarPtr{0, 0x52A + (0x1D >> 3)}) & (1 << (0x1D & 7))) == 0) {
        platform::outPort(0x5F, 0);
        ASSERT_LT(++writes, 10000);
    }
    const uint64_t elapsed = machine->now() - start;
    EXPECT_GE(elapsed, 520 * us);
    EXPECT_LT(elapsed, 530 * us);
}

TEST_F(MachineTest, VsyncComesOncePerArmingAndOnlyUnmaskedWithInterruptsEnabled) {
    hook(0x0A, testBase + 1);
    platform::outPort(0x64, 0);
    machine->idle(100 * ms);
    EXPECT_EQ(vsyncCalls, 0); // IRQ2 is masked at boot: the request waits at the controller
    unmaskVsync();
    machine->idle(1 * ms);
    EXPECT_EQ(vsyncCalls, 1);

    machine->idle(100 * ms);
    EXPECT_EQ(vsyncCalls, 1); // not re-armed: stops

    rearm = true;
    platform::outPort(0x64, 0);
    machine->idle(1000 * ms);
    EXPECT_GE(vsyncCalls, 56);
    EXPECT_LE(vsyncCalls, 58);

    rearm = false;
    machine->idle(40 * ms);

    // With the interrupt flag clear nothing is delivered, however long it takes.
    platform::outPort(0x64, 0);
    const bool were = platform::disableInterrupts();
    const int held = vsyncCalls;
    for (int i = 0; i < 100000; ++i) platform::outPort(0x5F, 0); // 60 ms
    EXPECT_EQ(vsyncCalls, held);
    platform::restoreInterrupts(were);
    EXPECT_EQ(vsyncCalls, held + 1);
}

TEST_F(MachineTest, InServiceRegisterHoldsTheInterruptUntilEoi) {
    hook(0x0A, testBase + 1);
    unmaskVsync();
    platform::outPort(0x64, 0);
    machine->idle(20 * ms);
    ASSERT_EQ(vsyncCalls, 1);
    EXPECT_EQ(isrSeen, 0x04); // IRQ2 in service inside the handler
    platform::outPort(0x00, 0x0B);
    EXPECT_EQ(platform::inPort(0x00), 0x00); // the BIOS handler's EOI ended it
}

TEST_F(MachineTest, EachControllerKeepsItsOwnMask) {
    platform::outPort(0x0A, 0x5A);
    platform::outPort(0x02, 0x7F);
    EXPECT_EQ(platform::inPort(0x0A), 0x5A);
    EXPECT_EQ(platform::inPort(0x02), 0x7F);
    EXPECT_EQ(machine->slavePic.imr, 0x5A);
    EXPECT_EQ(machine->pic.imr, 0x7F);
}

TEST_F(MachineTest, GdcCursorReadAnswersWhatTheCursorWriteSet) {
    const uint32_t address = 24 * 80 + 79;
    platform::outPort(0x62, 0x49);
    platform::outPort(0x60, address & 0xFF);
    platform::outPort(0x60, (address >> 8) & 0xFF);
    platform::outPort(0x60, 0);
    EXPECT_EQ(platform::inPort(0x60) & 0x05, 0x04); // FIFO empty, no data
    platform::outPort(0x62, 0xE0);
    ASSERT_EQ(platform::inPort(0x60) & 0x01, 0x01);
    uint8_t bytes[5];
    for (auto& b : bytes) b = platform::inPort(0x62);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), address);
    EXPECT_EQ(platform::inPort(0x60) & 0x01, 0x00);
}

TEST_F(MachineTest, HorizontalBlankingTogglesAtTheLineRate) {
    int periods = 0;
    for (int i = 0; i < 100; ++i) {
        while ((platform::inPort(0x60) & 0x40) == 0) {
        }
        while ((platform::inPort(0x60) & 0x40) != 0) {
        }
        ++periods;
    }
    // 100 lines at 24.8 kHz are about 4 ms.
    EXPECT_NEAR(static_cast<double>(machine->now()) / 1e6, 4.03, 0.1);
    EXPECT_EQ(periods, 100);
}

TEST_F(MachineTest, JumpIntoGarbageOrFreedMemoryIsAMachineFault) {
    machine->fillCode(FarPtr{0x5000, 0x0000}, 0xFF, 16); // an invalid opcode, as freed memory holds
    machine->setVector(0x60, FarPtr{0x5000, 0x0000});
    Regs r;
    try {
        platform::intr(0x60, r);
        FAIL() << "no fault";
    } catch (const MachineFault& e) {
        EXPECT_NE(std::string(e.what()).find("5000:0000"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("INT 60h"), std::string::npos) << e.what();
    }
    // A thunk whose memory was overwritten stops working.
    hook(0x61, testBase + 0);
    std::memset(machine->at(FarPtr{hookSegment, 0x20}), 0xF4, 8);
    EXPECT_THROW(platform::intr(0x61, r), MachineFault);
    // A thunk naming no registered routine.
    machine->placeThunk(FarPtr{hookSegment, 0x40}, 0x7FFF);
    EXPECT_THROW(platform::farCall(FarPtr{hookSegment, 0x40}, r), MachineFault);
}

TEST_F(MachineTest, BadInputToTheMachineIsRefused) {
    EXPECT_THROW(machine->pressKey(0x7F), std::invalid_argument);
    EXPECT_THROW(machine->pressKey(0x5A), std::invalid_argument);
    config.rows = 30;
    EXPECT_THROW(Machine{config}, std::invalid_argument);
    EXPECT_EQ(platform::inPort(0x1234), 0xFF); // no device answers an unused port
}

TEST_F(MachineTest, StateRoundTripKeepsMemoryDevicesAndPendingEvents) {
    machine->writeByte(FarPtr{0x2000, 0x10}, 0x5A);
    machine->pressKey(0x1D); // its byte is still on the serial line
    platform::outPort(0x64, 0);
    Serializer save;
    machine->serialize(save);

    config.keyRepeat = false; // the loaded state brings its own configuration
    Machine other(config);
    Serializer load(save.bytes());
    other.serialize(load);
    EXPECT_TRUE(load.atEnd());
    EXPECT_EQ(other.readByte(FarPtr{0x2000, 0x10}), 0x5A);
    EXPECT_TRUE(other.config().keyRepeat);
    EXPECT_TRUE(other.vsyncArmed);
    other.idle(5 * ms);
    EXPECT_EQ(other.readByte(bda::keyCount), 1);

    Serializer truncated(std::vector<uint8_t>(save.bytes().begin(), save.bytes().begin() + 100));
    EXPECT_THROW(other.serialize(truncated), StateError);
}

// A flag is saved as one byte, 0 or 1; a damaged state file with any other byte there is refused, since no
// bool may hold it.
TEST(Serializer, FlagsRoundTripAndAnyOtherByteIsRefused) {
    sim::Serializer save;
    bool on = true, off = false;
    save(on);
    save(off);
    EXPECT_EQ(save.bytes(), (std::vector<uint8_t>{1, 0}));
    sim::Serializer load(save.bytes());
    bool a = false, b = true;
    load(a);
    load(b);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    sim::Serializer damaged(std::vector<uint8_t>{0x0A});
    bool c = false;
    EXPECT_THROW(damaged(c), sim::StateError);
}
