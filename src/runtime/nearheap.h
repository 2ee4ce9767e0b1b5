// The near heap's blocks as the compiled start-up lays them out and the host build's allocator walks them:
// each block opens with a header (the offset of the next header, and FFFFh when taken), from the top of
// the stack up to a last word of FFFFh at the heap's end. The real program's allocator (runtime/startup.S)
// walks the same words.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "runtime/image.h"
#include "runtime/process.h"

namespace nearheap {

inline constexpr uint16_t headerSize = 4;
inline constexpr uint16_t terminal = 0xFFFF;
inline constexpr uint16_t taken = 0xFFFF;

// Right above the stack: its initial SP.
inline uint16_t start() {
    return layout::stackTop();
}

inline platform::FarPtr data(uint16_t offset) {
    return platform::FarPtr{dataSegment, offset};
}
inline uint16_t headerNext(uint16_t at) {
    return platform::peekw(data(at));
}
inline uint16_t headerInUse(uint16_t at) {
    return platform::peekw(data(static_cast<uint16_t>(at + 2)));
}
inline void writeHeader(uint16_t at, uint16_t next, uint16_t inUse) {
    platform::pokew(data(at), next);
    platform::pokew(data(static_cast<uint16_t>(at + 2)), inUse);
}

} // namespace nearheap
