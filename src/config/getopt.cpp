// Placeholder bodies until the option parser lands.
#include "config/getopt.h"

int16_t parseArguments() { return 0; }
void printSettingsReport() {}
void printUsage(uint16_t) {}
