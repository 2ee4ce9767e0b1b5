// On the machine: the settings report of a copy, the usage text, the letter-Z message from the text block,
// and what a run prints for a refused option.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/default.h"
#include "getopt/parse.h"
#include "resident/residentblock.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/transient_call.h"
#include "sim/dos/sjis.h"

using namespace programtest;
using platform::FarPtr;

namespace {

const std::string esc = "\x1B";

// The copy pointers of a run, each at its part of one settings area.
std::vector<std::pair<uint16_t, FarPtr>> copyPointers(FarPtr area) {
    return {{layout::copyPlacement(), area},
            {layout::copyFrame(), platform::offsetBy(area, offsetof(SettingsArea, frameChars))},
            {layout::copyAttributes(), platform::offsetBy(area, offsetof(SettingsArea, frameAttr))},
            {layout::copyForm(), platform::offsetBy(area, offsetof(SettingsArea, form))},
            {layout::copyHotkey(), platform::offsetBy(area, offsetof(SettingsArea, hotkey))}};
}

// The real program's report (printSettingsReport at its linked address) inside the started program.
class SettingsReport : public ::testing::Test {
  protected:
    // Walks the arguments from the defaults, fills a settings area in the program's segment from the
    // working record as an installation would, lets change adjust it, points the copy pointers at it and
    // prints the report.
    sim::RunResult report(const std::vector<std::string>& args, const sim::BootConfig& config = {},
                          const std::function<void(SettingsArea&)>& change = {}) {
        Drive drive;
        auto system = boot(drive, config);
        sim::Machine& m = system->machine();
        return runProgramStarted(*system, [&](platform::Regs& r) {
            getopt_test::RealWalk walk(m, r.cs);
            const getopt_test::Walk walked = walk.parse(args);
            ASSERT_EQ(walked.result, 0);
            const FarPtr area{r.cs, static_cast<uint16_t>(layout::stackTop() + 0x800)};
            callTransientRoutine(m, r.cs, layout::fillCopyArea(), {area.off, walked.state.toggleWanted});
            if (change) change(*reinterpret_cast<SettingsArea*>(m.at(area)));
            for (const auto& [at, pointer] : copyPointers(area))
                std::memcpy(m.at(FarPtr{r.cs, at}), &pointer, sizeof pointer);
            callTransientRoutine(m, r.cs, layout::printSettingsReport(), {});
        });
    }

