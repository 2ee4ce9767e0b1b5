// loadHolidays in the real program: the compiled command flow's call handed to the assembly routine
// (holidays/holiday.S) through callTransient. holidayMessage is the routine's own variable, which the
// compiled flow reads as its pointer: a near offset with a zero high word.
#include <cstdint>

#include "holidays/holiday.h"
#include "platform/real/transientcall.h"

extern "C" const char loadHolidaysRoutine[] asm("loadHolidays");

int16_t loadHolidays() {
    return static_cast<int16_t>(callRoutine(loadHolidaysRoutine));
}
