#include <gtest/gtest.h>

#include <cstring>

#include "config/form.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/transient_call.h"

using namespace programtest;

namespace {

struct FormCase {
    uint8_t width, height;
    std::vector<uint8_t> positions; // yearPos ... kanjiAmpmPos
    std::vector<std::string> rows;  // UTF-8
    std::string summary;            // UTF-8, as printed
};

const std::vector<FormCase> forms = {
    {20,
     4,
     {0x02, 0x07, 0x00, 0x0A, 0x0E, 0x00, 0x56, 0x59, 0x5C, 0x00, 0x00},
     {"     .  .  .(   ) ", "       :  :       "},
     "( Date ON , 2-lines , 24-hours )\r\n"},
    {20,
     4,
     {0x02, 0x07, 0x00, 0x0A, 0x0E, 0x00, 0x54, 0x57, 0x5A, 0x5D, 0x00},
     {"     .  .  .(   ) ", "     :  :    . .  "},
     "( Date ON , 2-lines , 12-hours )\r\n"},
    {28,
     3,
     {0x12, 0x00, 0x0B, 0x0F, 0x17, 0x00, 0x02, 0x05, 0x08, 0x00, 0x00},
     {"   :  :      .  .         "},
     "( Date ON , 1-line , 24-hours )\r\n"},
    {33,
     3,
     {0x17, 0x00, 0x10, 0x14, 0x1C, 0x00, 0x02, 0x05, 0x08, 0x0B, 0x00},
     {"   :  :    . .    .  .         "},
     "( Date ON , 1-line , 12-hours )\r\n"},
    {12,
     3,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x05, 0x08, 0x00, 0x00},
     {"   :  :   "},
     "( Date OFF , 1-line , 24-hours )\r\n"},
    {17,
     3,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x05, 0x08, 0x0B, 0x00},
     {"   :  :    . . "},
     "( Date OFF , 1-line , 12-hours )\r\n"},
    {25,
     4,
     {0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x59, 0x5C, 0x5F, 0x00, 0x00},
     {"     年   月   日 (  ) ", "          :  :         "},
     "( 日付あり , 2 行 , 24 時間制 )\r\n"},
    {25,
     4,
     {0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x5B, 0x5E, 0x61, 0x00, 0x58},
     {"     年   月   日 (  ) ", "     午     :  :       "},
     "( 日付あり , 2 行 , 12 時間制 )\r\n"},
    {34,
     3,
     {0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x18, 0x1B, 0x1E, 0x00, 0x00},
     {"     年   月   日 (  )   :  :   "},
     "( 日付あり , 1 行 , 24 時間制 )\r\n"},
    {39,
     3,
     {0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x1D, 0x20, 0x23, 0x00, 0x1A},
     {"     年   月   日 (  ) 午     :  :   "},
     "( 日付あり , 1 行 , 12 時間制 )\r\n"},
};

// Where form n's record lies in the real program's image.
uint16_t realFormOffset(uint8_t n) {
    return static_cast<uint16_t>(layout::displayForms() + (n - 1) * sizeof(DisplayForm));
}

// Form n's record as TOKIPOP.EXE holds it.
std::vector<uint8_t> formRecord(uint8_t n) {
    static const std::vector<uint8_t> file = builtProgram();
    const auto record = file.begin() + static_cast<ptrdiff_t>(fileOffset(realFormOffset(n)));
    return {record, record + sizeof(DisplayForm)};
}

TEST(DisplayForms, HoldTheTenRecordsByteForByte) {
    for (uint8_t n = 1; n <= formCount; ++n) {
        const FormCase& c = forms[n - 1];
        std::vector<uint8_t> expected(sizeof(DisplayForm), 0);
        expected[0] = n;
        expected[1] = c.width;
        expected[3] = c.height;
        std::copy(c.positions.begin(), c.positions.end(), expected.begin() + 5);
        std::string templateBytes;
        for (const std::string& row : c.rows) templateBytes += sjis(row);
        ASSERT_LE(templateBytes.size(), formTemplateSize);
        std::copy(templateBytes.begin(), templateBytes.end(), expected.begin() + 16);
        EXPECT_EQ(formRecord(n), expected) << "form " << int(n);
    }
}

// The routine prints the records of its own program's table.
TEST(DisplayForms, SummariesAsTheReportPrintsThem) {
    Drive drive;
    auto system = boot(drive);
    sim::RunResult result = runProgramStarted(*system, [&](platform::Regs& r) {
        for (uint8_t n = 1; n <= formCount; ++n)
            callTransientRoutine(system->machine(), r.cs, layout::printFormSummary(), {realFormOffset(n)});
    });
    std::string expected;
    for (const FormCase& c : forms) expected += sjis(c.summary);
    EXPECT_EQ(result.out, expected);
}

} // namespace
