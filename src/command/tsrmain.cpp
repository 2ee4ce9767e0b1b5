#include "command/tsrmain.h"

#include <cstddef>
#include <cstring>

#include "command/copyhooks.h"
#include "command/main.h"
#include "command/runstate.h"
#include "command/tsrmain_texts.h"
#include "config/default.h"
#include "resident/residentblock.h"
#include "runtime/dos.h"
#include "runtime/handles.h"
#include "runtime/process.h"

namespace {

using platform::FarPtr;
using platform::Regs;

FarPtr ownField(size_t fieldOffset) {
    return blockField(residentSegment, fieldOffset);
}

// Where a field of a local image of the copy's HookTable lies in the copy.
FarPtr inCopyHooks(const HookTable& local, const void* field) {
    const auto offset = static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&local);
    return ownField(offsetof(ResidentBlock, hooks) + static_cast<size_t>(offset));
}

} // namespace

// The copy lies at residentSegment, which after placement is no longer the program's own: its fields are
// written far, each saved vector before the vector points at the copy.
void installCopy() {
    platform::pokeb(ownField(offsetof(ResidentBlock, convServiceId)),
                    findCopy(tsrmainTexts::conversionSignature));
    platform::pokeb(ownField(offsetof(ResidentBlock, windowsActive)), static_cast<uint8_t>(windowsRunning()));
    Regs r;
    r.ax = 0x3400;
    platform::intr(0x21, r);
    const platform::FarAddress inDos{r.bx, r.es};
    const platform::FarAddress critErr{static_cast<uint16_t>(r.bx - 1), r.es};
    platform::farWrite(ownField(offsetof(ResidentBlock, inDosPtr)), &inDos, sizeof inDos);
    platform::farWrite(ownField(offsetof(ResidentBlock, critErrPtr)), &critErr, sizeof critErr);

    HookTable hooks;
    platform::farRead(&hooks, ownField(offsetof(ResidentBlock, hooks)), sizeof hooks);
    for (HookEntry& e : hooks.group2) {
        Regs g;
        g.ax = static_cast<uint16_t>(0x3500 | e.number);
        platform::intr(0x21, g);
        e.saved = platform::FarAddress{g.bx, g.es};
        platform::farWrite(inCopyHooks(hooks, &e.saved), &e.saved, sizeof e.saved);
        setVector(e.number, FarPtr{residentSegment, e.handler});
    }
    platform::disableInterrupts();
    hooks.savedMask = platform::inPort(0x02);
    platform::pokeb(inCopyHooks(hooks, &hooks.savedMask), hooks.savedMask);
    platform::outPort(0x02, static_cast<uint8_t>(hooks.savedMask | 0x04));
    for (HookEntry& e : hooks.group1) {
        platform::farRead(&e.saved, vectorSlot(e.number), sizeof e.saved);
        platform::farWrite(inCopyHooks(hooks, &e.saved), &e.saved, sizeof e.saved);
        platform::FarAddress handler{e.handler, residentSegment};
        platform::farWrite(vectorSlot(e.number), &handler, sizeof handler);
    }
    platform::outPort(0x02, static_cast<uint8_t>(hooks.savedMask & ~0x04));
    platform::enableInterrupts();
    platform::outPort(0x64, 0);
    // The console switches the cursor through INT 18h, which the copy now watches: switching it on, and off
    // again when it was off, leaves cursorShown as the cursor really is.
    uint8_t cursorWasShown = platform::peekb(FarPtr{0x0060, 0x011B});
    writeConsoleString(tsrmainTexts::cursorOn);
    if (cursorWasShown == 0) writeConsoleString(tsrmainTexts::cursorOff);
}

void setCopyLabel() {
    char label[128];
    std::strcpy(label, programName);
    std::strcat(label, tsrmainTexts::labelArrow);
    std::strcat(label, copyHotkeyEnabled() != 0 ? tsrmainTexts::labelWorking : tsrmainTexts::labelSleeping);
    uint16_t length = static_cast<uint16_t>(std::strlen(label));
    uint16_t psp = notResident == 0 ? copyPsp : pspSegment;
    platform::farWrite(FarPtr{psp, 0x81}, label, length);
    platform::pokeb(FarPtr{psp, static_cast<uint16_t>(0x81 + length)}, 0x0D);
    platform::pokeb(FarPtr{psp, 0x80}, static_cast<uint8_t>(length));
}

void goResident() {
    Regs r;
    if (environmentAbsorbed == 0) {
        r.ax = 0x4900;
        r.es = platform::peekw(FarPtr{pspSegment, 0x2C});
        platform::intr(0x21, r);
    }
    if (placedInUmb == 0) {
        for (uint16_t handle = 0; handle < 3; ++handle) closeFile(handle);
        r = Regs{};
        r.ax = 0x3100;
        r.dx = keepSize;
        platform::intrNoReturn(0x21, r);
    }
    platform::pokew(FarPtr{static_cast<uint16_t>(pspSegment - 1), 1}, pspSegment);
    r = Regs{};
    r.ax = 0x4C00;
    platform::intrNoReturn(0x21, r);
}
