// The 8253 interval timer: counters 0, 1 and 2 at ports 71h, 73h and 75h, the control word at port 77h.
//
// Every gate is tied high, as on the PC-98. The counters' contents are worked out from virtual time when a
// program reads them; the only events are the terminal counts of counter 0, whose output raises IRQ0 at each
// rising edge. Counters 1 (the beeper's tone) and 2 (the serial line's baud rate) count and answer reads the
// same way, but nothing listens to their outputs here. What is modelled:
//   - modes 0 and 4: one interrupt, when the count runs out (mode 4's strobe is taken as its rising edge);
//     the counter runs on below zero, wrapping at 65,536, as the chip's does;
//   - modes 2 and 3: an interrupt every count; a count written while the counter runs takes over at the end
//     of the period under way (mode 3's chip takes it at the end of the half period);
//   - modes 1 and 5 wait for a rising edge of the gate, which a gate tied high never gives: they never count;
//   - counting is binary (the BCD bit is kept, not followed); a count of 0 means 65,536;
//   - access LSB only, MSB only, LSB then MSB, for writes and reads alike, and the latch command.
#include "sim/core/machine.h"

namespace sim {

namespace {

constexpr uint8_t latchCommand = 0x00; // RW bits 00
constexpr uint8_t lsbOnly = 1, msbOnly = 2, lsbThenMsb = 3;

unsigned __int128 wide(uint64_t v) {
    return v;
}

uint32_t periodOf(uint16_t count) {
    return count == 0 ? 0x10000u : count;
}

} // namespace

void Pit::Counter::serialize(Serializer& s) {
    s(mode);
    s(access);
    s(bcd);
    s(count);
    s(held);
    s(running);
    s(startedAt);
    s(lowByte);
    s(awaitingMsb);
    s(readMsbNext);
    s(latched);
    s(latch);
    s(countWaiting);
    s(waitingCount);
}

void Pit::serialize(Serializer& s) {
    s(counters);
    s(clockHz);
    s(generation);
}

uint64_t Pit::ticksSince(const Counter& c, uint64_t now) const {
    if (now <= c.startedAt) return 0;
    return static_cast<uint64_t>(wide(now - c.startedAt) * clockHz / second);
}

uint64_t Pit::timeOfTick(const Counter& c, uint64_t tick) const {
    return c.startedAt + static_cast<uint64_t>((wide(tick) * second + clockHz - 1) / clockHz);
}

uint16_t Pit::value(const Counter& c, uint64_t now) const {
    if (!c.running) return c.held;
    const uint64_t ticks = ticksSince(c, now);
    const uint32_t period = periodOf(c.count);
    switch (c.mode) {
    case 2:
        return static_cast<uint16_t>(period - ticks % period);
    case 3: { // two halves a period, each counted down by two a clock from the even count below the period
        const uint64_t phase = ticks % period;
        const uint32_t high = (period + 1) / 2;
        const uint64_t intoHalf = phase < high ? phase : phase - high;
        return static_cast<uint16_t>((period & ~1u) - 2 * intoHalf);
    }
    default: // 0 and 4: down from the count, on past zero
        return static_cast<uint16_t>(period - ticks);
    }
}

std::optional<uint64_t> Pit::terminalCountAfter(uint64_t now) const {
    const Counter& c = counters[0];
    if (!c.running) return std::nullopt;
    const uint32_t period = periodOf(c.count);
    const uint64_t ticks = ticksSince(c, now);
    if (c.mode == 0 || c.mode == 4) {
        if (ticks >= period) return std::nullopt; // the count ran out once; the output stays high
        return timeOfTick(c, period);
    }
    return timeOfTick(c, (ticks / period + 1) * period);
}

void Pit::terminalCount(uint64_t at) {
    Counter& c = counters[0];
    if (!c.countWaiting || (c.mode != 2 && c.mode != 3)) return;
    c.count = c.waitingCount;
    c.countWaiting = false;
    c.startedAt = at;
}

uint8_t Pit::read(uint16_t port, uint64_t now) {
    Counter& c = counters[(port - 0x71) / 2];
    const uint16_t v = c.latched ? c.latch : value(c, now);
    uint8_t byte = 0;
    switch (c.access) {
    case lsbOnly:
        byte = static_cast<uint8_t>(v);
        c.latched = false;
        break;
    case msbOnly:
        byte = static_cast<uint8_t>(v >> 8);
        c.latched = false;
        break;
    default:
        byte = static_cast<uint8_t>(c.readMsbNext ? v >> 8 : v);
        if (c.readMsbNext) c.latched = false; // a latched count holds until both its bytes are read
        c.readMsbNext = !c.readMsbNext;
        break;
    }
    return byte;
}

bool Pit::write(uint16_t port, uint8_t value, uint64_t now) {
    if (port == 0x77) {
        controlWord(value, now);
        return false;
    }
    const unsigned index = (port - 0x71) / 2;
    Counter& c = counters[index];
    uint16_t count = 0;
    switch (c.access) {
    case lsbOnly:
        count = value;
        break;
    case msbOnly:
        count = static_cast<uint16_t>(value << 8);
        break;
    default:
        if (!c.awaitingMsb) {
            c.lowByte = value;
            c.awaitingMsb = true;
            if (c.mode == 0 && c.running) { // mode 0 stops while the new count is half written
                c.held = this->value(c, now);
                c.running = false;
                if (index == 0) ++generation;
            }
            return false;
        }
        c.awaitingMsb = false;
        count = static_cast<uint16_t>(c.lowByte | (value << 8));
        break;
    }
    return loadCount(index, count, now);
}

void Pit::controlWord(uint8_t value, uint64_t now) {
    const unsigned index = value >> 6;
    if (index > 2) return; // the 8253 has no read-back command
    Counter& c = counters[index];
    const uint8_t access = (value >> 4) & 3;
    if (access == latchCommand) {
        if (!c.latched) {
            c.latch = this->value(c, now);
            c.latched = true;
        }
        return;
    }
    c.held = this->value(c, now);
    c.mode = static_cast<uint8_t>((value >> 1) & 7);
    if (c.mode >= 6) c.mode = static_cast<uint8_t>(c.mode - 4); // 6 and 7 are 2 and 3
    c.access = access;
    c.bcd = (value & 1) != 0;
    c.running = false;
    c.awaitingMsb = false;
    c.readMsbNext = false;
    c.latched = false;
    c.countWaiting = false;
    if (index == 0) ++generation; // a terminal count on its way is dropped
}

bool Pit::loadCount(unsigned index, uint16_t count, uint64_t now) {
    Counter& c = counters[index];
    if (c.mode == 1 || c.mode == 5) { // armed for a gate edge that never comes
        c.count = count;
        c.held = count;
        return false;
    }
    if (c.running && (c.mode == 2 || c.mode == 3)) { // the period under way ends first
        c.waitingCount = count;
        c.countWaiting = true;
        return false;
    }
    c.count = count;
    c.running = true;
    c.startedAt = now;
    if (index != 0) return false;
    ++generation;
    return true;
}

} // namespace sim
