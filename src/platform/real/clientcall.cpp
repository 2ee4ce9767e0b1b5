// The resident copy's client routines in the real program (command/tsrmain.S; findCopy and printBanner in
// command/main.S): the compiled callers' arguments handed to the assembly as words through callTransient,
// and the multiplex answer taken back into the Regs the callers read.
#include <cstdint>

#include "command/main.h"
#include "command/tsrmain.h"
#include "platform/real/transientcall.h"

extern "C" const char multiplexRoutine[] asm("multiplex");
extern "C" const char copyHotkeyEnabledRoutine[] asm("copyHotkeyEnabled");
extern "C" const char windowsRunningRoutine[] asm("windowsRunning");
extern "C" const char findCopyRoutine[] asm("findCopy");
extern "C" const char printBannerRoutine[] asm("printBanner");

namespace {

// The registers a multiplex answer gives, in the order the routines write them.
struct Answer {
    uint16_t ax, cx, di, es;
};

} // namespace

platform::Regs multiplex(uint8_t function, uint16_t cx) {
    Answer a;
    callRoutine(multiplexRoutine, {function, cx, nearOffset(&a)});
    platform::Regs r;
    r.ax = a.ax;
    r.cx = a.cx;
    r.di = a.di;
    r.es = a.es;
    return r;
}

uint8_t copyHotkeyEnabled() {
    return static_cast<uint8_t>(callRoutine(copyHotkeyEnabledRoutine));
}

uint16_t windowsRunning() {
    return callRoutine(windowsRunningRoutine);
}

uint8_t findCopy(const char* signature) {
    return static_cast<uint8_t>(callRoutine(findCopyRoutine, {nearOffset(signature)}));
}

void printBanner(uint16_t handle) {
    callRoutine(printBannerRoutine, {handle});
}
