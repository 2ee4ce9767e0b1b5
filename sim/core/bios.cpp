// The BIOS routines in ROM: the default timer INT 08h, keyboard INT 09h, CRT BIOS INT 18h, the default vsync
// INT 0Ah, timer BIOS INT 1Ch, STOP INT 06h, and the IRET every unused vector points at.
#include <array>

#include "sim/core/machine.h"

namespace sim {

namespace {

Machine& m() {
    return Machine::current();
}

void endOfInterrupt() {
    m().out(0x00, 0x20);
}

// ---------------------------------------------------------------- key codes

// Characters of the keys 00h-34h without and with SHIFT (the PC-98 layout); 0 = no character.
constexpr std::array<char, 0x35> plainChars{
    0x1B, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0',  '-', '^', '\\', 0x08, 0x09, 'q', 'w',
    'e',  'r', 't', 'y', 'u', 'i', 'o', 'p', '@', '[', 0x0D, 'a', 's', 'd',  'f',  'g',  'h', 'j',
    'k',  'l', ';', ':', ']', 'z', 'x', 'c', 'v', 'b', 'n',  'm', ',', '.',  '/',  '_',  ' '};
constexpr std::array<char, 0x35> shiftedChars{
    0x1B, '!', '"', '#', '$', '%', '&', '\'', '(', ')', '0',  '=', '`', '|', 0x08, 0x09, 'Q', 'W',
    'E',  'R', 'T', 'Y', 'U', 'I', 'O', 'P',  '~', '{', 0x0D, 'A', 'S', 'D', 'F',  'G',  'H', 'J',
    'K',  'L', '+', '*', '}', 'Z', 'X', 'C',  'V', 'B', 'N',  'M', '<', '>', '?',  '_',  ' '};
// The ten-key pad, 40h-50h.
constexpr std::array<char, 0x11> keypadChars{'-', '/', '7', '8', '9', '*', '4', '5', '6',
                                             '+', '1', '2', '3', '=', '0', ',', '.'};

// Characters with GRPH held, as measured; a key not listed has none. GRPH goes before CTRL.
struct GraphCharacter {
    uint8_t code, character;
};
constexpr GraphCharacter graphChars[] = {{0x10, 0x9C}};

constexpr uint8_t shiftBit = 0x01, capsBit = 0x02, kanaBit = 0x04, grphBit = 0x08, ctrlBit = 0x10;

uint8_t graphCharacterOf(uint8_t code) {
    for (const GraphCharacter& g : graphChars)
        if (g.code == code) return g.character;
    return 0;
}

uint8_t characterOf(uint8_t code, uint8_t shift) {
    if (shift & grphBit) return graphCharacterOf(code);
    if (code < plainChars.size()) {
        char c = (shift & shiftBit) ? shiftedChars[code] : plainChars[code];
        if ((shift & capsBit) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (shift & ctrlBit) {
            if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 1);
            if (c >= '@' && c <= '_') return static_cast<uint8_t>(c - '@');
        }
        return static_cast<uint8_t>(c);
    }
    if (code == 0x39) return 0x7F; // DEL
    if (code >= 0x40 && code <= 0x50) return static_cast<uint8_t>(keypadChars[code - 0x40]);
    return 0;
}

uint8_t shiftBitOf(uint8_t code) {
    switch (code) {
    case scan::shift:
        return shiftBit;
    case scan::caps:
        return capsBit;
    case scan::kana:
        return kanaBit;
    case scan::grph:
        return grphBit;
    case scan::ctrl:
        return ctrlBit;
    default:
        return 0;
    }
}

// The key buffer is a ring of 16 words that holds up to 15 codes, as measured: a 16th key is lost.
constexpr uint8_t keyBufferCodes = 15;

uint16_t nextKeySlot(uint16_t slot) {
    return static_cast<uint16_t>(slot + 2 >= bda::keyBufferEnd ? bda::keyBuffer.off : slot + 2);
}

void storeKeyCode(uint16_t keyData) {
    Machine& mc = m();
    if (mc.readByte(bda::keyCount) >= keyBufferCodes) return; // full: the key is lost
    const uint16_t tail = mc.readWord(bda::keyTail);
    mc.writeWord(FarPtr{0, tail}, keyData);
    mc.writeWord(bda::keyTail, nextKeySlot(tail));
    mc.writeByte(bda::keyCount, static_cast<uint8_t>(mc.readByte(bda::keyCount) + 1));
}

// ---------------------------------------------------------------- the routines

void iretRoutine(Regs&) {}

void stopRoutine(Regs&) {}

// The thunk native code pushes as the return address of a call into real code. The CPU stops there before
// it runs, so reaching it means real code returned to a call that no longer waits.
void strayReturnRoutine(Regs&) {
    throw MachineFault("real code returned to the machine where no call of it waits");
}

// INT 09h: one byte from the keyboard: the key-state bitmap, the shift state, the key buffer.
void keyboardRoutine(Regs&) {
    Machine& mc = m();
    const uint8_t byte = mc.in(0x41);
    const uint8_t code = byte & 0x7F;
    const bool make = (byte & 0x80) == 0;
    const FarPtr stateByte = platform::offsetBy(bda::keyState, static_cast<uint16_t>(code >> 3));
    const uint8_t bit = static_cast<uint8_t>(1u << (code & 7));
    mc.writeByte(stateByte, static_cast<uint8_t>(make ? (mc.readByte(stateByte) | bit)
                                                      : (mc.readByte(stateByte) & ~bit)));
    uint8_t shift = mc.readByte(bda::shiftState);
    if (const uint8_t s = shiftBitOf(code)) {
        shift = static_cast<uint8_t>(make ? (shift | s) : (shift & ~s));
        mc.writeByte(bda::shiftState, shift);
    } else if (make && code == scan::stop) {
        Regs r;
        mc.interrupt(0x06, r);
    } else if (make) {
        storeKeyCode(static_cast<uint16_t>((code << 8) | characterOf(code, shift)));
    }
    endOfInterrupt();
}

// INT 08h and INT 0Ah as the BIOS leaves them: the timer's or the vsync's interrupt is ended at the
// controller.
void endOfIrqRoutine(Regs&) {
    endOfInterrupt();
}

uint16_t takeKeyCode() {
    Machine& mc = m();
    const uint16_t head = mc.readWord(bda::keyHead);
    const uint16_t data = mc.readWord(FarPtr{0, head});
    mc.writeWord(bda::keyHead, nextKeySlot(head));
    mc.writeByte(bda::keyCount, static_cast<uint8_t>(mc.readByte(bda::keyCount) - 1));
    return data;
}

// Where INT 18h 00h waits for a key in ROM, as real code.
constexpr FarPtr keyWaitLoop{0xF000, 0xFF10};
constexpr uint32_t keyWaitLoopSize = 7;

// INT 18h, the CRT and keyboard BIOS.
void crtBiosRoutine(Regs& r) {
    Machine& mc = m();
    mc.spend(cost::portIo * 4);
    switch (r.ah()) {
    case 0x00: // read a key, waiting for one in the ROM's loop
        if (mc.readByte(bda::keyCount) == 0)
            r.passOnTo = platform::toFarAddress(keyWaitLoop);
        else
            r.ax = takeKeyCode();
        break;
    case 0x01: // sense a key
        if (mc.readByte(bda::keyCount) != 0) {
            r.ax = mc.readWord(FarPtr{0, mc.readWord(bda::keyHead)});
            r.setBh(1);
        } else {
            r.setBh(0);
        }
        break;
    case 0x02:
        r.setAl(mc.readByte(bda::shiftState));
        break;
    case 0x0C:
        mc.gdc.displayOn = true;
        break;
    case 0x0D:
        mc.gdc.displayOn = false;
        break;
    case 0x11:
        mc.gdc.cursorShown = true;
        break;
    case 0x12:
        mc.gdc.cursorShown = false;
        break;
    case 0x13:
        mc.gdc.cursorAddress = r.dx / 2;
        break;
    case 0x16: // fill the text screen: DL the character, DH the attribute
        for (uint16_t cell = 0; cell < 0x1000; ++cell) {
            mc.writeWord(FarPtr{textSegment, static_cast<uint16_t>(cell * 2)}, r.dl());
            mc.writeByte(FarPtr{attrSegment, static_cast<uint16_t>(cell * 2)}, r.dh());
        }
        break;
    default:
        break;
    }
}

// INT 1Ch, the timer BIOS: its services are not needed here; DOS keeps the calendar.
void timerBiosRoutine(Regs&) {
    m().spend(cost::portIo * 2);
}

} // namespace

// The CPU sleeps until the next interrupt (a key's among them), then makes the call again as it was made.
void placeKeyWaitLoop(Machine& machine, FarPtr crtBios) {
    const uint8_t code[keyWaitLoopSize] = {
        0xFB, // STI
        0xF4, // HLT
        0xEA, // JMP FAR crtBios
        static_cast<uint8_t>(crtBios.off),
        static_cast<uint8_t>(crtBios.off >> 8),
        static_cast<uint8_t>(crtBios.seg),
        static_cast<uint8_t>(crtBios.seg >> 8),
    };
    machine.writeCode(keyWaitLoop, code, sizeof code);
}

bool biosWaitsForKey(Machine& machine) {
    return machine.waitsForKeyIn(keyWaitLoop, keyWaitLoopSize);
}

void registerBiosNatives() {
    registerNative(nativeIds::biosBase + 0, iretRoutine, "BIOS IRET");
    registerNative(nativeIds::biosBase + 1, stopRoutine, "BIOS STOP INT 06h");
    registerNative(nativeIds::biosBase + 2, keyboardRoutine, "BIOS keyboard INT 09h");
    registerNative(nativeIds::biosBase + 3, endOfIrqRoutine, "BIOS vsync INT 0Ah");
    registerNative(nativeIds::biosBase + 4, crtBiosRoutine, "BIOS CRT INT 18h");
    registerNative(nativeIds::biosBase + 5, timerBiosRoutine, "BIOS timer INT 1Ch");
    registerNative(nativeIds::biosBase + 6, endOfIrqRoutine, "BIOS timer INT 08h");
    registerNative(nativeIds::biosBase + 0x7F, strayReturnRoutine, "the machine's return from real code");
}

} // namespace sim
