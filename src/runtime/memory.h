// Where the resident copy lives: placement in an upper memory block or over the environment block.
#pragma once

#include <cstdint>

// Places the copy (the keepSize paragraphs from pspSegment) with the given allocation strategy (INT 21h
// 5801h; 00h means no upper memory), updating pspSegment, residentSegment, residentPsp, placedInUmb and
// environmentAbsorbed. Never fails: the copy stays where it is when no better place can be had.
void placeResident(uint16_t strategy);
// Copies the copy into an upper memory block allocated with the strategy, which gets a PSP of its own. The
// DOS allocation strategy and the upper-memory link are given back as they were.
void copyToUpperMemory(uint16_t strategy);
// Moves the copy down over the environment block when that block lies directly below the copy's block,
// which then takes in the environment's paragraphs.
void absorbEnvironment();
// Frees the environment block that the PSP names when that block still belongs to the PSP: one DOS would
// not free when the copy went resident. A copy's release calls it before it frees the copy's own block.
void freeKeptEnvironment(uint16_t psp);
