// printFormSummary in the real program: the compiled caller's form handed to the assembly routine
// (config/form.S) as a near pointer, through callTransient.
#include <cstdint>

#include "config/form.h"
#include "platform/real/transientcall.h"

extern "C" const char printFormSummaryRoutine[] asm("printFormSummary");

void printFormSummary(const DisplayForm& form) {
    callRoutine(printFormSummaryRoutine, {nearOffset(&form)});
}
