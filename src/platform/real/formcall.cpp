// printFormSummary in the real program: the compiled caller's form handed to the assembly routine
// (config/form.S) as a near pointer, through callTransient.
#include <cstdint>

#include "config/form.h"

extern "C" uint16_t callTransient(uint16_t routine, const uint16_t* words, uint16_t count);
extern "C" const char printFormSummaryRoutine[] asm("printFormSummary");

namespace {

uint16_t nearOffset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

void printFormSummary(const DisplayForm& form) {
    const uint16_t words[] = {nearOffset(&form)};
    callTransient(nearOffset(printFormSummaryRoutine), words, 1);
}
