// The date and time in the window: the ten forms for three dates, the 12-hour clock, the weekday and
// holiday colours, and the holiday hook asked once per date.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blockview.h"
#include "config/form.h"
#include "resident/support.h"

using namespace residenttest;

namespace {

// weekday counts from 0 for Sunday. showAt does not hand it to setClock; it serves only to pick
// the expected colour, so it has to agree with the date written beside it.
struct Moment {
    int year, month, day, hour, minute, second;
    uint8_t weekday;
};

// Where the default placement puts a form: two rows above the lowest, one column left of the rightmost.
int topOf(const DisplayForm& f) {
    // For a window 4 rows high this gives 25 - 4 - 2 = 19: it covers rows 19 to 22, and rows 23
    // and 24 stay free.
    return 25 - f.height - 2;
}
int leftOf(const DisplayForm& f) {
    // A window 20 columns wide starts at 80 - 20 - 1 = 59 and ends at column 78.
    return 80 - f.width - 1;
}

// The interior rows without their blank cells at either end.
std::vector<std::string> interiorRows(const Screen& s, const DisplayForm& f) {
    std::vector<std::string> rows;
    // r runs from 1 to height - 2, which leaves out the frame's top and bottom rows.
    for (int r = 1; r + 1 < f.height; ++r) {
        std::string text = s.text(topOf(f) + r, leftOf(f) + 1, f.width - 2);
        // Screen::text has already dropped the blanks on the right. On a row of blanks the search
        // returns npos, and erase then empties the string.
        text.erase(0, text.find_first_not_of(' '));
        rows.push_back(text);
    }
    return rows;
}

// The interior cells that take the weekday colour: the name (with its brackets in forms 1 and 2), or
// the kanji with its brackets.
std::vector<std::pair<int, int>> weekdayCells(const DisplayForm& f) {
    // A position of 0 means that the form lacks the field. If both places are set, the English
    // name's place wins.
    const uint8_t pos = f.weekdayPos != 0 ? f.weekdayPos : f.kanjiWeekdayPos;
    if (pos == 0) return {};
    // A position is row * 80 + column, its rows counted from the first interior row but its
    // columns from the frame's left edge. So 81 means the second interior row at column leftOf +
    // 1.
    const int row = topOf(f) + 1 + pos / 80, column = leftOf(f) + pos % 80;
    // The English name is 3 cells. Brackets add one cell on each side, which makes 5 cells from
    // column - 1. The kanji fills 2 cells, so with its brackets it takes 4 from column - 1.
    int first = column, count = 3;
    if (f.weekdayPos == 0)
        first = column - 1, count = 4;
    else if (f.formNumber <= 2)
        first = column - 1, count = 5;
    std::vector<std::pair<int, int>> cells;
    for (int i = 0; i < count; ++i) cells.push_back({row, first + i});
    return cells;
}

// Checks each interior cell, not just the painted ones, so a colour that spills past the weekday
// fails as well. Positions come from topOf and leftOf, so f must be shown at the default
// placement.
void expectInteriorColours(const Screen& s, const DisplayForm& f, uint8_t weekdayColour) {
    const auto painted = weekdayCells(f);
    for (int r = 1; r + 1 < f.height; ++r)
        for (int c = 1; c + 1 < f.width; ++c) {
            const int row = topOf(f) + r, column = leftOf(f) + c;
            const bool weekday =
                std::find(painted.begin(), painted.end(), std::pair{row, column}) != painted.end();
            EXPECT_EQ(s.attr(row, column), weekday ? weekdayColour : 0xE1) << row << "," << column;
        }
}

Screen showAt(Fixture& f, const Moment& m) {
    // The clock is set before the hotkey goes down, and the screen returned is the one the first
    // update pass left, so the time drawn is still the second that was set.
    f.system().setClock(m.year, m.month, m.day, m.hour, m.minute, m.second);
    return f.popUp().shown;
}

// A holiday hook in the copy's holiday section, a near procedure as holidayHook's targets are: records what
// it is asked, answers as told.
struct HolidayHook {
    std::vector<Regs> asked;
    bool holiday = false;
    // Call this after the Fixture is made, because its constructor empties the table of routine
    // bodies. The routine keeps a pointer to this object, which must therefore stay in place while
    // the machine runs.
    void install(Fixture& f) {
        const uint16_t entry = layout::holidayCheckEntry();
        // The block holds the hook as a bare offset, so the routine must lie in the copy's own
        // segment and return near. That placement also makes r.cs the copy's segment, through
        // which the answer reaches the right block.
        f.machine().placeThunk(FarPtr{f.copy().segment(), entry}, routineId([this](Regs& r) {
                                   asked.push_back(r);
                                   residentBlockAt(r.cs).isHoliday = holiday ? flagOn : flagOff;
                               }),
                               sim::ThunkReturn::near);
        f.block().holidayHook = entry;
    }
};

} // namespace

