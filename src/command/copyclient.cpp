// The resident copy's multiplex calls, its level, pointers and hotkey state, its version and whether it can
// be released, a free ID, Windows, the search for a copy, the release, the changes and the hotkey switch: the
// host build's C++ (the real program has them in command/tsrmain.S and command/main.S).
#include <cstddef>
#include <cstring>

#include "command/copyhooks.h"
#include "command/main.h"
#include "command/main_texts.h"
#include "command/runstate.h"
#include "command/tsrmain.h"
#include "config/default.h"
#include "config/form.h"
#include "resident/residentblock.h"
#include "runtime/memory.h"
#include "runtime/process.h"

using platform::FarPtr;
using platform::Regs;

// The ID goes into AH and the function into AL, so ID C0h with function 05h calls INT 2Fh with AX
// = C005h. The answer is the whole register set as the handler left it.
Regs multiplexCall(uint8_t id, uint8_t function, uint16_t cx) {
    Regs r;
    r.ax = static_cast<uint16_t>(id << 8 | function);
    r.cx = cx;
    platform::intr(0x2F, r);
    return r;
}

// Needs copyId set first, by probeForCopy for a copy found or by chooseMultiplexId for a new one.
Regs multiplex(uint8_t function, uint16_t cx) {
    return multiplexCall(copyId, function, cx);
}

// Function 05h both gives the level back in CL and takes one in CX, so the level read is handed in
// again by a second call. A value above 2 counts as 0, and the level also replaces the one in
// settings.
uint8_t readCopyLevel() {
    uint8_t level = multiplex(0x05).cl();
    if (level > 2) level = 0;
    settings.messageLevel = level;
    multiplex(0x05, level);
    return level;
}

// The copy returns ES:DI at its SettingsArea; the other pointers are this build's field offsets
// added to it. They fit only a copy of the same layout, so handleResidentCopy compares versions
// before writeChanges writes through them.
void readCopyPointers() {
    Regs r = multiplex(0x11);
    copyPlacement = FarPtr{r.es, r.di};
    copyFrame = FarPtr{r.es, static_cast<uint16_t>(r.di + offsetof(SettingsArea, frameChars))};
    copyAttributes = FarPtr{r.es, static_cast<uint16_t>(r.di + offsetof(SettingsArea, frameAttr))};
    copyForm = FarPtr{r.es, static_cast<uint16_t>(r.di + offsetof(SettingsArea, form))};
    copyHotkey = FarPtr{r.es, static_cast<uint16_t>(r.di + offsetof(SettingsArea, hotkey))};
}

uint8_t copyHotkeyEnabled() {
    return multiplex(0x02).al();
}

uint8_t findFreeId() {
    // The counter has 16 bits because an 8-bit one would wrap from FFh to 0 and the loop would not
    // end.
    for (uint16_t id = 0xC0; id <= 0xFF; ++id) {
        if (multiplexCall(static_cast<uint8_t>(id), 0x00).al() == 0) {
            // The ID is stored in the program's own image before placeResident runs.
            platform::pokeb(blockField(residentSegment, offsetof(ResidentBlock, multiplexId)),
                            static_cast<uint8_t>(id));
            return static_cast<uint8_t>(id);
        }
    }
    return 0;
}

// AX = 1600h asks for enhanced mode, where AL = 00h or 80h means it is not running; AX = 4680h
// then asks for real or standard mode, where AX = 0 means running. FFFFh stands for yes, 0 for no.
uint16_t windowsRunning() {
    Regs r;
    r.ax = 0x1600;
    platform::intr(0x2F, r);
    if (r.al() != 0x00 && r.al() != 0x80) return 0xFFFF;
    r = Regs{};
    r.ax = 0x4680;
    platform::intr(0x2F, r);
    return r.ax == 0 ? 0xFFFF : 0;
}

uint8_t findCopy(const char* signature) {
    for (uint16_t id = 0xC0; id <= 0xFF; ++id) {
        Regs r = multiplexCall(static_cast<uint8_t>(id), 0x00);
        // AL = 0 means that no program answers at this ID, so ES:DI points at nothing to compare.
        if (r.al() == 0) continue;
        for (uint16_t i = 0;; ++i) {
            if (platform::peekb(FarPtr{r.es, static_cast<uint16_t>(r.di + i)}) !=
                static_cast<uint8_t>(signature[i]))
                break;
            // The terminating NUL must match as well, so a longer text with the same beginning is
            // no match. The comparison never reads past the length of signature.
            if (signature[i] == 0) return static_cast<uint8_t>(id);
        }
    }
    return 0;
}

