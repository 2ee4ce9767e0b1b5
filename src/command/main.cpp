// Placeholder body until the command flow lands.
#include "command/main.h"

void programEntry(platform::Regs&) {}
