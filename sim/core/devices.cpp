// The devices behind the ports: vsync, the text GDC, port 5Fh, the keyboard's serial line, the interval
// timer's events, and the port map.
#include <stdexcept>

#include "sim/core/machine.h"

namespace sim {

namespace {

// 56.4 frames a second, 24.8 kHz lines (the 400-line display), the keyboard's 19,200 baud.
constexpr uint64_t vblankTime = 1250 * us;
constexpr uint64_t linePeriod = 40323;
constexpr uint64_t hblankTime = 8000;
constexpr uint64_t serialByteTime = 520 * us;
// A held key: the first repeat about 500 ms after its make code, then one every 33 ms; each repeat is a break
// code and, 1 ms after it, the make code again.
constexpr uint64_t repeatDelay = 500 * ms;
constexpr uint64_t repeatInterval = 33 * ms;
constexpr uint64_t repeatMakeDelay = 1 * ms;
constexpr uint32_t repeatMakePhase = 0x80; // in a repeat event's code byte: the make half of the repeat

// GDC status bits.
constexpr uint8_t gdcDataReady = 0x01;
constexpr uint8_t gdcFifoEmpty = 0x04;
constexpr uint8_t gdcVblank = 0x20;
constexpr uint8_t gdcHblank = 0x40;

// GDC commands the machine carries out.
constexpr uint8_t gdcCursorRead = 0xE0;
constexpr uint8_t gdcCursorWrite = 0x49;
constexpr uint8_t gdcCursorForm = 0x4B;
constexpr uint8_t gdcStop = 0x0C;
constexpr uint8_t gdcStart = 0x0D;

} // namespace

bool isKnownScanCode(uint8_t code) {
    return code <= 0x56 || (code >= 0x60 && code <= 0x6B) || (code >= 0x70 && code <= 0x74);
}

void Gdc::serialize(Serializer& s) {
    s(cursorAddress);
    s(cursorShown);
    s(displayOn);
    s(command);
    s(paramCount);
    s(readFifo);
}

void Keyboard::serialize(Serializer& s) {
    s(fifo);
    s(lineFreeAt);
    s(down);
    s(repeatingKey);
    s(repeatGeneration);
}

// ---------------------------------------------------------------- events

void Machine::runEvent(const Event& e) {
    switch (e.kind) {
    case EventKind::vsync:
        schedule(e.at + framePeriod, EventKind::vsync);
        if (vsyncArmed) { // one interrupt per write to port 64h
            vsyncArmed = false;
            pic.raise(2);
        }
        break;
    case EventKind::keyboardByte:
        keyboard.fifo.push_back(static_cast<uint8_t>(e.data));
        pic.raise(1);
        break;
    case EventKind::keyRepeat: {
        const uint8_t code = static_cast<uint8_t>(e.data & 0x7F);
        if (e.data & repeatMakePhase) { // the break went out: the make follows while the key is down
            if (keyHeld(code)) sendKeyboardByte(code);
            break;
        }
        if (e.data >> 8 != (keyboard.repeatGeneration & 0xFFFFFF) || keyboard.repeatingKey != code) break;
        sendKeyboardByte(static_cast<uint8_t>(code | 0x80));
        schedule(e.at + repeatMakeDelay, EventKind::keyRepeat, e.data | repeatMakePhase);
        schedule(e.at + repeatInterval, EventKind::keyRepeat, e.data);
        break;
    }
    case EventKind::timer:
        if (e.data != pit.generation) break; // counter 0 was programmed anew since
        pic.raise(0);
        pit.terminalCount(e.at);
        scheduleTimer(e.at);
        break;
    }
}

void Machine::scheduleTimer(uint64_t after) {
    if (const std::optional<uint64_t> next = pit.terminalCountAfter(after))
        schedule(*next, EventKind::timer, pit.generation);
}

// ---------------------------------------------------------------- keyboard

void Machine::sendKeyboardByte(uint8_t byte) {
    const uint64_t arrives = std::max(now_, keyboard.lineFreeAt) + serialByteTime;
    keyboard.lineFreeAt = arrives;
    schedule(arrives, EventKind::keyboardByte, byte);
}

bool Machine::keyHeld(uint8_t code) const {
    return code < 0x80 && (keyboard.down[code >> 3] & (1u << (code & 7))) != 0;
}

std::vector<uint8_t> Machine::keysHeld() const {
    std::vector<uint8_t> held;
    for (uint8_t code = 0; code < 0x80; ++code)
        if (keyHeld(code)) held.push_back(code);
    return held;
}

bool Machine::waitsForKeyIn(FarPtr loop, uint32_t size) const {
    const uint32_t at = cpu_->linearIp(), start = linear(loop);
    return at >= start && at < start + size && readByte(bda::keyCount) == 0;
}

void Machine::pressKey(uint8_t code) {
    if (!isKnownScanCode(code))
        throw std::invalid_argument("no key has the scan code " + std::to_string(code));
    if (keyHeld(code)) return;
    keyboard.down[code >> 3] = static_cast<uint8_t>(keyboard.down[code >> 3] | (1u << (code & 7)));
    sendKeyboardByte(code);
    ++keyboard.repeatGeneration;
    if (config_.keyRepeat) { // the key pressed last repeats, a shift key as well
        keyboard.repeatingKey = code;
        schedule(keyboard.lineFreeAt + repeatDelay, EventKind::keyRepeat,
                 code | ((keyboard.repeatGeneration & 0xFFFFFF) << 8));
    }
}

void Machine::releaseKey(uint8_t code) {
    if (!isKnownScanCode(code))
        throw std::invalid_argument("no key has the scan code " + std::to_string(code));
    if (!keyHeld(code)) return;
    keyboard.down[code >> 3] = static_cast<uint8_t>(keyboard.down[code >> 3] & ~(1u << (code & 7)));
    sendKeyboardByte(static_cast<uint8_t>(code | 0x80));
    if (keyboard.repeatingKey == code) { // releasing another key leaves the repeat going
        ++keyboard.repeatGeneration;
        keyboard.repeatingKey = -1;
    }
}

// ---------------------------------------------------------------- ports

namespace {

uint8_t gdcStatus(const Gdc& gdc, uint64_t now) {
    uint8_t status = gdcFifoEmpty;
    if (!gdc.readFifo.empty()) status |= gdcDataReady;
    if (now % framePeriod < vblankTime) status |= gdcVblank;
    if (now % linePeriod < hblankTime) status |= gdcHblank;
    return status;
}

void gdcCommand(Gdc& gdc, uint8_t command) {
    gdc.command = command;
    gdc.paramCount = 0;
    switch (command) {
    case gdcCursorRead: {
        const uint32_t a = gdc.cursorAddress;
        gdc.readFifo = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8),
                        static_cast<uint8_t>((a >> 16) & 3), 0, 0};
        break;
    }
    case gdcStop:
        gdc.displayOn = false;
        break;
    case gdcStart:
        gdc.displayOn = true;
        break;
    default:
        break;
    }
}

