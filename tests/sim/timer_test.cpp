// The 8253 interval timer: counter 0's interrupts at the rate its count and input clock give, in the modes
// programs use; the counts read back live and latched in each access mode; the BIOS's INT 08h; state.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "sim/core/machine.h"

using namespace sim;
using platform::FarPtr;
using platform::inPort;
using platform::outPort;
using platform::Regs;

namespace {

constexpr NativeId timerHookId = 0x0F10;
constexpr uint16_t hookSegment = 0x3000;

// INT 08h hooked: counts the interrupts and chains to the BIOS, which ends them at the controller.
int ticks = 0;
void timerHook(Regs& r) {
    ++ticks;
    platform::chainInterrupt(
        FarPtr{platform::peekw(FarPtr{hookSegment, 0x12}), platform::peekw(FarPtr{hookSegment, 0x10})}, r);
}

struct TimerTest : ::testing::Test {
    BootConfig config;
    std::unique_ptr<Machine> machine;

    void boot() {
        registerNative(timerHookId, timerHook, "test INT 08h hook");
        ticks = 0;
        machine = std::make_unique<Machine>(config);
        const FarPtr bios = machine->vector(0x08);
        machine->writeWord(FarPtr{hookSegment, 0x10}, bios.off);
        machine->writeWord(FarPtr{hookSegment, 0x12}, bios.seg);
        machine->placeThunk(FarPtr{hookSegment, 0x20}, timerHookId);
        machine->setVector(0x08, FarPtr{hookSegment, 0x20});
    }
    void SetUp() override { boot(); }

    // Counter 0 in a mode with a count, LSB then MSB, as programs set it.
    void program(uint8_t mode, uint16_t count) {
        outPort(0x77, static_cast<uint8_t>(0x30 | mode << 1));
        outPort(0x71, static_cast<uint8_t>(count));
        outPort(0x71, static_cast<uint8_t>(count >> 8));
    }
    void unmaskTimer() { outPort(0x02, static_cast<uint8_t>(inPort(0x02) & ~0x01)); }
    // Counter 0 latched and read, LSB then MSB.
    uint16_t latchedCount() {
        outPort(0x77, 0x00);
        const uint8_t low = inPort(0x71);
        return static_cast<uint16_t>(low | inPort(0x71) << 8);
    }
};

} // namespace

