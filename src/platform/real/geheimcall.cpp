// blockText, blockComplemented, revealText, readBlockText, findBytes, complementBytes, dispatchMaintenance
// and maintenanceMessages in the real program: the compiled callers' arguments handed to the assembly
// routines (maintenance/geheim.S) as their words, through callTransient.
#include <cstdint>

#include "maintenance/geheim.h"
#include "platform/real/transientcall.h"

extern "C" const char blockTextRoutine[] asm("blockText");
extern "C" const char blockComplementedRoutine[] asm("blockComplemented");
extern "C" const char revealTextRoutine[] asm("revealText");
extern "C" const char readBlockTextRoutine[] asm("readBlockText");
extern "C" const char findBytesRoutine[] asm("findBytes");
extern "C" const char complementBytesRoutine[] asm("complementBytes");
extern "C" const char dispatchMaintenanceRoutine[] asm("dispatchMaintenance");
extern "C" const char maintenanceMessagesRoutine[] asm("maintenanceMessages");

char* blockText(BlockText id) {
    return nearPointer<char>(callRoutine(blockTextRoutine, {id}));
}

uint8_t blockComplemented() {
    return static_cast<uint8_t>(callRoutine(blockComplementedRoutine));
}

void revealText(char* text) {
    callRoutine(revealTextRoutine, {nearOffset(text)});
}

void readBlockText(BlockText id, char* buffer, uint16_t size) {
    callRoutine(readBlockTextRoutine, {id, nearOffset(buffer), size});
}

uint16_t findBytes(platform::FarPtr range, uint16_t length, const uint8_t* pattern, uint16_t patternLength) {
    return callRoutine(findBytesRoutine, {range.off, range.seg, length, nearOffset(pattern), patternLength});
}

void complementBytes(uint16_t segment, uint16_t from, uint16_t to) {
    callRoutine(complementBytesRoutine, {segment, from, to});
}

int16_t dispatchMaintenance() {
    return static_cast<int16_t>(callRoutine(dispatchMaintenanceRoutine));
}

void maintenanceMessages(const char* maintenanceArg) {
    callRoutine(maintenanceMessagesRoutine, {nearOffset(maintenanceArg)});
}
