// Holidays: the holiday.tbl loader and the resident check.
//
// The loader runs once at installation and packs the file into the HolidayTable of the resident image's
// holiday section (residentblock.h): month groups {month, days..., 00h} in month order, then 00h, at most
// residentLayout::holidayTableSize bytes. The check stays resident with the table only when one is stored.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

// The line the installer prints about the holiday table, or nullptr; set by loadHolidays.
extern const char* holidayMessage;

// Reads holiday.tbl into the holiday section of the resident image at residentSegment: -1 when the file has
// errors (every message printed), 0 when no file was found, else the number of bytes stored. Sets holidayEnd
// (and, when a table is stored, holidayHook) in the image.
int16_t loadHolidays();

// The resident holiday check behind holidayHook (holidaycheck.cpp), run in the resident segment: AL weekday,
// CX year, DH month, DL day, as DOS gives the date. Sets isHoliday; every register comes back unchanged.
void checkHoliday(platform::Regs& r);

// The days in March and September of the equinoxes, by year from firstEquinoxYear.
inline constexpr uint16_t firstEquinoxYear = 1980;
inline constexpr uint16_t equinoxYears = 120;
using EquinoxTable = std::array<uint8_t, equinoxYears>;

// floor(base + 0.242194 n - floor(n / 4)) with n = year - 1980 and base in millionths, worked in integers
// (the loader of the real program works the same formula from the same constants).
inline constexpr uint32_t equinoxStepMillionths = 242194;
inline constexpr uint32_t marchEquinoxBase = 20843100;
inline constexpr uint32_t septemberEquinoxBase = 23248800;
constexpr EquinoxTable equinoxTable(uint32_t baseMillionths) {
    EquinoxTable days{};
    for (uint16_t n = 0; n < equinoxYears; ++n)
        days[n] = static_cast<uint8_t>((baseMillionths + equinoxStepMillionths * n) / 1000000u - n / 4u);
    return days;
}
inline constexpr EquinoxTable marchEquinox = equinoxTable(marchEquinoxBase);
inline constexpr EquinoxTable septemberEquinox = equinoxTable(septemberEquinoxBase);