void gdcParameter(Gdc& gdc, uint8_t value) {
    const uint8_t index = gdc.paramCount++;
    if (gdc.command == gdcCursorWrite && index < 3) {
        const uint32_t shift = 8u * index;
        const uint32_t mask = (index == 2 ? 0x3u : 0xFFu) << shift;
        gdc.cursorAddress = (gdc.cursorAddress & ~mask) | ((uint32_t(value) << shift) & mask);
    } else if (gdc.command == gdcCursorForm && index == 0) {
        gdc.cursorShown = (value & 0x80) != 0;
    }
}

} // namespace

uint8_t Machine::in(uint16_t port) {
    spend(cost::portIo);
    switch (port) {
    case 0x00:
    case 0x02:
        return pic.read(port);
    case 0x08:
    case 0x0A:
        return slavePic.read(port);
    case 0x41: { // keyboard data
        if (keyboard.fifo.empty()) return 0xFF;
        const uint8_t byte = keyboard.fifo.front();
        keyboard.fifo.erase(keyboard.fifo.begin());
        if (!keyboard.fifo.empty()) pic.raise(1); // the next byte asks again
        return byte;
    }
    case 0x43:
        return keyboard.fifo.empty() ? 0x85 : 0x87; // 8251 status: TxRDY, TxE, RxRDY when data waits
    case 0x60:
        return gdcStatus(gdc, now_);
    case 0x71:
    case 0x73:
    case 0x75:
        return pit.read(port, now_);
    case 0x62: {
        if (gdc.readFifo.empty()) return 0xFF;
        const uint8_t byte = gdc.readFifo.front();
        gdc.readFifo.erase(gdc.readFifo.begin());
        return byte;
    }
    default:
        return 0xFF; // no device answers
    }
}

void Machine::outDevice(uint16_t port, uint8_t value) {
    spend(cost::portIo);
    switch (port) {
    case 0x00:
    case 0x02:
        pic.write(port, value);
        break;
    case 0x08:
    case 0x0A:
        slavePic.write(port, value);
        break;
    case 0x60:
        gdcParameter(gdc, value);
        break;
    case 0x62:
        gdcCommand(gdc, value);
        break;
    case 0x64:
        vsyncArmed = true;
        break;
    case 0x71:
    case 0x73:
    case 0x75:
    case 0x77:
        if (pit.write(port, value, now_)) scheduleTimer(now_);
        break;
    default:
        break; // port 5Fh and ports without a device: the write only takes its time
    }
}

} // namespace sim
