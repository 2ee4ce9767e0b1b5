#include "holidays/holiday.h"

#include <cstddef>
#include <cstring>

#include "command/main.h"
#include "config/default.h"
#include "config/getopt.h"
#include "holidays/holiday_texts.h"
#include "maintenance/geheim.h"
#include "resident/residentblock.h"
#include "runtime/chars.h"
#include "runtime/files.h"
#include "runtime/handles.h"
#include "runtime/printf.h"
#include "runtime/process.h"

const char* holidayMessage = nullptr;

namespace {

using platform::FarPtr;

constexpr uint16_t lineSize = 256; // 254 characters, the line end and the NUL
constexpr char endOfFile = 0x1A;

// The path the table was found under; after a load it holds the installer's line, so the path may take
// only what the line leaves of the buffer.
char foundPath[144];
constexpr uint16_t pathRoom = sizeof foundPath - (sizeof holidayTexts::loadedSuffix - 1);

// What one load keeps while it reads the file.
struct Load {
    uint8_t error;     // an error was reported (the banner is out)
    uint8_t monthTest; // off after the first month error
    uint16_t lineNumber;
    uint16_t monthCount;
    uint16_t stored; // bytes in the table area
    uint16_t year;   // today, when the load began
    uint8_t month;
    char line[lineSize];
};

// A number is followed by a blank or by the end of what the line holds; "#", ";" and 1Ah start a comment. A
// last line that ends the file without a line end ends at its NUL.
bool endsLine(char c) {
    return c == '\n' || c == endOfFile || c == '#' || c == ';' || c == 0;
}
const char* skipBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}
// Past a bad number: up to the next blank or line end.
const char* skipToken(const char* p) {
    while (!isBlank(*p) && *p != '\n' && *p != endOfFile && *p != 0) ++p;
    return p;
}

void noteError(Load& load) {
    if (load.error == 0) printBanner(2);
    load.error = flagOn;
}

void reportLine(Load& load, const char* reason) {
    noteError(load);
    printFormatted(2, holidayTexts::lineError, foundPath, load.lineNumber, reason);
}

void reportSizeLimit(Load& load) {
    noteError(load);
    printFormatted(2, holidayTexts::sizeLimit, foundPath);
    char* advice = blockText(holidaySizeLimitText);
    revealText(advice);
    printFormatted(2, advice);
}

// One byte into the table area; false (reported) when the table would grow past its area.
bool store(Load& load, uint32_t value) {
    if (load.stored == residentLayout::holidayTableSize) {
        reportSizeLimit(load);
        return false;
    }
    platform::pokeb(FarPtr{residentSegment, uint16_t(layout::holidayTableOffset() + load.stored)},
                    static_cast<uint8_t>(value));
    ++load.stored;
    return true;
}

// The equinox day that March's or September's group begins with, or 0: for the month of the load and the
// eleven after it, so this year's day until the month is past, then next year's.
uint8_t equinoxDay(const Load& load, uint32_t month) {
    if (month != 3 && month != 9) return 0;
    const uint16_t lastYear = firstEquinoxYear + equinoxYears - 1;
    if (load.year < firstEquinoxYear || load.year > lastYear) return 0;
    const uint16_t year = static_cast<uint16_t>(load.year + (load.month > month ? 1 : 0));
    if (year > lastYear) return 0;
    return (month == 3 ? marchEquinox : septemberEquinox)[year - firstEquinoxYear];
}

// Day numbers up to the end of the line, then the group end. False when the table is full.
bool readDays(Load& load, const char* p) {
    for (;;) {
        p = skipBlanks(p);
        if (endsLine(*p)) return store(load, 0);
        uint32_t day;
        const char* after = readDecimal(p, day);
        if (after == p || day == 0 || day > 31) {
            reportLine(load, holidayTexts::badDay);
            after = skipToken(after);
        }
        if (!store(load, day)) return false;
        p = after;
    }
}

