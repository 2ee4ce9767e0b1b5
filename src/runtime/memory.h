// Where the resident copy lives: placement in an upper memory block or over the environment block.
#pragma once

#include <cstdint>

// Places the copy (the keepSize paragraphs from pspSegment) with the given allocation strategy, updating
// pspSegment, residentSegment, residentPsp, placedInUmb and environmentAbsorbed. Never fails: the copy stays
// where it is when no better place can be had.
void placeResident(uint16_t strategy);