TEST_F(TimerTest, CounterZeroInterruptsAtTheRateOfItsCountAndInputClock) {
    struct Case {
        const char* name;
        bool eightMhz;
        uint8_t mode;
        uint16_t count;
        uint64_t duration;
        int interrupts; // duration x clock / count, rounded down
    };
    const Case cases[] = {
        {"mode 3, 24,576 at 2,457,600 Hz: 100 Hz", false, 3, 24576, 1005 * ms, 100},
        {"mode 2, 24,576 at 2,457,600 Hz: 100 Hz", false, 2, 24576, 1005 * ms, 100},
        {"mode 3, 19,968 at 1,996,800 Hz: 100 Hz", true, 3, 19968, 1005 * ms, 100},
        {"mode 3, 24,576 at 1,996,800 Hz: 81.25 Hz", true, 3, 24576, 2 * second, 162},
        {"mode 2, 0 = 65,536 at 2,457,600 Hz: 37.5 Hz", false, 2, 0, 2010 * ms, 75},
        {"mode 3, an odd count of 1,001 at 2,457,600 Hz", false, 3, 1001, 100 * ms, 245},
        {"mode 0: once, when the count runs out", false, 0, 2458, 2 * second, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.eightMhzClock = c.eightMhz;
        boot();
        EXPECT_EQ(machine->readByte(bda::hiresFlag) & 0x80, c.eightMhz ? 0x80 : 0x00);
        unmaskTimer();
        const uint64_t start = machine->now();
        program(c.mode, c.count);
        machine->idle(c.duration - (machine->now() - start));
        EXPECT_EQ(ticks, c.interrupts);
        outPort(0x00, 0x0B);
        EXPECT_EQ(inPort(0x00), 0x00) << "the BIOS's INT 08h ended every interrupt";
    }
}

TEST_F(TimerTest, MaskedAtBootTheRequestWaitsAndAnotherProgrammingDropsTheOldPeriod) {
    EXPECT_EQ(inPort(0x02), 0x7D);
    program(2, 2458); // 1 ms
    machine->idle(50500 * us);
    EXPECT_EQ(ticks, 0) << "IRQ0 is masked at boot";
    unmaskTimer();
    machine->idle(100 * us);
    EXPECT_EQ(ticks, 1) << "one request waited at the controller";

    // Programmed anew a moment before its next terminal count: the period starts again from the new count.
    machine->idle(300 * us);
    const int before = ticks;
    program(2, 24576); // 10 ms
    machine->idle(9 * ms);
    EXPECT_EQ(ticks, before);
    machine->idle(2 * ms);
    EXPECT_EQ(ticks, before + 1);

    // A count written without a control word takes over at the end of the period under way.
    outPort(0x71, 0x9A); // 2458: 1 ms
    outPort(0x71, 0x09);
    machine->idle(9500 * us);
    EXPECT_EQ(ticks, before + 2);
    machine->idle(10 * ms);
    EXPECT_EQ(ticks, before + 12);
}

TEST_F(TimerTest, CountsReadBackLiveAndLatchedInEachAccessMode) {
    program(2, 0); // 65,536: 26.7 ms a period, longer than this test
    const uint64_t start = machine->now();
    auto expected = [&](uint64_t at) { return 65536.0 - double((at - start) * 2457600 / second); };
    auto readCounter0 = [] { return static_cast<uint16_t>(inPort(0x71) | inPort(0x71) << 8); };
    machine->idle(2 * ms);

    // A latched count holds until both its bytes are read, while the counter runs on.
    outPort(0x77, 0x00);
    const uint64_t latchedAt = machine->now();
    machine->idle(1 * ms);
    const uint8_t low = inPort(0x71);
    machine->idle(1 * ms);
    EXPECT_NEAR(low | inPort(0x71) << 8, expected(latchedAt), 1);
    outPort(0x77, 0x00);
    const uint64_t secondAt = machine->now();
    outPort(0x77, 0x00); // a second latch before the first is read changes nothing
    machine->idle(1 * ms);
    EXPECT_NEAR(readCounter0(), expected(secondAt), 1);

    // The live count, LSB then MSB: the two reads alternate, each giving its byte of the count then.
    const uint64_t liveAt = machine->now();
    EXPECT_NEAR(readCounter0(), expected(liveAt + cost::portIo), 3);

    // MSB only: the count is the byte times 256, and every read gives the high byte.
    outPort(0x77, 0x24); // counter 0, MSB only, mode 2
    outPort(0x71, 0x40); // 4000h
    EXPECT_EQ(inPort(0x71), 0x3F);
    EXPECT_EQ(inPort(0x71), 0x3F);
    // LSB only, on counter 1: reads give the low byte, counting down from the byte.
    outPort(0x77, 0x54); // counter 1, LSB only, mode 2
    outPort(0x73, 0xF0);
    EXPECT_LT(inPort(0x73), 0xF0);
    EXPECT_GE(inPort(0x73), 0xE0);
    // Mode 3 on counter 2 counts down by two, twice a period.
    outPort(0x77, 0xB6); // counter 2, LSB then MSB, mode 3
    outPort(0x75, 0x00);
    outPort(0x75, 0x10); // 1000h
    outPort(0x77, 0x80);
    const uint16_t square = static_cast<uint16_t>(inPort(0x75) | inPort(0x75) << 8);
    EXPECT_EQ(square, 0x1000 - 2) << "latched one clock after the start";
}

TEST_F(TimerTest, StateRoundTripKeepsTheCountersAndTheirNextInterrupt) {
    unmaskTimer();
    program(3, 24576);
    machine->idle(25 * ms); // two interrupts; the next at 30 ms
    ASSERT_EQ(ticks, 2);
    const uint16_t count = latchedCount();
    Serializer save;
    machine->serialize(save);

    BootConfig other;
    other.eightMhzClock = true; // the loaded state brings its own clock
    Machine loaded(other);
    Serializer load(save.bytes());
    loaded.serialize(load);
    ASSERT_TRUE(load.atEnd());
    EXPECT_EQ(loaded.pit.clockHz, Pit::clock10MHz);
    EXPECT_NEAR(latchedCount(), count, 16) << "only the reads' own time passed in between";
    loaded.idle(4 * ms);
    EXPECT_EQ(ticks, 2);
    loaded.idle(2 * ms);
    EXPECT_EQ(ticks, 3) << "the terminal count due at 30 ms came after the load";
}