TEST(Fields, TenFormsForThreeDates) {
    struct Shown {
        Moment when;
        // Indexed by form number - 1. Forms with a single interior row list one string, so the
        // comparison checks the number of rows too.
        std::vector<std::string> rows[formCount];
    };
    // The dates cover single-digit fields that need a leading zero, a Sunday late in the evening,
    // and a Saturday afternoon whose hour 14 becomes 02.
    const Shown dates[] = {
        {{1993, 1, 5, 9, 7, 3, 2},
         {{"1993.01.05.(Tue)", "09:07:03"},
          {"1993.01.05.(Tue)", "09:07:03 a.m."},
          {"09:07:03 Jan.05.1993 Tue"},
          {"09:07:03 a.m. Jan.05.1993 Tue"},
          {"09:07:03"},
          {"09:07:03 a.m."},
          {"1993年 01月 05日 (火)", "09:07:03"},
          {"1993年 01月 05日 (火)", "午前 09:07:03"},
          {"1993年 01月 05日 (火) 09:07:03"},
          {"1993年 01月 05日 (火) 午前 09:07:03"}}},
        {{2000, 12, 31, 23, 59, 58, 0},
         {{"2000.12.31.(Sun)", "23:59:58"},
          {"2000.12.31.(Sun)", "11:59:58 p.m."},
          {"23:59:58 Dec.31.2000 Sun"},
          {"11:59:58 p.m. Dec.31.2000 Sun"},
          {"23:59:58"},
          {"11:59:58 p.m."},
          {"2000年 12月 31日 (日)", "23:59:58"},
          {"2000年 12月 31日 (日)", "午後 11:59:58"},
          {"2000年 12月 31日 (日) 23:59:58"},
          {"2000年 12月 31日 (日) 午後 11:59:58"}}},
        {{1995, 1, 28, 14, 5, 9, 6},
         {{"1995.01.28.(Sat)", "14:05:09"},
          {"1995.01.28.(Sat)", "02:05:09 p.m."},
          {"14:05:09 Jan.28.1995 Sat"},
          {"02:05:09 p.m. Jan.28.1995 Sat"},
          {"14:05:09"},
          {"02:05:09 p.m."},
          {"1995年 01月 28日 (土)", "14:05:09"},
          {"1995年 01月 28日 (土)", "午後 02:05:09"},
          {"1995年 01月 28日 (土) 14:05:09"},
          {"1995年 01月 28日 (土) 午後 02:05:09"}}},
    };
    // Indexed by weekday: 0, Sunday, gives 0x41 and 6, Saturday, gives 0x61. The days between keep
    // the colour of the surrounding text.
    const uint8_t weekdayColours[7] = {0x41, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0x61}; // defaults, 0 = textAttr
    for (const Shown& d : dates) {
        for (uint8_t form = 1; form <= formCount; ++form) {
            SCOPED_TRACE(testing::Message() << "form " << int(form) << ", " << d.when.year << "-"
                                            << d.when.month << "-" << d.when.day);
            // Each form gets a newly booted machine, so no window or clock setting carries over
            // from the form before.
            Fixture::Setup setup;
            setup.settings.form = form;
            Fixture f(setup);
            const Screen s = showAt(f, d.when);
            const DisplayForm& layout = programForm(form);
            EXPECT_EQ(interiorRows(s, layout), d.rows[form - 1]);
            expectInteriorColours(s, layout, weekdayColours[d.when.weekday]);
        }
    }
}

// The 12-hour clock shows both hour 0 and hour 12 as 12, and the mark changes at noon: 11:59:59 is
// still a.m., 12:00:00 is p.m., and 13 becomes 01.
TEST(Fields, TwelveHourClockAroundMidnightAndNoon) {
    struct Case {
        int hour, minute, second;
        const char* ascii;  // form 2, second row
        const char* kanji;  // form 8, second row
        const char* hour24; // form 1, second row
    };
    const Case cases[] = {
        {0, 5, 9, "12:05:09 a.m.", "午前 12:05:09", "00:05:09"},
        {11, 59, 59, "11:59:59 a.m.", "午前 11:59:59", "11:59:59"},
        {12, 0, 0, "12:00:00 p.m.", "午後 12:00:00", "12:00:00"},
        {13, 30, 0, "01:30:00 p.m.", "午後 01:30:00", "13:30:00"},
    };
    for (const Case& c : cases) {
        // Form 1 shows the same moment on the 24-hour clock, which must leave the hour as it was
        // set.
        const std::pair<uint8_t, const char*> forms[] = {{2, c.ascii}, {8, c.kanji}, {1, c.hour24}};
        for (const auto& [form, expected] : forms) {
            SCOPED_TRACE(testing::Message() << "form " << int(form) << " at " << c.hour << ":" << c.minute);
            Fixture::Setup setup;
            setup.settings.form = form;
            Fixture f(setup);
            const Screen s = showAt(f, {1999, 6, 15, c.hour, c.minute, c.second, 2});
            const auto rows = interiorRows(s, programForm(form));
            // Stops here if a row is missing, since rows[1] is read next.
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows[1], expected);
            if (form == 2) {
                EXPECT_EQ(rows[0], "1999.06.15.(Tue)");
            }
        }
    }
}

