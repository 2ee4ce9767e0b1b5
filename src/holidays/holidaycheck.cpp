// The resident holiday check: stays in memory with the HolidayTable behind it, in the holiday section of the
// resident image. Runs inside the pop-up on its stack: it reads the table and writes isHoliday, nothing else.
#include "holidays/holiday.h"
#include "resident/residentblock.h"

namespace {

// isHoliday: FFh when month and day are listed in the table, else 00h.
void findHoliday(ResidentBlock& block, uint8_t month, uint8_t day) {
    block.isHoliday = flagOff;
    const uint8_t* at = static_cast<const uint8_t*>(platform::nearAddress(layout::holidayTableOffset()));
    for (uint8_t groupMonth; (groupMonth = *at++) != 0;) {
        for (uint8_t listed; (listed = *at++) != 0;) {
            if (groupMonth == month && listed == day) {
                block.isHoliday = flagOn;
                return;
            }
        }
    }
}

uint8_t lastDayOf(uint8_t month, uint16_t year) {
    if (month == 2) return year % 4 == 0 ? 29 : 28;
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    return 31;
}

} // namespace

// A Monday whose Sunday before is listed is a substitute holiday; a Sunday keeps its colour whatever the flag
// says, so it is not looked up.
void checkHoliday(platform::Regs& r) {
    const uint8_t weekday = r.al(), month = r.dh(), day = r.dl();
    if (weekday == 0) return;
    ResidentBlock& block = ownResidentBlock();
    findHoliday(block, month, day);
    if (block.isHoliday != 0 || weekday != 1) return;
    if (day > 1)
        findHoliday(block, month, static_cast<uint8_t>(day - 1));
    else if (month == 1)
        findHoliday(block, 12, 31);
    else
        findHoliday(block, static_cast<uint8_t>(month - 1), lastDayOf(static_cast<uint8_t>(month - 1), r.cx));
}
