// The date and time fields of the open window: where each goes, and whether it is shown at all, comes from
// the current form; the frame and the template around them are already on the screen.
#include "resident/handler.h"

using platform::Regs;

namespace {

constexpr uint16_t interiorRowOffset = 160;

// The first cell of a field, or 0 when the form does not show it (no field lies in the top frame row).
uint16_t fieldCell(const ResidentBlock& b, uint8_t position) {
    if (position == 0) return 0;
    return static_cast<uint16_t>(b.windowOrigin + interiorRowOffset + 2 * position);
}

void writeTwoDigits(const ResidentBlock& b, uint16_t& cell, uint8_t value) {
    putCell(cell, charCell(b, static_cast<uint8_t>('0' + value / 10)));
    putCell(cell, charCell(b, static_cast<uint8_t>('0' + value % 10)));
}

void writeNumberField(const ResidentBlock& b, uint8_t position, uint8_t value) {
    uint16_t cell = fieldCell(b, position);
    if (cell != 0) writeTwoDigits(b, cell, value);
}

// A holiday takes Sunday's colour whatever its weekday; a colour of 0 leaves the cells in textAttr.
void paintWeekday(const ResidentBlock& b, uint8_t weekday, uint16_t cell, uint8_t count) {
    const uint8_t attr = b.settings.weekdayAttr[b.isHoliday != 0 ? 0 : weekday];
    if (attr != 0) paintCells(cell, count, attr);
}

void askHolidayHook(const ResidentBlock& b, uint16_t segment, uint16_t year, uint8_t month, uint8_t day,
                    uint8_t weekday) {
    Regs r{};
    r.cs = segment;
    r.ds = segment;
    r.es = segment;
    r.setAl(weekday);
    r.cx = year;
    r.setDh(month);
    r.setDl(day);
    platform::nearCall(b.holidayHook, r);
}

} // namespace

void writeTime(const ResidentBlock& b, uint8_t hour, uint8_t minute, uint8_t second) {
    const DisplayForm& f = b.settings.form;
    const bool afternoon = hour >= 12;
    if (uint16_t cell = fieldCell(b, f.ampmPos)) {
        // "a.m." or "p.m.": the dot between is the template's.
        putCell(cell, charCell(b, afternoon ? 'p' : 'a'));
        cell = static_cast<uint16_t>(cell + 2);
        putCell(cell, charCell(b, 'm'));
    } else if (uint16_t kanjiCell = fieldCell(b, f.kanjiAmpmPos)) {
        writeText(b, kanjiCell, b.kanjiAmpm + (afternoon ? 2 : 0), 2);
    }
    if (f.ampmPos != 0 || f.kanjiAmpmPos != 0) hour = static_cast<uint8_t>((hour + 11) % 12 + 1);
    writeNumberField(b, f.hourPos, hour);
    writeNumberField(b, f.minutePos, minute);
    writeNumberField(b, f.secondPos, second);
}

void writeDate(ResidentBlock& b, uint16_t segment, uint16_t year, uint8_t month, uint8_t day,
               uint8_t weekday) {
    askHolidayHook(b, segment, year, month, day, weekday);
    const DisplayForm& f = b.settings.form;
    if (uint16_t cell = fieldCell(b, f.yearPos)) {
        writeTwoDigits(b, cell, static_cast<uint8_t>(year / 100));
        writeTwoDigits(b, cell, static_cast<uint8_t>(year % 100));
    }
    if (f.monthPos != 0) {
        writeNumberField(b, f.monthPos, month);
    } else if (uint16_t cell = fieldCell(b, f.monthNamePos)) {
        writeText(b, cell, b.monthNames + 3 * (month - 1), 3);
    }
    writeNumberField(b, f.dayPos, day);
    if (uint16_t cell = fieldCell(b, f.weekdayPos)) {
        // The two-line English forms colour the brackets around the name as well.
        if (f.formNumber <= 2)
            paintWeekday(b, weekday, static_cast<uint16_t>(cell - 2), 5);
        else
            paintWeekday(b, weekday, cell, 3);
        writeText(b, cell, b.weekdayNames + 3 * weekday, 3);
    } else if (uint16_t kanjiCell = fieldCell(b, f.kanjiWeekdayPos)) {
        paintWeekday(b, weekday, static_cast<uint16_t>(kanjiCell - 2), 4);
        writeText(b, kanjiCell, b.kanjiWeekdays + 2 * weekday, 2);
    }
}
