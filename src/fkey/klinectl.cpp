#include "fkey/klinectl.h"

#include <cstddef>

#include "fkey/klinectl_texts.h"
#include "resident/residentblock.h"
#include "runtime/handles.h"
#include "runtime/process.h"

namespace {

using platform::FarPtr;
using platform::Regs;

constexpr uint16_t characterDevice = 0x0080; // device information, DL bit 7
constexpr uint8_t deviceReady = 0xFF;
constexpr uint16_t entryPointBytes = 4;

Regs ioctl(uint8_t function, uint16_t handle) {
    Regs r;
    r.ax = static_cast<uint16_t>(0x4400 | function);
    r.bx = handle;
    platform::intr(0x21, r);
    return r;
}

// A device, not a file of that name, and one that says it is ready.
bool isReadyDevice(uint16_t handle) {
    const Regs info = ioctl(0x00, handle);
    if (info.carry() || (info.dx & characterDevice) == 0) return false;
    const Regs status = ioctl(0x07, handle);
    return !status.carry() && status.al() == deviceReady;
}

// The driver writes its entry point, offset then segment, straight into the copy's fkeyHook.
void receiveEntryPoint(uint16_t handle) {
    Regs r;
    r.ax = 0x4402;
    r.bx = handle;
    r.cx = entryPointBytes;
    r.ds = residentSegment;
    r.dx = blockFieldOffset(offsetof(ResidentBlock, fkeyHook));
    platform::intr(0x21, r);
}

} // namespace

int16_t attachFkeyDriver() {
    platform::pokew(blockField(residentSegment, offsetof(ResidentBlock, fkeyHook.seg)), residentSegment);
    const int16_t opened = openFile(klinectlTexts::deviceName, forReading);
    if (opened < 0) return -1;
    const uint16_t handle = static_cast<uint16_t>(opened);
    const bool asked = isReadyDevice(handle);
    if (asked) receiveEntryPoint(handle);
    const int16_t closed = closeFile(handle);
    return asked && closed == 0 ? 0 : -1;
}
