// blockText, blockComplemented, revealText, readBlockText, findBytes and complementBytes in the real program:
// the compiled callers' arguments handed to the assembly routines (maintenance/geheim.S) as their words,
// through callTransient.
#include <cstdint>

#include "maintenance/geheim.h"

extern "C" uint16_t callTransient(uint16_t routine, const uint16_t* words, uint16_t count);
extern "C" const char blockTextRoutine[] asm("blockText");
extern "C" const char blockComplementedRoutine[] asm("blockComplemented");
extern "C" const char revealTextRoutine[] asm("revealText");
extern "C" const char readBlockTextRoutine[] asm("readBlockText");
extern "C" const char findBytesRoutine[] asm("findBytes");
extern "C" const char complementBytesRoutine[] asm("complementBytes");

namespace {

uint16_t nearOffset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

char* blockText(BlockText id) {
    const uint16_t words[] = {id};
    return reinterpret_cast<char*>(uintptr_t{callTransient(nearOffset(blockTextRoutine), words, 1)});
}

uint8_t blockComplemented() {
    return static_cast<uint8_t>(callTransient(nearOffset(blockComplementedRoutine), nullptr, 0));
}

void revealText(char* text) {
    const uint16_t words[] = {nearOffset(text)};
    callTransient(nearOffset(revealTextRoutine), words, 1);
}

void readBlockText(BlockText id, char* buffer, uint16_t size) {
    const uint16_t words[] = {id, nearOffset(buffer), size};
    callTransient(nearOffset(readBlockTextRoutine), words, 3);
}

uint16_t findBytes(platform::FarPtr range, uint16_t length, const uint8_t* pattern, uint16_t patternLength) {
    const uint16_t words[] = {range.off, range.seg, length, nearOffset(pattern), patternLength};
    return callTransient(nearOffset(findBytesRoutine), words, 5);
}

void complementBytes(uint16_t segment, uint16_t from, uint16_t to) {
    const uint16_t words[] = {segment, from, to};
    callTransient(nearOffset(complementBytesRoutine), words, 3);
}
