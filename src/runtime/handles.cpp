#include "runtime/handles.h"

#include <cstring>

#include "runtime/dos.h"
#include "runtime/image.h"

namespace {

using platform::Regs;

int16_t dosResult(Regs& r) {
    platform::intr(0x21, r);
    return r.carry() ? -1 : 0;
}

// INT 21h 3Fh or 40h: BX the handle, CX the count, DS:DX the bytes; moved is the count DOS reports.
int16_t transferBytes(uint8_t function, uint16_t handle, platform::FarPtr bytes, uint16_t count,
                      uint16_t& moved) {
    Regs r;
    r.setAh(function);
    r.bx = handle;
    r.cx = count;
    r.ds = bytes.seg;
    r.dx = bytes.off;
    moved = 0;
    if (dosResult(r) != 0) return -1;
    moved = r.ax;
    return 0;
}

} // namespace

int16_t openFile(const char* path, FileAccess access) {
    const size_t size = std::strlen(path) + 1;
    if (size > image::transferSize) return -1;
    platform::farWrite(transferBuffer(), path, static_cast<uint16_t>(size));
    Regs r;
    r.ax = static_cast<uint16_t>(0x3D00 | access);
    r.ds = transferBuffer().seg;
    r.dx = transferBuffer().off;
    if (dosResult(r) != 0) return -1;
    return static_cast<int16_t>(r.ax);
}

int16_t closeFile(uint16_t handle) {
    Regs r;
    r.ax = 0x3E00;
    r.bx = handle;
    return dosResult(r);
}

int16_t readFileFar(uint16_t handle, platform::FarPtr into, uint16_t count, uint16_t& read) {
    return transferBytes(0x3F, handle, into, count, read);
}

int16_t writeFileFar(uint16_t handle, platform::FarPtr from, uint16_t count) {
    uint16_t written = 0;
    if (transferBytes(0x40, handle, from, count, written) != 0) return -1;
    return written == count ? 0 : -1;
}

int16_t rewindFile(uint16_t handle) {
    Regs r;
    r.ax = 0x4200;
    r.bx = handle;
    r.cx = 0;
    r.dx = 0;
    return dosResult(r);
}

int16_t getFileStamp(uint16_t handle, FileStamp& stamp) {
    Regs r;
    r.ax = 0x5700;
    r.bx = handle;
    if (dosResult(r) != 0) return -1;
    stamp = FileStamp{r.dx, r.cx};
    return 0;
}

int16_t setFileStamp(uint16_t handle, FileStamp stamp) {
    Regs r;
    r.ax = 0x5701;
    r.bx = handle;
    r.cx = stamp.time;
    r.dx = stamp.date;
    return dosResult(r);
}
