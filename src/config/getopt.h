// The command line: options, the hotkey specification, the settings report and the usage text.
#pragma once

#include <cstdint>

// Parses argVector into settings and options; 0 when every argument was accepted, -1 on the first error
// (options.errorMessage, errorSubject and showUsage then tell what to print).
int16_t parseArguments();
// The settings of the resident copy that copyPlacement ... copyHotkey point at, to handle 1.
void printSettingsReport();
// The fourteen lines of the usage text, to the given handle.
void printUsage(uint16_t handle);
