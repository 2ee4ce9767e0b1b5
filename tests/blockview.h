// The ResidentBlock of the resident image at a segment, as a test reads and changes it in the machine's
// memory.
#pragma once

#include "resident/residentblock.h"
#include "sim/core/machine.h"

inline ResidentBlock& residentBlockAt(uint16_t segment) {
    return *reinterpret_cast<ResidentBlock*>(
        sim::Machine::current().at(platform::FarPtr{segment, layout::blockOffset()}));
}