uint16_t versionDiffers() {
    char own[128], theirs[128];
    platform::farRead(own, blockField(residentSegment, offsetof(ResidentBlock, versionText)),
                      sizeof ResidentBlock::versionText);
    Regs r = multiplex(0x10);
    uint16_t n = 0;
    // A text longer than the buffer cannot be this program's five characters.
    for (; n < sizeof theirs; ++n) {
        theirs[n] = static_cast<char>(platform::peekb(FarPtr{r.es, static_cast<uint16_t>(r.di + n)}));
        if (theirs[n] == 0) break;
    }
    // Without a NUL in 128 bytes theirs is no C string, and strcmp would run past its end.
    if (n == sizeof theirs) return 0xFFFF;
    return std::strcmp(own, theirs) == 0 ? 0 : 0xFFFF;
}

// Each vector the copy hooked must still have the copy's segment. INT 08h, for example, has its
// slot at 0000:0020 and its segment word at 0000:0022. If another program has hooked a vector
// since, restoring the saved one would cut that program out.
uint16_t canRelease() {
    Regs r = multiplex(0x01);
    uint16_t copySegment = r.es;
    bool foreign = false;
    auto check = [&](const HookEntry& e) {
        if (platform::peekw(platform::offsetBy(vectorSlot(e.number), 2)) != copySegment) foreign = true;
    };
    FarPtr separator = forEachEntry(FarPtr{r.es, r.di}, check);
    // Two bytes lie between the groups: the FFh mark of the first and the saved interrupt mask.
    forEachEntry(platform::offsetBy(separator, 2), check);
    return foreign ? 0xFFFF : 0;
}

// Call only after canRelease has returned 0, as nothing here checks who owns the vectors. The
// hotkey goes off first, then the vectors go back, and the memory is freed last, once no vector
// leads into it. On FFFFh the vectors are already restored.
uint16_t releaseCopy() {
    multiplex(0x03);
    Regs r = multiplex(0x01);
    platform::disableInterrupts();
    platform::outPort(0x02, static_cast<uint8_t>(platform::inPort(0x02) | 0x04));
    FarPtr separator = forEachEntry(FarPtr{r.es, r.di}, [](const HookEntry& e) {
        platform::farWrite(vectorSlot(e.number), &e.saved, sizeof e.saved);
    });
    platform::outPort(0x02, platform::peekb(platform::offsetBy(separator, 1)));
    platform::enableInterrupts();
    forEachEntry(platform::offsetBy(separator, 2),
                 [](const HookEntry& e) { setVector(e.number, platform::toFarPtr(e.saved)); });
    // The PSP takes 256 bytes, 10h paragraphs, below the copy: a copy at 2010h has its PSP at
    // 2000h.
    const uint16_t copyPsp = static_cast<uint16_t>(r.es - 0x10);
    freeKeptEnvironment(copyPsp);
    Regs f;
    f.ax = 0x4900;
    f.es = copyPsp;
    platform::intr(0x21, f);
    return f.carry() ? 0xFFFF : 0;
}

void writeChanges() {
    auto write = [](uint8_t given, FarPtr to, const void* from, uint16_t n) {
        if (given == 0) return;
        platform::farWrite(to, from, n);
        outcomeFlags |= settingsChanged;
    };
    // Bytes 2 to 7 of the hotkey state go over here and byte 0 with the mode. Byte 1, the enabled
    // flag that toggleHotkey reads, stays as the copy has it.
    write(options.hotkeyGiven, platform::offsetBy(copyHotkey, 2), &settings.hotkey.scanCode, 6);
    write(options.modeGiven, copyHotkey, &settings.hotkey.continuous, 1);
    // The form's whole record is copied, not its number.
    write(options.formGiven, copyForm, &displayForm(settings.form), sizeof(DisplayForm));
    write(options.followGiven, copyPlacement, &settings.followCursor, 1);
    write(options.lineGiven, platform::offsetBy(copyPlacement, 1), &settings.line, 2);
    write(options.columnGiven, platform::offsetBy(copyPlacement, 3), &settings.column, 2);
    write(options.textAttrGiven, platform::offsetBy(copyAttributes, 1), &settings.textAttr, 1);
    write(options.frameAttrGiven, copyAttributes, &settings.frameAttr, 1);
    write(options.frameTypeGiven, copyFrame, frameSet(settings.frameType), frameCellCount * 2);
}

const char* toggleHotkey() {
    // The state is read before the switch, so the text returned names the new state, the opposite
    // of wasOn.
    bool wasOn = platform::peekb(platform::offsetBy(copyHotkey, 1)) != 0;
    multiplex(wasOn ? 0x03 : 0x04);
    outcomeFlags |= hotkeyToggled;
    return wasOn ? mainTexts::hotkeySwitchedOff : mainTexts::hotkeySwitchedOn;
}
