// The ten window layouts and the form summary of the settings report: the host build's. The real program
// has them in assembly (config/form.S), and the two are held to the same records and summaries.
#include "config/form.h"

#include "config/form_texts.h"
#include "runtime/chars.h"
#include "runtime/printf.h"

namespace {

// A form as written down: size, the eleven position bytes in record order, its template rows.
struct FormSource {
    uint8_t number;
    uint16_t width;
    uint16_t height;
    uint8_t positions[11];
    const char* rows[2];
};

constexpr uint16_t textLength(const char* text) {
    uint16_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

constexpr DisplayForm buildForm(const FormSource& s) {
    DisplayForm f{};
    f.formNumber = s.number;
    f.width = s.width;
    f.height = s.height;
    const uint8_t* p = s.positions;
    f.yearPos = p[0];
    f.monthPos = p[1];
    f.monthNamePos = p[2];
    f.dayPos = p[3];
    f.weekdayPos = p[4];
    f.kanjiWeekdayPos = p[5];
    f.hourPos = p[6];
    f.minutePos = p[7];
    f.secondPos = p[8];
    f.ampmPos = p[9];
    f.kanjiAmpmPos = p[10];
    uint16_t at = 0;
    for (uint16_t row = 0; row + 2 < s.height; ++row)
        for (const char* c = s.rows[row]; *c != 0; ++c) f.templateText[at++] = *c;
    return f;
}

using namespace formTexts;
constexpr FormSource sources[formCount] = {
    {1, 20, 4, {0x02, 0x07, 0x00, 0x0A, 0x0E, 0x00, 0x56, 0x59, 0x5C, 0x00, 0x00}, {form1Row1, form1Row2}},
    {2, 20, 4, {0x02, 0x07, 0x00, 0x0A, 0x0E, 0x00, 0x54, 0x57, 0x5A, 0x5D, 0x00}, {form2Row1, form2Row2}},
    {3, 28, 3, {0x12, 0x00, 0x0B, 0x0F, 0x17, 0x00, 0x02, 0x05, 0x08, 0x00, 0x00}, {form3Row1, nullptr}},
    {4, 33, 3, {0x17, 0x00, 0x10, 0x14, 0x1C, 0x00, 0x02, 0x05, 0x08, 0x0B, 0x00}, {form4Row1, nullptr}},
    {5, 12, 3, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x05, 0x08, 0x00, 0x00}, {form5Row1, nullptr}},
    {6, 17, 3, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x05, 0x08, 0x0B, 0x00}, {form6Row1, nullptr}},
    {7, 25, 4, {0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x59, 0x5C, 0x5F, 0x00, 0x00}, {form7Row1, form7Row2}},
    {8, 25, 4, {0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x5B, 0x5E, 0x61, 0x00, 0x58}, {form8Row1, form8Row2}},
    {9, 34, 3, {0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x18, 0x1B, 0x1E, 0x00, 0x00}, {form9Row1, nullptr}},
    {10, 39, 3, {0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x1D, 0x20, 0x23, 0x00, 0x1A}, {form10Row1, nullptr}},
};

// Cells each field takes, in the order of the position bytes. The ASCII AM/PM mark is "a" or "p", a cell
// the template keeps, and "m".
constexpr uint8_t fieldCells[11] = {4, 2, 3, 2, 3, 2, 2, 2, 2, 3, 2};

// A row is one interior row wide and no double-width character hangs over its end; only the two-byte
// characters of the template use bytes of 80h and above.
constexpr bool rowFits(const char* row, uint16_t width) {
    uint16_t n = textLength(row);
    if (n != width - 2) return false;
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t c = static_cast<uint8_t>(row[i]);
        if (isLeadByte(c)) {
            if (++i >= n) return false;
        } else if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

constexpr bool fieldsInside(const FormSource& s) {
    for (int i = 0; i < 11; ++i) {
        uint8_t p = s.positions[i];
        if (p == 0) continue;
        uint16_t row = p / 80, column = p % 80;
        if (row + 2 >= s.height || column < 1 || column + fieldCells[i] - 1 > s.width - 2) return false;
    }
    return true;
}

// The limits the resident save areas and the renderer rely on.
constexpr bool meetsLimits(const FormSource& s) {
    if (s.width < 3 || s.height < 3 || s.height > 4) return false;
    if (s.height * (s.width + 2) > formCharCellLimit || s.height * s.width > formAttrCellLimit) return false;
    if ((s.width - 2) * (s.height - 2) > formTemplateSize) return false;
    for (uint16_t row = 0; row + 2 < s.height; ++row)
        if (!rowFits(s.rows[row], s.width)) return false;
    return fieldsInside(s);
}

constexpr bool allMeetLimits() {
    for (uint8_t i = 0; i < formCount; ++i)
        if (sources[i].number != i + 1 || !meetsLimits(sources[i])) return false;
    return true;
}
static_assert(allMeetLimits(),
              "every form fits the resident save areas and keeps its fields inside the frame");

} // namespace

const DisplayForm displayForms[formCount] = {
    buildForm(sources[0]), buildForm(sources[1]), buildForm(sources[2]), buildForm(sources[3]),
    buildForm(sources[4]), buildForm(sources[5]), buildForm(sources[6]), buildForm(sources[7]),
    buildForm(sources[8]), buildForm(sources[9]),
};

void printFormSummary(const DisplayForm& form) {
    unsigned lines = form.height - 2;
    unsigned hours = (form.ampmPos != 0 || form.kanjiAmpmPos != 0) ? 12 : 24;
    bool dateShown = form.dayPos != 0;
    if (form.kanjiWeekdayPos != 0) {
        printFormatted(1, summaryJapanese, dateShown ? japaneseDateOn : japaneseDateOff, lines, hours);
    } else {
        printFormatted(1, summaryEnglish, dateShown ? dateOn : dateOff, lines == 1 ? oneLine : twoLines,
                       hours);
    }
}
