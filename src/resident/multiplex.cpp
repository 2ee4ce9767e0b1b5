// The multiplex interface: later runs of the program find the copy under its multiplex ID, read and change
// it through the pointers it hands out; the Windows start and end broadcasts are watched on the way.
#include <cstddef>

#include "resident/handler.h"

using platform::Regs;

namespace {

constexpr uint16_t windowsStarting = 0x1605;
constexpr uint16_t windowsEnded = 0x1606;

enum MultiplexFunction : uint8_t {
    installationCheck = 0x00,
    residentInfo = 0x01,
    hotkeyState = 0x02,
    disableHotkey = 0x03,
    enableHotkey = 0x04,
    exchangeMessageLevel = 0x05,
    versionInfo = 0x10,
    settingsInfo = 0x11,
};

void pointAt(Regs& r, size_t fieldOffset) {
    r.es = r.cs;
    r.di = blockFieldOffset(fieldOffset);
}

// Answers a call under the copy's own ID; false when the function is not one of the copy's.
bool answerOwnCall(ResidentBlock& b, Regs& r) {
    switch (r.al()) {
    case installationCheck:
        r.setAl(0xFF);
        pointAt(r, offsetof(ResidentBlock, signature));
        return true;
    case residentInfo:
        r.ax = b.residentPsp;
        pointAt(r, offsetof(ResidentBlock, hooks));
        return true;
    case hotkeyState:
        r.setAl(b.settings.hotkey.enabled);
        return true;
    case disableHotkey:
        // An open window closes once its request is gone. There is nothing to wait for: a pop-up runs
        // inside an interrupt and ends before the code it interrupted goes on, so a caller that finds
        // popupBusy set is itself running inside that pop-up, and waiting for it would never end.
        b.settings.hotkey.enabled = flagOff;
        b.popupRequest = flagOff;
        return true;
    case enableHotkey:
        b.settings.hotkey.enabled = flagOn;
        vsyncRearm(b);
        return true;
    case exchangeMessageLevel: {
        const uint8_t former = b.messageLevel;
        b.messageLevel = r.cl();
        r.setCl(former);
        return true;
    }
    case versionInfo:
        pointAt(r, offsetof(ResidentBlock, versionText));
        return true;
    case settingsInfo:
        pointAt(r, offsetof(ResidentBlock, settings));
        return true;
    default:
        return false;
    }
}

} // namespace

void multiplexHandler(Regs& r) {
    ResidentBlock& b = ownResidentBlock();
    const platform::FarPtr previous = platform::toFarPtr(b.hooks.group2[hookMultiplex].saved);
    if (r.ax == windowsStarting) {
        b.windowsActive = flagOn;
        b.cursorShown = flagOn;
    } else if (r.ax == windowsEnded) {
        b.windowsActive = flagOff;
        vsyncRearm(b);
    } else if (r.ah() == b.multiplexId && answerOwnCall(b, r)) {
        return;
    }
    platform::passOn(previous, r);
}
