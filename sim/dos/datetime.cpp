// The clock: a date and time of the local calendar at a moment of virtual time, running on with it.
#include <ctime>

#include "sim/dos/kernel.h"

namespace sim::dos {

namespace {

constexpr int64_t nsPerSecond = 1'000'000'000;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t daysFromCivil(int y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the year's end, where it shifts no other month.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days before a month, counted from March as 0: April (1) gives 155 / 5 = 31, May (2) gives
    // 308 / 5 = 61.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take the leap days out before dividing by 365. The last day of an era,
    // 146096, gives (146096 - 100 + 4 - 1) / 365 = 399; undivided by them it would give year 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// A date is valid if it survives the round trip: 30 February 2023 comes back as 2 March. The month
// is checked first because the day formula holds only for 1 to 12.
bool validDate(int y, int m, int d) {
    if (m < 1 || m > 12 || d < 1) return false;
    int cy, cm, cd;
    civilFromDays(daysFromCivil(y, m, d), cy, cm, cd);
    return cy == y && cm == m && cd == d;
}

bool validTime(int h, int mi, int s) {
    return h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60;
}

} // namespace

void Kernel::setClock(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980 || year > 2099 || !validDate(year, month, day) || !validTime(hour, minute, second))
        throw std::invalid_argument("no such date and time for DOS (1980-2099)");
    // Nanoseconds since 1970 in local time, with no zone applied; the year 2099 still fits in 64
    // bits.
    clockBase_ = ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 * nsPerSecond +
                 second * nsPerSecond;
    clockBaseAt_ = machine_.now();
}

void Kernel::setClockFromHost() {
    const time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // A leap second (60) would fail validTime and make setClock throw.
    setClock(std::clamp(local.tm_year + 1900, 1980, 2099), local.tm_mon + 1, local.tm_mday, local.tm_hour,
             local.tm_min, std::min(local.tm_sec, 59));
}

Kernel::DateTime Kernel::now() const {
    return clockAt(machine_.now());
}

Kernel::DateTime Kernel::clockAt(uint64_t virtualTime) const {
    // A moment before the clock was set counts as the moment of setting; the unsigned subtraction
    // would wrap otherwise.
    const int64_t ns = clockBase_ + static_cast<int64_t>(std::max(virtualTime, clockBaseAt_) - clockBaseAt_);
    const int64_t seconds = ns / nsPerSecond;
    const int64_t days = seconds / 86400;
    const int64_t inDay = seconds % 86400;
    DateTime t{};
    civilFromDays(days, t.year, t.month, t.day);
    t.weekday = static_cast<int>((days + 4) % 7); // 1970-01-01 was a Thursday
    t.hour = static_cast<int>(inDay / 3600);
    t.minute = static_cast<int>(inDay / 60 % 60);
    t.second = static_cast<int>(inDay % 60);
    t.hundredths = static_cast<int>(ns % nsPerSecond / 10'000'000);
    return t;
}

// INT 21h 2Ah get date (CX year, DH month, DL day, AL weekday), 2Bh set date (AL 00h done, FFh refused),
// 2Ch get time (CH hour, CL minute, DH second, DL hundredths), 2Dh set time.
void Kernel::dateTimeServices(Regs& r) {
    const DateTime t = now();
    switch (r.ah()) {
    case 0x2A:
        r.cx = static_cast<uint16_t>(t.year);
        r.dx = static_cast<uint16_t>(t.month << 8 | t.day);
        r.setAl(static_cast<uint8_t>(t.weekday));
        return;
    case 0x2B:
        // Checked here so that a program's bad date gets FFh instead of the exception from
        // setClock.
        if (r.cx < 1980 || r.cx > 2099 || !validDate(r.cx, r.dh(), r.dl())) {
            r.setAl(0xFF);
            return;
        }
        setClock(r.cx, r.dh(), r.dl(), t.hour, t.minute, t.second);
        r.setAl(0);
        return;
    case 0x2C:
        r.cx = static_cast<uint16_t>(t.hour << 8 | t.minute);
        r.dx = static_cast<uint16_t>(t.second << 8 | t.hundredths);
        return;
    default:
        // Any function other than 2Ah to 2Ch sets the time, so the caller must pass on only this
        // group.
        if (!validTime(r.ch(), r.cl(), r.dh()) || r.dl() > 99) {
            r.setAl(0xFF);
            return;
        }
        setClock(t.year, t.month, t.day, r.ch(), r.cl(), r.dh());
        // Added after setClock, which overwrites clockBase_ with whole seconds: DL = 50 adds
        // 500,000,000 ns.
        clockBase_ += int64_t(r.dl()) * 10'000'000;
        r.setAl(0);
        return;
    }
}

} // namespace sim::dos
