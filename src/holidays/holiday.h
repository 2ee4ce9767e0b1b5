// Holidays: the holiday.tbl loader (holidays/holiday.S) and the resident check (holidays/holidaycheck.S).
//
// The loader runs once at installation and packs the file into the HolidayTable of the resident image's
// holiday section (residentblock.h): month groups {month, days..., 00h} in month order, then 00h, at most
// residentLayout::holidayTableSize bytes. The check stays resident with the table only when one is stored.
#pragma once

#include <cstdint>

// The years whose March and September equinox days the loader works out.
inline constexpr uint16_t firstEquinoxYear = 1980;
inline constexpr uint16_t equinoxYears = 120;

// floor(base + 0.242194 n - floor(n / 4)) with n = year - 1980 and base in millionths, worked in integers
// (the loader works the same formula from these constants).
inline constexpr uint32_t equinoxStepMillionths = 242194;
inline constexpr uint32_t marchEquinoxBase = 20843100;
inline constexpr uint32_t septemberEquinoxBase = 23248800;
