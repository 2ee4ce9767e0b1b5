// The command flow: what runs each time TOKIPOP is started.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The program's entry, as DOS starts it: DS = ES = the PSP. Runs the command flow; never returns.
void programEntry(platform::Regs& r);
// The whole run from process start to the exit code (or to going resident).
[[noreturn]] void runCommandFlow();
// The banner that opens every report and every error of the flow.
void printBanner(uint16_t handle);
// The multiplex ID (C0h-FFh) of the first program whose installation check returns this NUL-terminated
// signature at ES:DI, or 0.
uint8_t findCopy(const char* signature);