// A month line from its first character: the month byte, the equinox day, the days. A month without days
// leaves no group. False when the table is full.
bool readMonthLine(Load& load, const char* p) {
    ++load.monthCount;
    uint32_t month;
    const char* after = readDecimal(p, month);
    if (load.monthTest != 0 &&
        (after == p || month == 0 || month > 12 || load.monthCount > 12 || month != load.monthCount)) {
        reportLine(load, holidayTexts::badMonth);
        load.monthTest = flagOff;
        after = skipToken(after);
    }
    if (!store(load, month)) return false;
    const uint8_t equinox = equinoxDay(load, month);
    if (equinox != 0) {
        if (!store(load, equinox)) return false;
    } else if (endsLine(*skipBlanks(after))) {
        --load.stored;
        return true;
    }
    return readDays(load, after);
}

bool endsInLineEnd(const char* piece, uint16_t length) {
    return piece[length - 1] == '\n' || piece[length - 1] == endOfFile;
}

// Reads on over the rest of a line too long for the buffer; false when the file ends first.
bool skipRestOfLine(Load& load, uint16_t handle) {
    for (;;) {
        const uint16_t n = readLine(load.line, lineSize, handle);
        if (n == 0) return false;
        if (endsInLineEnd(load.line, n)) return true;
    }
}

// Every line up to the end of the file; false when the table outgrew its area and the load ends at once.
bool readTable(Load& load, uint16_t handle) {
    for (;;) {
        const uint16_t n = readLine(load.line, lineSize, handle);
        if (n == 0) return true;
        ++load.lineNumber;
        if (n == lineSize - 1 && !endsInLineEnd(load.line, n)) {
            reportLine(load, holidayTexts::tooLong);
            if (!skipRestOfLine(load, handle)) return true;
            continue;
        }
        const char* p = skipBlanks(load.line);
        if (*p == endOfFile) return true;
        if (*p == '#' || *p == ';' || *p == '\n' || *p == 0) continue;
        if (!readMonthLine(load, p)) return false;
    }
}

// The handle of the file found, with its path in foundPath; -1 when it is found nowhere (or cannot be
// opened after all).
int16_t openTable() {
    if (findFileOnPath(holidayTexts::fileName, holidayTexts::calendarVariable, foundPath, pathRoom) < 0 &&
        findFileOnPath(holidayTexts::fileName, holidayTexts::programVariable, foundPath, pathRoom) < 0)
        return -1;
    return openFile(foundPath, forReading);
}

void today(Load& load) {
    platform::Regs r;
    r.ax = 0x2A00;
    platform::intr(0x21, r);
    load.year = r.cx;
    load.month = r.dh();
}

} // namespace

int16_t loadHolidays() {
    Load load{};
    load.monthTest = flagOn;
    today(load);
    const int16_t handle = openTable();
    if (handle < 0) {
        holidayMessage = holidayTexts::noTable;
        platform::pokew(FarPtr{residentSegment, residentLayout::holidayEndOffset()},
                        residentLayout::holidaySectionOffset());
        return 0;
    }
    const bool read = readTable(load, static_cast<uint16_t>(handle));
    closeFile(static_cast<uint16_t>(handle));
    if (!read || !store(load, 0)) return -1;
    if (load.monthTest != 0 && load.monthCount < 12) {
        noteError(load);
        printFormatted(2, holidayTexts::monthsMissing, foundPath);
    }
    std::strcat(foundPath, holidayTexts::loadedSuffix);
    holidayMessage = foundPath;
    if (load.error != 0) return -1;
    platform::pokew(FarPtr{residentSegment, residentLayout::holidayEndOffset()},
                    static_cast<uint16_t>(layout::holidayTableOffset() + load.stored));
    platform::pokew(blockField(residentSegment, offsetof(ResidentBlock, holidayHook)),
                    layout::holidayCheckEntry());
    return static_cast<int16_t>(load.stored);
}
