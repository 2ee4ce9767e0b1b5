// The program's routines that the machine enters: the program's own entry and the resident part's
// interrupt handlers and hooks. The program file holds an entry for each (the resident ones first, in the
// order of the resident image's entry slots); the table gives the routine behind each.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "resident/residentblock.h"

enum ProgramRoutine : uint16_t {
    // the resident image's entry slots, in their order
    keyboardRoutine = residentLayout::keyboardEntry,
    vsyncRoutine = residentLayout::vsyncEntry,
    crtBiosRoutine = residentLayout::crtBiosEntry,
    timerBiosRoutine = residentLayout::timerBiosEntry,
    idleRoutine = residentLayout::idleEntry,
    multiplexRoutine = residentLayout::multiplexEntry,
    stopKeyRoutine = residentLayout::stopKeyEntry,
    fkeyReturnRoutine = residentLayout::fkeyReturnEntry,
    holidayReturnRoutine = residentLayout::holidayReturnEntry,
    // the holiday check in the holiday section
    holidayCheckRoutine = residentLayout::residentEntryCount,
    // the transient program's entry
    mainRoutine,
    programRoutineCount
};

extern const platform::Routine programRoutines[programRoutineCount];

// What the entry of a routine hands back to the code that entered it. The real program's entry slots
// (platform/real/entry.S) follow the same rules.
enum class EntryRule : uint8_t {
    hardware, // a hardware interrupt: every register and flag as the interrupted code had them
    service,  // a software interrupt: the registers the routine leaves, the flags its caller had
    call,     // a hook called by a far or near call, or the program's entry: what the routine leaves
};
extern const EntryRule programRoutineRules[programRoutineCount];
