// The holiday.tbl loader, the real program's loadHolidays at its linked address with the machine's DOS
// beneath: the packed table it stores for a file and a date, the equinox days, every error and its message,
// the size limit, the places the file is looked for.
#include <string>
#include <vector>

#include "blockview.h"
#include "holidays/machine.h"
#include "maintenance/geheim_texts.h"

using namespace holidaytest;

namespace {

struct Date {
    int year, month, day;
};
constexpr Date may2024 = {2024, 5, 10};

// What one load left: its result, the bytes it stored, the holiday section's words, its messages.
struct Loaded {
    int16_t result = 0;
    std::vector<uint8_t> table;
    uint16_t holidayEnd = 0;
    uint16_t holidayHook = 0;
    std::string message;
    std::string err;
    bool othersUntouched = false; // no other byte of the resident image changed
};

bool loaderMayWrite(uint16_t offset, uint16_t stored) {
    const uint16_t hook = layout::blockOffset() + offsetof(ResidentBlock, holidayHook);
    const uint16_t table = layout::holidayTableOffset();
    return offset == residentLayout::holidayEndOffset() || offset == residentLayout::holidayEndOffset() + 1 ||
           offset == hook || offset == hook + 1 || (offset >= table && offset < table + stored);
}

Loaded load(HolidayMachine& m, Date today = may2024) {
    m.system().setClock(today.year, today.month, today.day, 12, 0, 0);
    Loaded l;
    sim::RunResult run = m.run([&] {
        const uint16_t resident = m.residentSegment();
        const uint8_t* image = m.machine().at(FarPtr{resident, 0});
        const std::vector<uint8_t> before(image, image + residentLayout::holidaySectionEnd());
        const LoadAnswer answer = callLoadHolidays(m);
        l.result = answer.result;
        for (int16_t i = 0; i < l.result; ++i) l.table.push_back(image[layout::holidayTableOffset() + i]);
        l.holidayEnd = m.machine().readWord(FarPtr{resident, residentLayout::holidayEndOffset()});
        l.holidayHook = residentBlockAt(resident).holidayHook;
        l.message = answer.message;
        l.othersUntouched = true;
        for (uint16_t i = 0; i < before.size(); ++i)
            if (image[i] != before[i] && !loaderMayWrite(i, l.result > 0 ? l.result : 0))
                l.othersUntouched = false;
    });
    l.err = run.err;
    return l;
}

const uint16_t bareReturn = layout::holidayReturn();

// One load of the lines for each kind of line end: CR LF, LF, lone CR.
void forEachLineEnd(const std::vector<std::string>& lines, const std::function<void(const Loaded&)>& check) {
    for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(lineEnd)));
        std::string file;
        for (const std::string& line : lines) file += line + lineEnd;
        HolidayMachine m;
        m.write("HOLIDAY.TBL", file);
        check(load(m));
    }
}

void expectNothingInstalled(const Loaded& l) {
    EXPECT_EQ(l.result, -1);
    EXPECT_EQ(l.holidayEnd, residentLayout::holidaySectionOffset());
    EXPECT_EQ(l.holidayHook, bareReturn);
}

// The equinox days the loader stores, year by year: a table of bare month lines loaded in March of a year
// holds that year's March and September days.
TEST(Equinox, TablesFollowTheSpelledOutYears) {
    const std::vector<int> march21 = {1981, 1982, 1983, 1985, 1986, 1987, 1989, 1990, 1991, 1994, 1995,
                                      1998, 1999, 2002, 2003, 2006, 2007, 2010, 2011, 2014, 2015, 2018,
                                      2019, 2022, 2023, 2027, 2031, 2035, 2039, 2043, 2047, 2051, 2055};
    const std::vector<int> march19 = {2092, 2096};
    std::vector<int> september22 = {2012, 2016, 2020, 2024, 2028, 2032, 2036, 2040, 2044, 2045, 2048, 2049,
                                    2052, 2053, 2056, 2057, 2060, 2061, 2064, 2065, 2068, 2069, 2072, 2073};
    for (int first : {2076, 2080, 2084, 2088, 2092, 2096})
        for (int year = first; year < first + 3; ++year) september22.push_back(year);
    auto listed = [](const std::vector<int>& years, int year) {
        return std::find(years.begin(), years.end(), year) != years.end();
    };
    HolidayMachine m;
    m.write("HOLIDAY.TBL", bareMonthLines());
    for (int year = 1980; year <= 2099; ++year) {
        SCOPED_TRACE(year);
        const uint8_t march = listed(march21, year) ? 21 : listed(march19, year) ? 19 : 20;
        const uint8_t september = listed(september22, year) ? 22 : 23;
        EXPECT_EQ(load(m, {year, 3, 1}).table, (std::vector<uint8_t>{3, march, 0, 9, september, 0, 0}));
    }
}

