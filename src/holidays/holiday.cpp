// Placeholder bodies until the holidays land: no table is found, nothing of the section is kept.
#include "holidays/holiday.h"

#include "resident/residentblock.h"
#include "runtime/process.h"

const char* holidayMessage = nullptr;

int16_t loadHolidays() {
    platform::pokew(platform::FarPtr{residentSegment, residentLayout::holidayEndOffset},
                    residentLayout::holidaySectionOffset);
    return 0;
}

void checkHoliday(platform::Regs&) {}
