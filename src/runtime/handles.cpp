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
    Regs r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = count;
    r.ds = into.seg;
    r.dx = into.off;
    read = 0;
    if (dosResult(r) != 0) return -1;
    read = r.ax;
    return 0;
}

int16_t writeFileFar(uint16_t handle, platform::FarPtr from, uint16_t count) {
    Regs r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = count;
    r.ds = from.seg;
    r.dx = from.off;
    if (dosResult(r) != 0) return -1;
    return r.ax == count ? 0 : -1;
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
