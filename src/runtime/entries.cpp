#include "runtime/entries.h"

#include "command/main.h"
#include "holidays/holiday.h"
#include "resident/handler.h"

const platform::Routine programRoutines[programRoutineCount] = {
    keyboardHandler, vsyncHandler,   crtBiosHandler,    timerBiosHandler,  idleHandler, multiplexHandler,
    stopKeyHandler,  fkeyReturnHook, holidayReturnHook, checkHoliday,      programEntry,
};
