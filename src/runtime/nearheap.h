// The near heap's headers (runtime/heapheader.h) in the data segment, as the compiled start-up lays them
// out and the host build's allocator walks them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "runtime/heapheader.h"
#include "runtime/image.h"
#include "runtime/process.h"

namespace nearheap {

inline constexpr uint16_t headerSize = sizeof(HeapHeader);

// Right above the stack: its initial SP.
inline uint16_t start() {
    return layout::stackTop();
}

inline platform::FarPtr data(uint16_t offset) {
    return platform::FarPtr{dataSegment, offset};
}
inline platform::FarPtr field(uint16_t at, size_t offset) {
    return data(static_cast<uint16_t>(at + offset));
}
inline uint16_t headerNext(uint16_t at) {
    return platform::peekw(field(at, offsetof(HeapHeader, next)));
}
inline uint16_t headerInUse(uint16_t at) {
    return platform::peekw(field(at, offsetof(HeapHeader, inUse)));
}
inline void writeHeader(uint16_t at, uint16_t next, uint16_t inUse) {
    platform::pokew(field(at, offsetof(HeapHeader, next)), next);
    platform::pokew(field(at, offsetof(HeapHeader, inUse)), inUse);
}

} // namespace nearheap
