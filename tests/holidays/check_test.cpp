// The resident holiday check at its linked address in the program's own resident image, as holidayHook
// reaches it: listed days, the Monday after a listed Sunday, the day before the 1st of a month, registers
// kept.
#include <vector>

#include "blockview.h"
#include "holidays/machine.h"

using namespace holidaytest;

namespace {

struct Group {
    uint8_t month;
    std::vector<uint8_t> days;
};

// Inside a body: the resident image that the program's start-up set up, its table written by the test.
class CheckInTheImage {
  public:
    explicit CheckInTheImage(HolidayMachine& m) : m_(m), segment_(m.residentSegment()) {}
    void setTable(const std::vector<Group>& groups) {
        uint8_t* at = m_.machine().at(FarPtr{segment_, layout::holidayTableOffset()});
        for (const Group& g : groups) {
            *at++ = g.month;
            for (uint8_t d : g.days) *at++ = d;
            *at++ = 0;
        }
        *at = 0;
    }
    // isHoliday after the check of a date, starting from the flag given; the registers must come back as
    // they went in.
    uint8_t check(uint16_t year, uint8_t month, uint8_t day, uint8_t weekday, uint8_t flagBefore = flagOff) {
        ResidentBlock& block = residentBlockAt(segment_);
        block.isHoliday = flagBefore;
        Regs r;
        r.ax = static_cast<uint16_t>(0x2A00 | weekday);
        r.bx = 0x1234;
        r.cx = year;
        r.dx = static_cast<uint16_t>(month << 8 | day);
        r.si = 0x5678;
        r.di = 0x9ABC;
        r.bp = 0xDEF0;
        r.ds = r.es = r.cs = segment_;
        const Regs before = r;
        m_.machine().nearCall(layout::holidayCheckEntry(), r);
        for (auto reg : {&Regs::ax, &Regs::bx, &Regs::cx, &Regs::dx, &Regs::si, &Regs::di, &Regs::bp,
                         &Regs::ds, &Regs::es})
            EXPECT_EQ(r.*reg, before.*reg);
        return block.isHoliday;
    }

  private:
    HolidayMachine& m_;
    uint16_t segment_;
};

TEST(HolidayCheck, ListedDaysAndTheMondayAfterAListedSunday) {
    struct Case {
        const char* what;
        std::vector<Group> table;
        uint16_t year;
        uint8_t month, day, weekday;
        uint8_t before, after;
    };
    const std::vector<Case> cases = {
        {"a listed Wednesday", {{1, {15}}, {5, {1, 15}}}, 2024, 5, 15, 3, flagOff, flagOn},
        {"the day listed in another month only", {{1, {15}}, {6, {15}}}, 2024, 5, 15, 3, flagOn, flagOff},
        {"Monday 6 May 2019, 5 May listed", {{5, {5}}}, 2019, 5, 6, 1, flagOff, flagOn},
        {"Monday 6 May 2019, 5 May not listed", {{5, {4, 7}}}, 2019, 5, 6, 1, flagOn, flagOff},
        {"Monday 1 March 2004, 29 February listed", {{2, {29}}}, 2004, 3, 1, 1, flagOff, flagOn},
        {"Monday 1 March 2004, only 28 February listed", {{2, {28}}}, 2004, 3, 1, 1, flagOff, flagOff},
        {"Monday 1 March 2010, 28 February listed", {{2, {28}}}, 2010, 3, 1, 1, flagOff, flagOn},
        {"Monday 1 January 2018, 31 December listed", {{12, {31}}}, 2018, 1, 1, 1, flagOff, flagOn},
        {"Monday 1 May 2017, 30 April listed", {{4, {30}}}, 2017, 5, 1, 1, flagOff, flagOn},
        {"Monday 1 May 2017, only 31 April listed", {{4, {31}}}, 2017, 5, 1, 1, flagOff, flagOff},
        {"Monday 1 December 2014, 30 November listed", {{11, {30}}}, 2014, 12, 1, 1, flagOff, flagOn},
        {"Monday 1 August 2022, 31 July listed", {{7, {31}}}, 2022, 8, 1, 1, flagOff, flagOn},
        {"Monday 1 February 2021, 31 January listed", {{1, {31}}}, 2021, 2, 1, 1, flagOff, flagOn},
        {"Monday 1 April 2019, 31 March listed", {{3, {31}}}, 2019, 4, 1, 1, flagOff, flagOn},
        {"Monday 1 June 2020, 31 May listed", {{5, {31}}}, 2020, 6, 1, 1, flagOff, flagOn},
        {"Monday 1 June 2020, only 30 May listed", {{5, {30}}}, 2020, 6, 1, 1, flagOff, flagOff},
        {"Monday 1 July 2019, 30 June listed", {{6, {30}}}, 2019, 7, 1, 1, flagOff, flagOn},
        {"Monday 1 September 2025, 31 August listed", {{8, {31}}}, 2025, 9, 1, 1, flagOff, flagOn},
        {"Monday 1 October 2018, 30 September listed", {{9, {30}}}, 2018, 10, 1, 1, flagOff, flagOn},
        {"Monday 1 November 2021, 31 October listed", {{10, {31}}}, 2021, 11, 1, 1, flagOff, flagOn},
        {"a Tuesday after a listed Sunday and Monday", {{5, {5, 6}}}, 2019, 5, 7, 2, flagOff, flagOff},
        {"a weekday between two listed days", {{5, {7, 9}}}, 2019, 5, 8, 3, flagOff, flagOff},
        {"a listed Sunday leaves the flag", {{5, {5}}}, 2019, 5, 5, 0, flagOff, flagOff},
        {"an unlisted Sunday leaves the flag", {}, 2019, 5, 12, 0, flagOn, flagOn},
        {"an empty table: no Monday becomes a holiday", {}, 2019, 5, 6, 1, flagOn, flagOff},
    };
    HolidayMachine m;
    m.run([&] {
        CheckInTheImage image(m);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            image.setTable(c.table);
            EXPECT_EQ(image.check(c.year, c.month, c.day, c.weekday, c.before), c.after);
        }
    });
}

// The loader's table in the program's own image, asked through holidayHook: 21 March 2027, the equinox day,
// is a Sunday, so Monday the 22nd is a holiday; Tuesday the 23rd is not.
TEST(HolidayCheck, TheMondayAfterASundayEquinox) {
    HolidayMachine m;
    m.write("HOLIDAY.TBL", bareMonthLines());
    m.system().setClock(2027, 2, 1, 12, 0, 0);
    m.run([&] {
        ASSERT_EQ(callLoadHolidays(m).result, 7);
        const uint16_t resident = m.residentSegment();
        const ResidentBlock& block = residentBlockAt(resident);
        auto ask = [&](uint8_t day, uint8_t weekday) {
            Regs r;
            r.ax = weekday;
            r.cx = 2027;
            r.dx = static_cast<uint16_t>(3 << 8 | day);
            r.cs = r.ds = r.es = resident;
            m.machine().nearCall(block.holidayHook, r);
            return block.isHoliday;
        };
        EXPECT_EQ(ask(22, 1), flagOn);
        EXPECT_EQ(ask(23, 2), flagOff);
    });
}

} // namespace
