// The interrupt hooks and the pop-up trigger: the keyboard handler turns the hotkey into popupRequest, the
// vertical-sync and idle handlers open the window at the first safe moment, the BIOS handlers keep the busy
// bytes the safe test reads.
#include "resident/handler.h"

using platform::FarPtr;
using platform::Regs;

namespace {

// The BIOS key buffer's pointers and count, the shift-key state.
constexpr FarPtr keyBufHead{0x0000, 0x0524};
constexpr FarPtr keyBufTail{0x0000, 0x0526};
constexpr FarPtr keyBufCount{0x0000, 0x0528};
constexpr FarPtr shiftState{0x0000, 0x053A};

// The master 8259A and the CRT's vertical-sync latch.
constexpr uint16_t picCommand = 0x00;
constexpr uint16_t picMask = 0x02;
constexpr uint8_t picReadInService = 0x0B;
constexpr uint8_t irq2Bit = 0x04;
constexpr uint16_t vsyncArmPort = 0x64;

// CRT BIOS functions the handler watches.
constexpr uint8_t crtDisplayOn = 0x0C;
constexpr uint8_t crtDisplayOff = 0x0D;
constexpr uint8_t crtCursorOn = 0x11;
constexpr uint8_t crtCursorOff = 0x12;

constexpr uint8_t dosInterrupt = 0x21;
constexpr uint8_t dosSetVector = 0x25;
constexpr uint8_t dosGetVector = 0x35;

void saveKeyBuffer(ResidentBlock& b) {
    b.keyBufHeadSave = platform::peekw(keyBufHead);
    b.keyBufTailSave = platform::peekw(keyBufTail);
    b.keyBufCountSave = platform::peekb(keyBufCount);
}

// Drops whatever the BIOS stored in the key buffer during this interrupt.
void restoreKeyBuffer(const ResidentBlock& b) {
    platform::pokew(keyBufHead, b.keyBufHeadSave);
    platform::pokew(keyBufTail, b.keyBufTailSave);
    platform::pokeb(keyBufCount, b.keyBufCountSave);
}

// The hotkey's key is down and exactly the shift keys it names (of those compared) are down.
bool hotkeyHeld(const HotkeyRecord& k) {
    return (platform::peekb(FarPtr{0x0000, k.keyStateAddress}) & k.keyMask) != 0 &&
           (platform::peekb(shiftState) & k.shiftMask) == k.shiftValue;
}

uint8_t readInServiceRegister() {
    const bool wereEnabled = platform::disableInterrupts();
    platform::outPort(picCommand, picReadInService);
    const uint8_t inService = platform::inPort(picCommand);
    platform::restoreInterrupts(wereEnabled);
    return inService;
}

} // namespace

void keyboardHandler(Regs& r) {
    ResidentBlock& b = ownResidentBlock();
    saveKeyBuffer(b);
    platform::chainInterrupt(platform::toFarPtr(b.hooks.group1[hookKeyboard].saved), r);
    const HotkeyRecord& k = b.settings.hotkey;
    if ((k.enabled & b.displayOn) == 0) {
        b.popupRequest = flagOff;
        return;
    }
    if (hotkeyHeld(k)) {
        restoreKeyBuffer(b);
        b.popupRequest = flagOn;
        return;
    }
    if ((b.popupRequest & k.continuous) == 0) {
        b.popupRequest = flagOff;
        return;
    }
    // Continuous mode with the window asked for: key releases and shift keys store no code and leave it;
    // the first key that does store one ends it, and is not delivered.
    if (platform::peekb(keyBufCount) == b.keyBufCountSave) return;
    restoreKeyBuffer(b);
    b.popupRequest = flagOff;
}

void vsyncHandler(Regs& r) {
    ResidentBlock& b = ownResidentBlock();
    platform::chainInterrupt(platform::toFarPtr(b.hooks.group1[hookVsync].saved), r);
    // Left unarmed, the vertical-sync interrupts stop until the hotkey is enabled or Windows ends.
    if (b.windowsActive != 0 || b.settings.hotkey.enabled == 0) return;
    if (b.popupRequest != 0 && safeToPopUp(b)) runPopup(b, r.cs);
    vsyncRearm(b);
}

