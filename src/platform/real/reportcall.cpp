// The settings report and the usage text in the real program: the compiled callers' calls handed to the
// assembly routines (config/report.S) through callTransient.
#include <cstdint>

#include "config/getopt.h"
#include "platform/real/transientcall.h"

extern "C" const char printSettingsReportRoutine[] asm("printSettingsReport");
extern "C" const char printUsageRoutine[] asm("printUsage");

void printSettingsReport() {
    callRoutine(printSettingsReportRoutine);
}

void printUsage(uint16_t handle) {
    callRoutine(printUsageRoutine, {handle});
}