// The equinox days go with the month of installation and the eleven after it.
TEST(HolidayLoader, EquinoxDaysForTheDateOfInstallation) {
    struct Case {
        Date today;
        std::vector<uint8_t> table;
    };
    const std::vector<Case> cases = {
        {may2024, {3, 20, 0, 9, 22, 0, 0}},       // March 2025, September 2024
        {{2024, 10, 1}, {3, 20, 0, 9, 23, 0, 0}}, // March and September 2025
        {{2023, 3, 31}, {3, 21, 0, 9, 23, 0, 0}}, // in March itself: that year's
        {{2023, 4, 1}, {3, 20, 0, 9, 23, 0, 0}},  // March 2024
        {{2024, 9, 30}, {3, 20, 0, 9, 22, 0, 0}}, // in September itself
        {{1980, 1, 1}, {3, 20, 0, 9, 23, 0, 0}},
        {{2099, 4, 1}, {9, 23, 0, 0}}, // March 2100 lies past the table: March has no group
        {{2099, 10, 1}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.today.year << "-" << c.today.month << "-" << c.today.day);
        HolidayMachine m;
        m.write("HOLIDAY.TBL", bareMonthLines());
        const Loaded l = load(m, c.today);
        EXPECT_EQ(l.err, "");
        EXPECT_EQ(l.result, static_cast<int16_t>(c.table.size()));
        EXPECT_EQ(l.table, c.table);
        EXPECT_EQ(l.holidayEnd, layout::holidayTableOffset() + c.table.size());
        EXPECT_EQ(l.holidayHook, layout::holidayCheckEntry());
        EXPECT_EQ(l.message, sjis("holiday.tbl を読み込みました."));
        EXPECT_TRUE(l.othersUntouched);
    }
}

// Comments, blanks, tabs, leading zeros, repeats, comments glued to numbers, a listed equinox day, days past
// the month's length; read alike with CR LF, LF and lone CR line ends.
TEST(HolidayLoader, PacksMonthGroupsInFileOrder) {
    const std::vector<std::string> lines = {
        "# holidays",
        "",
        "1 1 01 15#glued",
        "\t2 11 30",
        "  ; a comment line",
        "3 21 21",
        "4 29\t  ",
        "5 3 4 5 ; comment",
        "6",
        "7 ",
        "8\t# none",
        "9 0023",
        "10 10;x",
        "11 3 23",
        "# " + std::string(252, '-'), // 254 characters before the line end
        "12 23\x1A rest",
    };
    const std::vector<uint8_t> table = {1, 1, 1, 15, 0,  2,  11, 30, 0,  3, 20, 21, 21, 0, 4,  29, 0, 5, 3,
                                        4, 5, 0, 9,  22, 23, 0,  10, 10, 0, 11, 3,  23, 0, 12, 23, 0, 0};
    forEachLineEnd(lines, [&](const Loaded& l) {
        EXPECT_EQ(l.err, "");
        EXPECT_EQ(l.table, table);
    });
}

TEST(HolidayLoader, ALastLineWithoutALineEndCounts) {
    HolidayMachine m;
    std::string file = monthLines({"", "", "", "", "", "", "", "", "", "", "", "25"});
    file.resize(file.size() - 2);
    m.write("HOLIDAY.TBL", file);
    EXPECT_EQ(load(m).table, (std::vector<uint8_t>{3, 20, 0, 9, 22, 0, 12, 25, 0, 0}));
}

std::string lineError(int line, const char* reason) {
    return sjis("\tholiday.tbl の " + std::to_string(line) + " 行目は" + reason + ".\r\n");
}
const char* const badMonth = "月の指定がまちがっています";
const char* const badDay = "日にちの指定がまちがっています";
const char* const tooLong = "長すぎます";
const std::string monthsMissing = sjis("\tholiday.tbl は月の指定が省略されています.\r\n");