TEST(Fields, AFieldGivenTwoPlacesIsWrittenOnlyAsNumberEnglishNameOrAsciiMark) {
    Fixture::Setup setup;
    setup.settings.form = 2;
    Fixture f(setup);
    // Form 2 with the other place of each field set as well, on cells the template would show.
    DisplayForm& layout = f.block().settings.form;
    // Read the way weekdayCells reads positions, 0x0B and 0x0F are columns 11 and 15 of the first
    // interior row, and 0x51 (81) is column 1 of the second. The writes go straight into the
    // placed copy's block, before the window opens.
    layout.monthNamePos = 0x0B;
    layout.kanjiWeekdayPos = 0x0F;
    layout.kanjiAmpmPos = 0x51;
    const Screen s = showAt(f, {1995, 1, 28, 14, 5, 9, 6});
    EXPECT_EQ(interiorRows(s, layout), (std::vector<std::string>{"1995.01.28.(Sat)", "02:05:09 p.m."}));
}

TEST(Fields, HolidayTakesSundaysColourOnAnyWeekday) {
    const Moment wednesday{1995, 1, 25, 10, 0, 0, 3};
    // One form for each case in weekdayCells: the name in brackets, the bare name, and the kanji
    // in brackets.
    for (uint8_t form : {uint8_t{1}, uint8_t{3}, uint8_t{7}}) {
        for (bool holiday : {true, false}) {
            SCOPED_TRACE(testing::Message() << "form " << int(form) << (holiday ? ", holiday" : ", workday"));
            Fixture::Setup setup;
            setup.settings.form = form;
            Fixture f(setup);
            HolidayHook hook;
            hook.holiday = holiday;
            hook.install(f);
            const Screen s = showAt(f, wednesday);
            // The workday run shows that merely having a hook installed leaves Wednesday in its
            // ordinary colour.
            expectInteriorColours(s, programForm(form), holiday ? 0x41 : 0xE1);
            // The window stays open over many update passes, yet the hook may be asked just once
            // for the date.
            ASSERT_EQ(hook.asked.size(), 1u);
            // The hook receives the weekday in AL, the year in CX, the month in DH and the day in
            // DL.
            EXPECT_EQ(hook.asked[0].al(), 3);
            EXPECT_EQ(hook.asked[0].cx, 1995);
            EXPECT_EQ(hook.asked[0].dh(), 1);
            EXPECT_EQ(hook.asked[0].dl(), 25);
        }
    }
}

TEST(Fields, DateIsDrawnAtOpeningAndAgainOnlyWhenTheDayChanges) {
    // Form 5 shows no date but still asks the holiday hook once per date.
    for (uint8_t form : {uint8_t{1}, uint8_t{5}}) {
        SCOPED_TRACE(testing::Message() << "form " << int(form));
        Fixture::Setup setup;
        setup.settings.form = form;
        Fixture f(setup);
        HolidayHook hook;
        hook.install(f);
        // Midnight falls about one second into the script, while the hotkey is still held.
        f.system().setClock(2000, 12, 31, 23, 59, 59);
        Screen late;
        f.at(0, [&] { f.pressHotkey(); });
        // Runs from inside the open window, about half a second after midnight and before the
        // release at 1510 ms.
        f.at(1500, [&] { late = Screen::read(f.machine()); });
        f.at(1510, [&] { f.releaseHotkey(); });
        f.run(20);
        ASSERT_EQ(f.popups.size(), 1u);
        // One question for Sunday at the opening and one for Monday after midnight. A hook asked
        // on each pass would give far more.
        ASSERT_EQ(hook.asked.size(), 2u);
        EXPECT_EQ(hook.asked[0].al(), 0);
        EXPECT_EQ(hook.asked[1].al(), 1);
        EXPECT_EQ(hook.asked[1].cx, 2001);
        // DH = 1 and DL = 1, the first of January.
        EXPECT_EQ(hook.asked[1].dx, 0x0101);
        const auto rows = interiorRows(late, programForm(form));
        if (form == 1) {
            EXPECT_EQ(rows[0], "2001.01.01.(Mon)");
        }
        // The time is the last interior row in both forms, and the only one in form 5. Seconds are
        // left out, so the check does not hang on the exact moment of the reading.
        EXPECT_EQ(rows.back().substr(0, 5), "00:00");
    }
}
