// The memory chain as the next allocation's walk leaves it. DOS frees a block where it stands, so after a
// process ends its blocks lie free beside the free rest; "memory as it was" compares the chains with each
// run of free neighbours taken as the one free block that the walk merges it into.
#pragma once

#include <vector>

#include "sim/dos/kernel.h"

inline std::vector<sim::dos::MemoryBlock> freeRunsMerged(const std::vector<sim::dos::MemoryBlock>& blocks) {
    std::vector<sim::dos::MemoryBlock> merged;
    for (const sim::dos::MemoryBlock& b : blocks) {
        if (!merged.empty() && merged.back().owner == sim::dos::ownerFree && b.owner == sim::dos::ownerFree &&
            merged.back().mcb + 1 + merged.back().size == b.mcb) {
            merged.back().size = static_cast<uint16_t>(merged.back().size + 1 + b.size);
            merged.back().type = b.type;
            continue;
        }
        merged.push_back(b);
    }
    return merged;
}
