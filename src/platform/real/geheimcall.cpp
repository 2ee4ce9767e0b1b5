// blockText, blockComplemented, revealText, findBytes and complementBytes in the real
// program: the compiled callers' arguments handed to the assembly routines (maintenance/geheim.S) as their
// words, through callTransient.
#include <cstdint>

#include "maintenance/geheim.h"
#include "platform/real/transientcall.h"

extern "C" const char blockTextRoutine[] asm("blockText");
extern "C" const char blockComplementedRoutine[] asm("blockComplemented");
extern "C" const char revealTextRoutine[] asm("revealText");
extern "C" const char findBytesRoutine[] asm("findBytes");
extern "C" const char complementBytesRoutine[] asm("complementBytes");

char* blockText(BlockText id) {
    return nearPointer<char>(callRoutine(blockTextRoutine, {id}));
}

uint8_t blockComplemented() {
    return static_cast<uint8_t>(callRoutine(blockComplementedRoutine));
}

void revealText(char* text) {
    callRoutine(revealTextRoutine, {nearOffset(text)});
}

uint16_t findBytes(platform::FarPtr range, uint16_t length, const uint8_t* pattern, uint16_t patternLength) {
    return callRoutine(findBytesRoutine, {range.off, range.seg, length, nearOffset(pattern), patternLength});
}

void complementBytes(uint16_t segment, uint16_t from, uint16_t to) {
    callRoutine(complementBytesRoutine, {segment, from, to});
}
