#include "runtime/memory.h"

// Upper memory and the environment block are not used yet: the copy stays in the program's own block.
void placeResident(uint16_t) {}
