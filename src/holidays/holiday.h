// Holidays: the holiday.tbl loader and the resident check.
#pragma once

#include "platform/platform.h"

// The resident holiday check behind holidayHook: AL weekday, CX year, DH month, DL day; sets isHoliday.
void checkHoliday(platform::Regs& r);