void crtBiosHandler(Regs& r) {
    ResidentBlock& b = ownResidentBlock();
    HookEntry& crt = b.hooks.group2[hookCrtBios];
    crt.busy = flagOn;
    const uint8_t function = r.ah();
    if (function == crtDisplayOn) b.displayOn = flagOn;
    if (function == crtDisplayOff) b.displayOn = flagOff;
    // The pop-up's own cursor calls must not overwrite the state it restores at the close.
    if (b.popupBusy == 0) {
        if (function == crtCursorOn) b.cursorShown = flagOn;
        if (function == crtCursorOff) b.cursorShown = flagOff;
    }
    platform::chainInterrupt(platform::toFarPtr(crt.saved), r);
    crt.busy = flagOff;
    vsyncRearm(b);
}

void timerBiosHandler(Regs& r) {
    HookEntry& timer = ownResidentBlock().hooks.group2[hookTimerBios];
    timer.busy = flagOn;
    platform::chainInterrupt(platform::toFarPtr(timer.saved), r);
    timer.busy = flagOff;
}

void idleHandler(Regs& r) {
    ResidentBlock& b = ownResidentBlock();
    HookEntry& idle = b.hooks.group2[hookIdle];
    platform::chainInterrupt(platform::toFarPtr(idle.saved), r);
    if (b.settings.hotkey.enabled == 0 || b.popupRequest == 0) return;
    // At an idle point DOS waits for input and may be entered again: InDOS does not count.
    idle.busy = flagOn;
    if (safeToPopUp(b)) {
        runPopup(b, r.cs);
        vsyncRearm(b);
    }
    idle.busy = flagOff;
}

// The STOP key does nothing while a window is open.
void stopKeyHandler(Regs&) {}

// The default function-key line hook: returning at once leaves the value argument in AX as the result.
void fkeyReturnHook(Regs&) {}

// The default holiday hook: no holiday table, isHoliday stays 00h.
void holidayReturnHook(Regs&) {}

bool safeToPopUp(ResidentBlock& b) {
    if (b.testGuard != 0) return false;
    b.testGuard = flagOn;
    const HookEntry* busy = b.hooks.group2;
    const bool dosFree = platform::peekb(platform::toFarPtr(b.critErrPtr)) == 0 &&
                         (platform::peekb(platform::toFarPtr(b.inDosPtr)) == 0 || busy[hookIdle].busy != 0);
    const bool safe = b.popupBusy == 0 && dosFree && readInServiceRegister() == 0 &&
                      busy[hookCrtBios].busy == 0 && busy[hookTimerBios].busy == 0;
    b.testGuard = flagOff;
    return safe;
}

void vsyncRearm(const ResidentBlock& b) {
    if (b.settings.hotkey.enabled == 0 || b.windowsActive != 0) return;
    const bool wereEnabled = platform::disableInterrupts();
    const uint8_t mask = platform::inPort(picMask);
    if ((mask & irq2Bit) != 0) platform::outPort(picMask, static_cast<uint8_t>(mask & ~irq2Bit));
    platform::restoreInterrupts(wereEnabled);
    platform::outPort(vsyncArmPort, 0);
}

void hookThroughDos(HookEntry& entry, uint16_t segment) {
    Regs get{};
    get.setAh(dosGetVector);
    get.setAl(entry.number);
    platform::intr(dosInterrupt, get);
    entry.saved = platform::FarAddress{get.bx, get.es};
    Regs set{};
    set.setAh(dosSetVector);
    set.setAl(entry.number);
    set.ds = segment;
    set.dx = entry.handler;
    platform::intr(dosInterrupt, set);
}

void restoreThroughDos(const HookEntry& entry) {
    Regs set{};
    set.setAh(dosSetVector);
    set.setAl(entry.number);
    set.ds = entry.saved.seg;
    set.dx = entry.saved.off;
    platform::intr(dosInterrupt, set);
}
