// readLine: one line of a text file at a time, read ahead in chunks. The host build's; the real program has
// it in assembly (runtime/files.S, called through platform/real/filescall.cpp), and the two read alike.
#include "platform/platform.h"
#include "runtime/dos.h"
#include "runtime/files.h"
#include "runtime/handles.h"

namespace {

using platform::Regs;

constexpr uint16_t chunkSize = 128;

// What one readLine call has read ahead of the bytes it took.
struct Chunk {
    uint8_t bytes[chunkSize];
    uint16_t count;
    uint16_t next;
};

// The next byte of the file, or -1 at its end. A read error counts as the end of the file.
int16_t nextByte(Chunk& chunk, uint16_t handle) {
    if (chunk.next == chunk.count) {
        uint16_t read = 0;
        chunk.count =
            readFileFar(handle, transferBuffer(), chunkSize, read) < 0 || read > chunkSize ? 0 : read;
        chunk.next = 0;
        if (chunk.count == 0) return -1;
        platform::farRead(chunk.bytes, transferBuffer(), chunk.count);
    }
    return chunk.bytes[chunk.next++];
}

// Moves the file position back over the bytes read but not taken, so the next call starts behind the line.
void giveBack(const Chunk& chunk, uint16_t handle) {
    const uint16_t unread = static_cast<uint16_t>(chunk.count - chunk.next);
    if (unread == 0) return;
    Regs r;
    r.ax = 0x4201;
    r.bx = handle;
    r.cx = 0xFFFF;
    r.dx = static_cast<uint16_t>(-unread);
    platform::intr(0x21, r);
}

} // namespace

uint16_t readLine(char* buffer, uint16_t size, uint16_t handle) {
    if (size == 0) return 0;
    Chunk chunk;
    chunk.count = chunk.next = 0;
    uint16_t stored = 0;
    while (stored < size - 1) {
        const int16_t c = nextByte(chunk, handle);
        if (c < 0) break;
        if (c == '\n' || c == '\r') {
            buffer[stored++] = '\n';
            // The LF of a CR LF belongs to this line end; anything else begins the next line.
            if (c == '\r' && nextByte(chunk, handle) != '\n' && chunk.count != 0) --chunk.next;
            break;
        }
        buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = 0;
    giveBack(chunk, handle);
    return stored;
}