TEST(HolidayLoader, ReportsEveryErrorOfTheFileAfterOneBanner) {
    std::vector<std::string> withBadDays(12, "");
    withBadDays[4] = "3,4 6";
    withBadDays[6] = "0 32 x1 31";
    const std::string file13 = bareMonthLines() + "1\r\n";
    std::string stoppedEarly = monthLines({"", "", "", "", "", ""}) + "  \x1A\r\n" +
                               monthLines({"", "", "", "", "", "", "7", "8", "9", "10", "11", "12"});
    struct Case {
        const char* what;
        std::string file;
        std::string messages;
    };
    const std::vector<Case> cases = {
        {"the second month line reads 3: no further month test", "1\r\n3\r\n4\r\n", lineError(2, badMonth)},
        {"a first line that is no number: no fewer-than-twelve test", "x 1\r\n", lineError(1, badMonth)},
        {"eleven month lines", monthLines(std::vector<std::string>(11, "")), monthsMissing},
        {"thirteen month lines", file13, lineError(13, badMonth)},
        {"a comma makes one bad day up to the next blank", monthLines(withBadDays),
         lineError(5, badDay) + lineError(7, badDay) + lineError(7, badDay) + lineError(7, badDay)},
        {"1Ah ends the file", stoppedEarly, monthsMissing},
        {"a line of 255 characters, reported once", "1\r\n#" + std::string(254, 'x') + "\r\n2 3 4\r\n",
         lineError(2, tooLong) + monthsMissing},
        {"a line of 600 characters counts as one line", "1\r\n" + std::string(600, ' ') + "1\r\n3\r\n",
         lineError(2, tooLong) + lineError(3, badMonth)},
        {"a line of 255 characters at the end of the file", "1\r\n#" + std::string(254, 'x'),
         lineError(2, tooLong) + monthsMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HolidayMachine m;
        m.write("HOLIDAY.TBL", c.file);
        const Loaded l = load(m);
        EXPECT_EQ(l.err, banner() + c.messages);
        expectNothingInstalled(l);
    }
}

TEST(HolidayLoader, LineNumbersCountEveryLineWhateverTheLineEnds) {
    std::vector<std::string> lines = {"# comment", "", "1", "   ", "2 0"};
    for (int month = 3; month <= 12; ++month) lines.push_back(std::to_string(month));
    forEachLineEnd(lines, [](const Loaded& l) { EXPECT_EQ(l.err, banner() + lineError(5, badDay)); });
}

// Twelve month lines that with the two equinox days of May 2024 make a table of size bytes (367 at least).
std::string tableOfSize(int size) {
    std::vector<std::string> days(12);
    const int listed = size - 1 - 24 - 2; // the end byte, a month byte and a group end a month, the equinoxes
    for (int m = 0; m < 12; ++m) {
        const int count = m < 11 ? 30 : listed - 11 * 30;
        for (int d = 0; d < count; ++d) days[m] += (d ? " " : "") + std::to_string(d % 31 + 1);
    }
    return monthLines(days);
}

TEST(HolidayLoader, ATableOf391BytesFitsOneMoreEndsTheLoad) {
    HolidayMachine fits;
    fits.write("HOLIDAY.TBL", tableOfSize(391));
    const Loaded full = load(fits);
    EXPECT_EQ(full.err, "");
    EXPECT_EQ(full.result, 391);
    EXPECT_EQ(full.holidayEnd, residentLayout::holidaySectionEnd());

    std::string advice = geheimTexts::holidaySizeLimit;
    advice.replace(advice.find("\\t"), 2, "\t");
    advice.replace(advice.find("\\n"), 2, "\r\n");
    const std::string sizeLimit =
        banner() + sjis("\tholiday.tbl は祝日テーブルのサイズ制限を越えています.\r\n") + advice;
    // One byte too many, the table's end byte; then a day too many in December's line, where the load ends at
    // once: the bad line behind it is not read.
    for (const std::string& file : {tableOfSize(392), tableOfSize(393) + "x\r\n"}) {
        HolidayMachine m;
        m.write("HOLIDAY.TBL", file);
        const Loaded l = load(m);
        EXPECT_EQ(l.err, sizeLimit);
        expectNothingInstalled(l);
    }
}

TEST(HolidayLoader, NoFileAnywhereKeepsNothingOfTheSection) {
    HolidayMachine m;
    m.write("DATA/HOLIDAY.TBL", bareMonthLines()); // in no place that is looked at
    const Loaded l = load(m);
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(l.err, "");
    EXPECT_EQ(l.message, sjis("祝日テーブルがないため祝日に属性は付きません."));
    EXPECT_EQ(l.holidayEnd, residentLayout::holidaySectionOffset());
    EXPECT_EQ(l.holidayHook, bareReturn);
    EXPECT_TRUE(l.othersUntouched);
}

// CALNDTBL's directories come before TOKIPOP's; the messages name the file as it was found.
TEST(HolidayLoader, LooksAlongCalndtblThenTokipop) {
    HolidayMachine m;
    m.write("DATA/HOLIDAY.TBL", bareMonthLines());
    m.write("ELSE/HOLIDAY.TBL", "1 40\r\n");
    m.setVariable("CALNDTBL", "A:\\NONE;A:\\DATA");
    m.setVariable("TOKIPOP", "A:\\ELSE");
    EXPECT_EQ(load(m).message, sjis("A:\\DATA\\holiday.tbl を読み込みました."));

    m.setVariable("CALNDTBL", "A:\\NONE");
    const Loaded l = load(m);
    EXPECT_EQ(l.err, banner() +
                         sjis("\tA:\\ELSE\\holiday.tbl の 1 行目は日にちの指定がまちがっています.\r\n") +
                         sjis("\tA:\\ELSE\\holiday.tbl は月の指定が省略されています.\r\n"));
    expectNothingInstalled(l);
}

} // namespace
