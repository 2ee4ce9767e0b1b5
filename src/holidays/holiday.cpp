// Placeholder body until the holidays land.
#include "holidays/holiday.h"

void checkHoliday(platform::Regs&) {}
