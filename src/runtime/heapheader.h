// The header that opens every block of the near heap, from the top of the stack up to the heap's last
// word, which holds heapTerminal where a next header would be. The start-up lays the heap out and the
// allocator walks it (both through genoffsets' names for these).
#pragma once

#include <cstdint>

struct HeapHeader {
    uint16_t next;  // the offset of the next header
    uint16_t inUse; // heapTaken, or 0 for a free block
};

inline constexpr uint16_t heapTerminal = 0xFFFF;
inline constexpr uint16_t heapTaken = 0xFFFF;
