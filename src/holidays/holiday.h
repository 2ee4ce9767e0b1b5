// Holidays: the holiday.tbl loader and the resident check.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The line the installer prints about the holiday table, or nullptr; set by loadHolidays.
extern const char* holidayMessage;

// Reads holiday.tbl into the holiday section of the resident image at residentSegment: -1 when the file has
// errors (every message printed), 0 when no file was found, else the number of bytes stored. Sets holidayEnd
// (and, when a table is stored, holidayHook) in the image.
int16_t loadHolidays();

// The resident holiday check behind holidayHook: AL weekday, CX year, DH month, DL day; sets isHoliday.
void checkHoliday(platform::Regs& r);
