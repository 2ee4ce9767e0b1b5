// The resident copy's client routines in the real program (command/tsrmain.S, findCopy in command/main.S):
// the compiled callers' arguments handed to the assembly as words through callTransient, and the multiplex
// answer taken back into the Regs the callers read.
#include <cstdint>

#include "command/main.h"
#include "command/tsrmain.h"
#include "platform/real/transientcall.h"

extern "C" const char multiplexCallRoutine[] asm("multiplexCall");
extern "C" const char multiplexRoutine[] asm("multiplex");
extern "C" const char readCopyLevelRoutine[] asm("readCopyLevel");
extern "C" const char readCopyPointersRoutine[] asm("readCopyPointers");
extern "C" const char copyHotkeyEnabledRoutine[] asm("copyHotkeyEnabled");
extern "C" const char findFreeIdRoutine[] asm("findFreeId");
extern "C" const char windowsRunningRoutine[] asm("windowsRunning");
extern "C" const char findCopyRoutine[] asm("findCopy");
extern "C" const char versionDiffersRoutine[] asm("versionDiffers");
extern "C" const char canReleaseRoutine[] asm("canRelease");
extern "C" const char releaseCopyRoutine[] asm("releaseCopy");
extern "C" const char writeChangesRoutine[] asm("writeChanges");
extern "C" const char toggleHotkeyRoutine[] asm("toggleHotkey");

namespace {

// The registers a multiplex answer gives, in the order the routines write them.
struct Answer {
    uint16_t ax, cx, di, es;
};

platform::Regs regsOf(const Answer& a) {
    platform::Regs r;
    r.ax = a.ax;
    r.cx = a.cx;
    r.di = a.di;
    r.es = a.es;
    return r;
}

} // namespace

platform::Regs multiplexCall(uint8_t id, uint8_t function, uint16_t cx) {
    Answer a;
    callRoutine(multiplexCallRoutine, {id, function, cx, nearOffset(&a)});
    return regsOf(a);
}

platform::Regs multiplex(uint8_t function, uint16_t cx) {
    Answer a;
    callRoutine(multiplexRoutine, {function, cx, nearOffset(&a)});
    return regsOf(a);
}

uint8_t readCopyLevel() {
    return static_cast<uint8_t>(callRoutine(readCopyLevelRoutine));
}

void readCopyPointers() {
    callRoutine(readCopyPointersRoutine);
}

uint8_t copyHotkeyEnabled() {
    return static_cast<uint8_t>(callRoutine(copyHotkeyEnabledRoutine));
}

uint8_t findFreeId() {
    return static_cast<uint8_t>(callRoutine(findFreeIdRoutine));
}

uint16_t windowsRunning() {
    return callRoutine(windowsRunningRoutine);
}

uint8_t findCopy(const char* signature) {
    return static_cast<uint8_t>(callRoutine(findCopyRoutine, {nearOffset(signature)}));
}

uint16_t versionDiffers() {
    return callRoutine(versionDiffersRoutine);
}

uint16_t canRelease() {
    return callRoutine(canReleaseRoutine);
}

uint16_t releaseCopy() {
    return callRoutine(releaseCopyRoutine);
}

void writeChanges() {
    callRoutine(writeChangesRoutine);
}

const char* toggleHotkey() {
    return nearPointer<const char>(callRoutine(toggleHotkeyRoutine));
}
