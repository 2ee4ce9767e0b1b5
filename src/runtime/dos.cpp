#include "runtime/dos.h"

#include <cstring>

#include "runtime/image.h"
#include "runtime/process.h"

platform::FarPtr transferBuffer() {
    return platform::FarPtr{dataSegment, layout::transferOffset()};
}

uint16_t writeHandleFar(uint16_t handle, platform::FarPtr bytes, uint16_t count) {
    if (count == 0) return 0;
    platform::Regs r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = count;
    r.ds = bytes.seg;
    r.dx = bytes.off;
    platform::intr(0x21, r);
    return count;
}

uint16_t writeHandle(uint16_t handle, const void* bytes, uint16_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    uint16_t written = 0;
    while (written < count) {
        uint16_t piece = count - written < image::transferSize ? count - written : image::transferSize;
        platform::farWrite(transferBuffer(), from + written, piece);
        written = static_cast<uint16_t>(written + writeHandleFar(handle, transferBuffer(), piece));
    }
    return written;
}

void writeConsoleString(const char* text) {
    platform::farWrite(transferBuffer(), text, static_cast<uint16_t>(std::strlen(text) + 1));
    platform::Regs r;
    r.ax = 0x0900;
    r.ds = transferBuffer().seg;
    r.dx = transferBuffer().off;
    platform::intr(0x21, r);
}

void exitProcess(uint8_t code) {
    platform::Regs r;
    r.ax = static_cast<uint16_t>(0x4C00 | code);
    platform::intrNoReturn(0x21, r);
}
