#include "runtime/entries.h"

#include "command/main.h"
#include "holidays/holiday.h"
#include "resident/handler.h"

const platform::Routine programRoutines[programRoutineCount] = {
    keyboardHandler, vsyncHandler,   crtBiosHandler,    timerBiosHandler, idleHandler,  multiplexHandler,
    stopKeyHandler,  fkeyReturnHook, holidayReturnHook, checkHoliday,     programEntry,
};

const EntryRule programRoutineRules[programRoutineCount] = {
    EntryRule::hardware, EntryRule::hardware, EntryRule::service,  EntryRule::service,
    EntryRule::service,  EntryRule::service,  EntryRule::hardware, EntryRule::call,
    EntryRule::call,     EntryRule::call,     EntryRule::call,
};