    // The report's lines in UTF-8, without their CR LF.
    std::vector<std::string> reportLines(const std::vector<std::string>& args,
                                         const sim::BootConfig& config = {},
                                         const std::function<void(SettingsArea&)>& change = {}) {
        const std::string text = sim::sjis::toUtf8(report(args, config, change).out);
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
};

// The report line that starts with the label (after its tab), or "" when there is none.
std::string lineOf(const std::vector<std::string>& lines, const std::string& label) {
    for (const std::string& line : lines)
        if (line.rfind("\t" + label, 0) == 0) return line;
    return "";
}

TEST_F(SettingsReport, DefaultsOnA25RowScreen) {
    const sim::RunResult result = report({});
    const std::string expected = "\r\n"
                                 "\t表示タイプ :  1 ( Date ON , 2-lines , 24-hours )\r\n"
                                 "\tホットキー : CTRL+GRPH+'Q'\r\n"
                                 "\t 表示方式  : Momentary\r\n"
                                 "\t 表示位置  : Line 19 , Column 59\r\n"
                                 "\t 文字属性  : " +
                                 esc + "[37mWhite" + esc +
                                 "[0m\r\n"
                                 "\t 曜日属性  : " +
                                 esc + "[31mSun" + esc + "[0m " + esc + "[37mMon" + esc + "[0m " + esc +
                                 "[37mTue" + esc + "[0m " + esc + "[37mWed" + esc + "[0m " + esc + "[37mThu" +
                                 esc + "[0m " + esc + "[37mFri" + esc + "[0m " + esc + "[35mSat" + esc +
                                 "[0m\r\n"
                                 "\t 枠タイプ  : " +
                                 esc + "[36mCyan" + esc +
                                 "[0m , Round\r\n"
                                 "\tメッセージ : Full\r\n";
    EXPECT_EQ(result.out, sjis(expected));
    EXPECT_EQ(result.err, "");
}

TEST_F(SettingsReport, HotkeyInTheBareSpelling) {
    const struct {
        std::string arg, shown;
    } cases[] = {
        {"F13", "F13"},
        {"GRPH+F1", "GRPH+F1"},
        {"CT+F10", "CTRL+F10"},
        {"CTRL+';'", "CTRL+';'"},
        {"'A'+SHIFT+GRPH+CTRL", "CTRL+GRPH+SHIFT+'A'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(lineOf(reportLines({c.arg}), "ホットキー"), "\tホットキー : " + c.shown);
    }
}

TEST_F(SettingsReport, PlacementAsTheCopyWillPlaceTheWindow) {
    sim::BootConfig rows20;
    rows20.rows = 20;
    sim::BootConfig withoutKeyLine;
    withoutKeyLine.fkeyLine = false;
    const struct {
        std::vector<std::string> args;
        sim::BootConfig config;
        std::string shown;
    } cases[] = {
        {{"-L0-5"}, {}, "Line 0 , Column 59"},         {{"-C99", "-T10"}, {}, "Line 20 , Column 41"},
        {{"-L5-2", "-C3-7"}, {}, "Line 3 , Column 0"}, {{}, rows20, "Line 14 , Column 59"},
        {{}, withoutKeyLine, "Line 19 , Column 59"}, // shown or hidden, the function-key line counts as a row
        {{"-F+", "-L3"}, {}, "Follow the Cursor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(lineOf(reportLines(c.args, c.config), " 表示位置"), "\t 表示位置  : " + c.shown);
    }
}

TEST_F(SettingsReport, ColoursModeFrameAndLevel) {
    const std::vector<std::string> lines = reportLines({"-A17", "-BF2", "-O+", "-Q9"});
    EXPECT_EQ(lineOf(lines, " 文字属性"), "\t 文字属性  : " + esc + "[47mWhite" + esc + "[0m");
    EXPECT_EQ(lineOf(lines, " 枠タイプ"), "\t 枠タイプ  : " + esc + "[31mRed" + esc + "[0m , Formal");
    EXPECT_EQ(lineOf(lines, " 表示方式"), "\t 表示方式  : Continuous");
    EXPECT_EQ(lineOf(lines, "メッセージ"), "\tメッセージ : Minimum");
    // Weekdays without a colour of their own are shown in the text colour, here in reverse.
    EXPECT_EQ(lineOf(lines, " 曜日属性"),
              "\t 曜日属性  : " + esc + "[31mSun" + esc + "[0m " + esc + "[47mMon" + esc + "[0m " + esc +
                  "[47mTue" + esc + "[0m " + esc + "[47mWed" + esc + "[0m " + esc + "[47mThu" + esc + "[0m " +
                  esc + "[47mFri" + esc + "[0m " + esc + "[35mSat" + esc + "[0m");
    const std::vector<std::string> spaceFrame = reportLines({"-BS", "-Q2"});
    EXPECT_EQ(lineOf(spaceFrame, " 枠タイプ"), "\t 枠タイプ  : " + esc + "[36mCyan" + esc + "[0m , Space");
    EXPECT_EQ(lineOf(spaceFrame, "メッセージ"), "\tメッセージ : Nothing");
}

TEST_F(SettingsReport, FrameNameOnlyForAKnownTopLeftCell) {
    for (uint16_t cell : {0x0141, 0x1098}) {
        const std::vector<std::string> lines =
            reportLines({}, {}, [cell](SettingsArea& area) { area.frameChars[2] = cell; });
        EXPECT_EQ(lineOf(lines, " 枠タイプ"), "\t 枠タイプ  : " + esc + "[36mCyan" + esc + "[0m") << cell;
    }
}

TEST_F(SettingsReport, WeekdayLineFollowsTheFormAndTheHolidaySwitch) {
    EXPECT_EQ(lineOf(reportLines({"-T5"}), " 曜日属性"), "") << "form 5 shows no weekday";
    EXPECT_EQ(lineOf(reportLines({"-WN"}), " 曜日属性"), "") << "weekday colours switched off";
    EXPECT_EQ(lineOf(reportLines({"-T9", "-WA:2::::7:"}), " 曜日属性"),
              "\t 曜日属性  : " + esc + "[37m日" + esc + "[0m " + esc + "[31m月" + esc + "[0m " + esc +
                  "[37m火" + esc + "[0m " + esc + "[37m水" + esc + "[0m " + esc + "[37m木" + esc + "[0m " +
                  esc + "[37m金" + esc + "[0m " + esc + "[37m土" + esc + "[0m");
}

const char* const usageLines[14] = {
    "\tOptions : -U{f|l|n}            : 常駐メモリ指定",
    "\t\t  -T<n>                : 表示タイプ指定",
    "\t\t  -K<Keys>             : ホットキー指定",
    "\t\t  -O{+|-}              : 表示方式指定",
    "\t\t  -L<n>                : ウィンドウ行位置指定",
    "\t\t  -C<n>                : ウィンドウ桁位置指定",
    "\t\t  -F{+|-}              : ウィンドウのカーソル追従",
    "\t\t  -A<n>                : 日付・時刻の属性指定",
    "\t\t  -W{n|s|a}[<n>[:...]] : 曜日の属性指定",
    "\t\t  -B[{r|f|s}<n>]       : 枠のタイプ・属性指定",
    "\t\t  -S                   : ホットキーの有効・無効",
    "\t\t  -Q{0|1|2}            : メッセージ表示レベル設定",
    "\t\t  -I                   : 常駐の抑制",
    "\t\t  -R                   : 解放",
};

std::string expectedUsage() {
    std::string text;
    for (const char* line : usageLines) text += sjis(line) + "\r\n";
    return text;
}

TEST(Usage, FourteenLinesToEitherHandle) {
    Drive drive;
    auto system = boot(drive);
    const auto usageTo = [&](uint16_t handle) {
        return runProgramStarted(*system, [&](platform::Regs& r) {
            callTransientRoutine(system->machine(), r.cs, layout::printUsage(), {handle});
        });
    };
    const sim::RunResult toOutput = usageTo(1);
    EXPECT_EQ(toOutput.out, expectedUsage());
    EXPECT_EQ(toOutput.err, "");
    const sim::RunResult toError = usageTo(2);
    EXPECT_EQ(toError.err, expectedUsage());
    EXPECT_EQ(toError.out, "");
}

// A whole run of the program with a refused option: banner, message, and at level 0 the usage text.
TEST(RefusedOption, RunPrintsTheMessageAndWhereDueTheUsage) {
    const struct {
        const char* tail;
        std::string message;
        bool usage;
    } cases[] = {
        {" -y", "\t-y : サポートしていないオプションです.\r\n", true},
        {" -Q1 -y", "\t-y : サポートしていないオプションです.\r\n", false}, // no usage below level 0
        {" /k", "\t特殊キーを含んでいません.\r\n", false},
        {" ctrl+'a'+'b'", "\t'B' : キーが多すぎます.\r\n", false},
        {" -l", "\t-l : 数値を指定してください.\r\n", false},
        {" -WS4", "\t-WS4 : 無効な指定です.\r\n", true},
        // letter Z answers with the message revealed from the text block
        {" -T3 -zap", "\t-z : 隠しオプションはありません.\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        Drive drive;
        auto system = boot(drive);
        const sim::RunResult result = system->runProgram("A:\\TOKIPOP.EXE", c.tail);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  banner() + sjis(c.message) + (c.usage ? "\r\n" + expectedUsage() : "") + "\r\n");
        EXPECT_FALSE(result.stayedResident);
    }
}

TEST(MessageLevel, NothingInstallsWithoutAWord) {
    Drive drive;
    auto system = boot(drive);
    const sim::RunResult result = system->runProgram("A:\\TOKIPOP.EXE", " -Q2");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.stayedResident);
    EXPECT_EQ(result.out, esc + "[>5l\r") << "only the console's cursor sequence";
    EXPECT_EQ(result.err, "");
}

} // namespace
