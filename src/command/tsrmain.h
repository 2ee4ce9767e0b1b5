// The resident copy: talking to a copy found (release, changes, hotkey switch) and making a new one.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// INT 2Fh with AH = id, AL = function and CX; the registers as they come back.
platform::Regs multiplexCall(uint8_t id, uint8_t function, uint16_t cx = 0);
// The same under copyId (runstate.h): the copy found or being installed.
platform::Regs multiplex(uint8_t function, uint16_t cx = 0);

// The copy's message level, 0-2 (a stored value above 2 counts as 0, and is written back as 0); also made
// the run's messageLevel.
uint8_t readCopyLevel();
// Sets copyPlacement ... copyHotkey from the copy's settings area (multiplex function 11h).
void readCopyPointers();
// 0 when the copy's version text equals the own, nonzero otherwise.
uint16_t versionDiffers();
// 0 when every vector the copy hooked still points into its segment, FFFFh otherwise.
uint16_t canRelease();
// Switches the copy off, puts its vectors and the interrupt mask back, frees its memory: 0, or FFFFh when DOS
// refuses to free it (the copy is then unhooked and off).
uint16_t releaseCopy();
// Writes each setting given on the command line into the copy, setting settingsChanged for each.
void writeChanges();
// Switches the copy's hotkey to the opposite state and sets hotkeyToggled; returns the fitting message.
const char* toggleHotkey();
// The run's multiplex function 02h of the copy: its hotkey's enabled byte.
uint8_t copyHotkeyEnabled();

// The first multiplex ID from C0h up that nobody answers, or 0; written into the own image's multiplexId.
uint8_t findFreeId();
// FFFFh when Windows runs, else 0.
uint16_t windowsRunning();
// Makes the filled resident image live: the machine-dependent fields, the six vectors, the vertical sync.
void installCopy();
// Labels the copy's PSP command tail with the program's name and the hotkey's state.
void setCopyLabel();
// Leaves the copy resident and ends the process with exit code 0.
[[noreturn]] void goResident();
