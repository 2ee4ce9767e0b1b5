// holiday.tbl at installation: the holiday line of the messages, the part of the holiday section the copy
// keeps, and the weekday in Sunday's colour in the window on a holiday.
#include <fstream>

#include "install/session.h"

using namespace installtest;

namespace {

std::string twelveLines(const std::string& may = "") {
    std::string text;
    for (int m = 1; m <= 12; ++m) text += std::to_string(m) + (m == 5 ? " " + may : "") + "\r\n";
    return text;
}

TEST(HolidayInstallation, TheWindowColoursAHolidayLikeSunday) {
    Session s;
    std::ofstream(s.drive().path() / "HOLIDAY.TBL") << twelveLines("15");
    s.system().setClock(2024, 5, 15, 12, 0, 0); // a Wednesday
    const sim::RunResult install = s.tokipop();
    const std::string head = cursorOn + banner() + sjis("\tholiday.tbl を読み込みました.\r\n");
    EXPECT_EQ(install.out.substr(0, head.size()), head);

    const uint8_t sunday = 0x41, text = 0xE1; // the built defaults
    EXPECT_EQ(weekdayColour(s.holdHotkey(), "Wed"), sunday);
    s.system().setClock(2024, 5, 16, 12, 0, 0);
    EXPECT_EQ(weekdayColour(s.holdHotkey(), "Thu"), text);
    // 22 September 2024, the equinox day the loader added, is a Sunday.
    s.system().setClock(2024, 9, 23, 12, 0, 0);
    EXPECT_EQ(weekdayColour(s.holdHotkey(), "Mon"), sunday);
    s.system().setClock(2024, 9, 24, 12, 0, 0);
    EXPECT_EQ(weekdayColour(s.holdHotkey(), "Tue"), text);
}

// The copy keeps its PSP and its image up to holidayEnd: nothing of the holiday section without a table,
// at most the whole section with a full one.
TEST(HolidayInstallation, KeepsTheHolidaySectionUpToTheTable) {
    std::string full;
    for (int m = 1; m <= 12; ++m) {
        full += std::to_string(m);
        for (int d = 1; d <= (m < 12 ? 30 : 34); ++d) full += " " + std::to_string((d - 1) % 31 + 1);
        full += "\r\n";
    }
    struct Case {
        const char* what;
        const char* options;
        std::string file; // none when empty
        int year, month;
        uint16_t table; // bytes stored, 0 for none
    };
    const std::vector<Case> cases = {
        {"no holiday.tbl", "", "", 2024, 5, 0},
        {"holidays switched off", " -WN", twelveLines(), 2024, 5, 0},
        {"an empty table", "", twelveLines(), 2099, 10, 1},
        {"the equinox days alone", "", twelveLines(), 2024, 5, 7},
        {"a full table", "", full, 2024, 5, 391},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        if (!c.file.empty()) std::ofstream(s.drive().path() / "HOLIDAY.TBL") << c.file;
        s.system().setClock(c.year, c.month, 1, 12, 0, 0);
        const sim::RunResult install = s.tokipop(c.options);
        ASSERT_TRUE(install.stayedResident) << install.err;
        std::optional<CopyFound> copy = s.copy();
        ASSERT_TRUE(copy);
        const uint16_t end =
            c.table == 0 ? residentLayout::blockEnd() : layout::holidayTableOffset() + c.table;
        EXPECT_EQ(s.blockAt(copy->psp)->size, (end + 256 + 15) / 16);
        EXPECT_LE(s.blockAt(copy->psp)->size, (residentLayout::holidaySectionEnd() + 256 + 15) / 16);
    }
}

} // namespace
