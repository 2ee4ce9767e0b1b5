// The maintenance keywords at the prompt: storing the text block complemented or plain in the program file,
// the revision lines, the state dump with and without a copy; the -P sequence; file time stamps as text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <utility>

#include "install/session.h"
#include "maintenance/geheim.h"
#include "runtime/layout.h"
#include "runtime/transient_call.h"

namespace {

using namespace installtest;

constexpr uint8_t returnKey = 0x1C;

time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

const time_t stamp2001 = localTime(2001, 3, 5, 13, 7, 42);

fs::path programOn(const Drive& drive) {
    return drive.path() / "TOKIPOP.EXE";
}

void setModified(const fs::path& file, time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

time_t modified(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mtime;
}

std::vector<uint8_t> contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> storedPlain() {
    std::vector<uint8_t> file = builtProgram();
    flipTextBlock(file);
    return file;
}

sim::RunResult run(sim::System& system, const std::string& tail) {
    return system.runProgram("A:\\TOKIPOP.EXE", tail);
}

std::string failure(const std::string& message) {
    return banner() + sjis(message) + crlf;
}

const std::string hiddenText =
    sjis("\r\n\tTOKIPOP はいつでも時刻を知らせる PC-98 のポップアップ時計です.\r\n\t時間を大切に.\r\n\r\n");

TEST(MaintenanceKeywords, OnlyTheFirstArgumentInAnyCaseAndOnlyTheWholeWord) {
    struct Case {
        const char* tail;
        int exitCode;
        std::string outStart, err;
    };
    const std::vector<Case> cases = {
        {" sealtexts", 1, "", failure("\tテキストブロックはすでに反転形式で格納されています.\r\n")},
        {" Revisions -Z", 0, banner() + "\tmain.cpp     :", ""}, // the rest of the line is not looked at
        {" -Z REVISIONS", 1, "", failure("\t-Z : 隠しオプションはありません.\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        Drive drive;
        auto system = boot(drive);
        sim::RunResult r = run(*system, c.tail);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart);
        EXPECT_EQ(r.err, c.err);
    }
    // One character more is no keyword: the option parser takes it for a hotkey and refuses it.
    Drive drive;
    auto system = boot(drive);
    sim::RunResult longer = run(*system, " REVISIONSX");
    EXPECT_EQ(longer.exitCode, 1);
    EXPECT_EQ(longer.out, "");
    EXPECT_NE(longer.err.find(sjis("\tREVISIONSX : 無効な指定です.\r\n")), std::string::npos);
}

// dispatchMaintenance called in the loaded program over an argument vector laid out as the start-up lays it
// out (near offsets, the program path first, 0 last), each case in a program loaded afresh: the keywords it
// tries are revealed in the block.
TEST(MaintenanceKeywords, TheDispatchAnswersForTheFirstArgumentOnly) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int16_t result;
        uint16_t count = 0; // argCount when not the vector's
    };
    const std::vector<Case> cases = {
        {"a keyword that runs", {"REVISIONS"}, 1},
        {"in any case", {"rEvIsIoNs", "-Z"}, 1},
        {"a keyword that fails", {"SEALTEXTS"}, -1},
        {"one character more", {"REVISIONSX"}, 0},
        {"one character less", {"REVISION"}, 0},
        {"an option", {"-P"}, 0},
        {"an empty argument", {""}, 0},
        {"the keyword second", {"-Z", "DUMPSTATE"}, 0},
        {"no argument but the path", {"OPENTEXTS"}, 0, 1},
        {"longer than a command line", {std::string(200, 'R')}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drive drive;
        auto system = boot(drive);
        runBody(*system, [&](platform::Regs& r) {
            sim::Machine& m = system->machine();
            SegmentArea area(m, r.cs, static_cast<uint16_t>(layout::stackTop() + 0x400));
            std::vector<uint16_t> vector{area.placeText("A:\\TOKIPOP.EXE")};
            for (const std::string& arg : c.args) vector.push_back(area.placeText(arg.c_str()));
            const uint16_t count = c.count != 0 ? c.count : static_cast<uint16_t>(vector.size());
            vector.push_back(0);
            const uint16_t vectorAt =
                area.place(vector.data(), static_cast<uint16_t>(vector.size() * sizeof(uint16_t)));
            std::memcpy(m.at(FarPtr{r.cs, layout::argVector()}), &vectorAt, sizeof vectorAt);
            std::memcpy(m.at(FarPtr{r.cs, layout::argCount()}), &count, sizeof count);
            EXPECT_EQ(static_cast<int16_t>(callTransientRoutine(m, r.cs, layout::dispatchMaintenance(), {})),
                      c.result);
        });
    }
}

TEST(MaintenanceKeywords, StoringTheBlockAsItIsAlreadyStoredChangesNothing) {
    struct Case {
        const char* form;
        std::vector<uint8_t> file;
        const char* tail;
        const char* word;
    };
    const std::vector<Case> cases = {
        {"complemented", builtProgram(), " SEALTEXTS", "反転形式"},
        {"plain", storedPlain(), " OPENTEXTS", "平文形式"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        Drive drive(c.file);
        setModified(programOn(drive), stamp2001);
        auto system = boot(drive);
        sim::RunResult r = run(*system, c.tail);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  failure(std::string("\tテキストブロックはすでに") + c.word + "で格納されています.\r\n"));
        EXPECT_EQ(contents(programOn(drive)), c.file);
        EXPECT_EQ(modified(programOn(drive)), stamp2001);
    }
}

TEST(MaintenanceKeywords, PlainThenComplementedGivesTheBuiltFileBackAndTheProgramRunsEitherWay) {
    const std::vector<uint8_t> built = builtProgram();
    Drive drive;
    const fs::path file = programOn(drive);
    setModified(file, stamp2001);
    auto system = boot(drive);
    auto runsFromThisFile = [&] {
        sim::RunResult hidden = run(*system, " -H");
        EXPECT_EQ(hidden.exitCode, 0);
        EXPECT_EQ(hidden.out, hiddenText);
        EXPECT_EQ(run(*system, " -Z").err, failure("\t-Z : 隠しオプションはありません.\r\n"));
    };

    sim::RunResult plain = run(*system, " OPENTEXTS");
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out, banner() + sjis("\tテキストブロックを平文形式で格納しました.\r\n\r\n"));
    EXPECT_EQ(contents(file), storedPlain());
    EXPECT_EQ(modified(file), stamp2001);
    runsFromThisFile();

    sim::RunResult complemented = run(*system, " sealTexts");
    EXPECT_EQ(complemented.exitCode, 0);
    EXPECT_EQ(complemented.out, banner() + sjis("\tテキストブロックを反転形式で格納しました.\r\n\r\n"));
    EXPECT_EQ(contents(file), built);
    EXPECT_EQ(modified(file), stamp2001);
    runsFromThisFile();
}

// The run of A:\TOKIPOP.EXE with a tail, with something done once at the moment the program asks DOS for the
// memory block it loads its own file into (INT 21h 48h for 0FFFh paragraphs), before DOS answers: behind the
// program's checks of its file, ahead of the rewrite.
class AtFileBlock {
  public:
    static sim::RunResult run(sim::System& system, const std::string& tail, std::function<void()> action) {
        sim::registerNative(id, handler, "the test's hook at the program file's memory block");
        action_ = std::move(action);
        sim::Machine& m = system.machine();
        before_ = m.vector(0x21);
        m.setVector(0x21, m.romEntry(id));
        sim::RunResult r = system.runProgram("A:\\TOKIPOP.EXE", tail);
        m.setVector(0x21, before_);
        EXPECT_FALSE(action_) << "the program never asked for its file's block";
        return r;
    }

  private:
    static constexpr sim::NativeId id = sim::nativeIds::fixtureBase + 0x1C0;
    static void handler(platform::Regs& r) {
        if (r.ah() == 0x48 && r.bx == 0x0FFF && action_) std::exchange(action_, nullptr)();
        platform::chainInterrupt(before_, r);
    }
    static inline std::function<void()> action_;
    static inline platform::FarPtr before_{0, 0};
};

// A rewrite that DOS refuses or cuts short: the run reports which file it could not write (or read) and the
// file keeps every byte, its length, date and time. A write that fails after part of the file was written is
// undone by writing the original bytes back; a DOS whose every write comes up short still takes them back.
TEST(MaintenanceKeywords, ARewriteThatFailsLeavesTheFileAsItWas) {
    const uint16_t pastTheBlocksStart = static_cast<uint16_t>(fileOffset(image::textBlockOffset()) + 40);
    struct Case {
        const char* what;
        std::function<void(sim::dos::Faults&, const fs::path&)> fault;
        const char* message;
    };
    const char* const unwritable = "\tA:\\TOKIPOP.EXE に書き込めません.\r\n";
    const std::vector<Case> cases = {
        {"read-only file",
         [](auto&, const fs::path& p) { fs::permissions(p, fs::perms::owner_read | fs::perms::group_read); },
         unwritable},
        {"write fails", [](auto& f, auto&) { f.failingWrites = 1, f.writeFails = true; }, unwritable},
        {"write fails, and so does the way back",
         [](auto& f, auto&) { f.failingWrites = 2, f.writeFails = true; }, unwritable},
        {"write comes up short inside the block",
         [&](auto& f, auto&) { f.failingWrites = 1, f.shortWriteBytes = pastTheBlocksStart; }, unwritable},
        {"every write comes up short",
         [&](auto& f, auto&) { f.failingWrites = 2, f.shortWriteBytes = pastTheBlocksStart; }, unwritable},
        {"no memory for the file", [](auto& f, auto&) { f.refuseMemory = true; },
         "\tドライブ A: のプログラムファイルを読めません.\r\n"},
    };
    const std::vector<uint8_t> built = builtProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drive drive;
        const fs::path file = programOn(drive);
        setModified(file, stamp2001);
        auto system = boot(drive);
        const sim::RunResult r =
            AtFileBlock::run(*system, " OPENTEXTS", [&] { c.fault(system->kernel().faults(), file); });
        system->kernel().faults() = {};
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, failure(c.message));
        EXPECT_EQ(contents(file), built);
        EXPECT_EQ(modified(file), stamp2001);
    }
}

// The real program on the machine, its file rewritten but its date and time not set back: the run reports
// that it could not write the file and ends with exit code 1. The original bytes go back over the file, and
// with them the date and time once DOS lets them be set.
TEST(MaintenanceKeywords, ARewriteWhoseDateRestoreFailsReportsItsWriteFailure) {
    struct Case {
        const char* what;
        uint16_t failingStamps;
        bool dateKept;
    };
    const std::vector<uint8_t> built = builtProgram();
    for (const Case& c : {Case{"the date restore fails once", 1, true},
                          Case{"it fails again after the way back", 2, false}}) {
        SCOPED_TRACE(c.what);
        Drive drive;
        const fs::path file = programOn(drive);
        setModified(file, stamp2001);
        auto system = boot(drive);
        system->kernel().faults().failingStamps = c.failingStamps;
        const sim::RunResult r = run(*system, " OPENTEXTS");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, failure("\tA:\\TOKIPOP.EXE に書き込めません.\r\n"));
        EXPECT_EQ(contents(file), built);
        if (c.dateKept) {
            EXPECT_EQ(modified(file), stamp2001);
        }
    }
}

// The file on the drive no longer holds one of the block's markers as the running program knows it: nothing
// is written, and the marker is named as it reads plain.
TEST(MaintenanceKeywords, AFileWithoutOneOfTheBlocksMarkersIsLeftAlone) {
    struct Case {
        const char* marker;
        uint16_t alteredAt; // from the block's start
    };
    const std::vector<Case> cases = {
        {"[TEXTS]", 3},
        {"(なし)", textBlock::closingFieldOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        Drive drive;
        const fs::path path = programOn(drive);
        std::vector<uint8_t> altered = builtProgram();
        altered[fileOffset(image::textBlockOffset() + c.alteredAt)] ^= 0x01;
        auto system = boot(drive);
        const sim::RunResult r = AtFileBlock::run(*system, " OPENTEXTS", [&] {
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(altered.data()),
                       static_cast<std::streamsize>(altered.size()));
        });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err,
                  failure(std::string("\tプログラムファイルに目印 ") + c.marker + " が見つかりません.\r\n"));
        EXPECT_EQ(contents(path), altered);
    }
}

TEST(MaintenanceKeywords, RevisionLinesInModuleOrder) {
    Drive drive;
    auto system = boot(drive);
    sim::RunResult r = run(*system, " REVISIONS");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner() + "\tmain.cpp     :1.30 1995/01/28 14:05:09 tokipop Exp \r\n"
                                "\tgetopt.cpp   :1.22 1995/01/20 21:40:12 tokipop Exp \r\n"
                                "\tform.cpp     :1.8 1994/12/11 10:02:45 tokipop Exp \r\n"
                                "\tdefault.cpp  :1.6 1994/12/11 10:03:30 tokipop Exp \r\n"
                                "\ttsrmain.cpp  :1.27 1995/01/28 13:51:02 tokipop Exp \r\n"
                                "\thandler.cpp  :1.41 1995/01/27 23:18:56 tokipop Exp \r\n"
                                "\tklinectl.cpp :1.5 1994/11/03 19:27:40 tokipop Exp \r\n"
                                "\tholiday.cpp  :1.13 1995/01/15 16:44:21 tokipop Exp \r\n"
                                "\tgeheim.cpp   :1.9 1995/01/22 02:10:33 tokipop Exp \r\n"
                                "\r\n");
}

std::string programLines(const char* blockWord) {
    return sjis(std::string("\t保守用の状態表示\r\n\r\n"
                            "\tプログラムファイル     : A:\\TOKIPOP.EXE\r\n"
                            "\t日付と時刻             : 01/03/05 13:07:42\r\n"
                            "\t登録されたファイル名   : TOKIPOP.EXE\r\n"
                            "\tバージョン             : 1.306\r\n"
                            "\tテキストブロック       : ") +
                blockWord + "\r\n");
}

TEST(StateDump, WithoutACopyTheProgramFileOnly) {
    struct Case {
        const char* form;
        std::vector<uint8_t> file;
        const char* word;
    };
    const std::vector<Case> cases = {
        {"complemented", builtProgram(), "反転"},
        {"plain", storedPlain(), "平文"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        Drive drive(c.file);
        setModified(programOn(drive), stamp2001);
        auto system = boot(drive);
        sim::RunResult r = run(*system, " DUMPSTATE");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, banner() + programLines(c.word) + crlf);
    }
}

std::string hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

std::string copyLines(Session& s, const std::string& versionLine, const std::string& takenOver) {
    const CopyFound copy = *s.copy();
    const uint16_t paragraphs = s.machine().readWord(FarPtr{static_cast<uint16_t>(copy.psp - 1), 3});
    return sjis("\r\n\t常駐部\r\n"
                "\t識別文字列             : TOKIPOPX002\r\n" +
                versionLine +
                "\tMultiplex ID           : C0\r\n"
                "\tメモリブロック         : " +
                hex4(copy.psp) +
                "\r\n"
                "\t大きさ                 : " +
                std::to_string(paragraphs * 16) +
                " バイト\r\n"
                "\t横取りした割り込み     : 09 0A 18 1C 28 2F\r\n"
                "\t後から奪われた割り込み : " +
                takenOver + "\r\n\r\n");
}

std::string dumpOf(Session& s) {
    sim::RunResult r = s.tokipop(" DUMPSTATE");
    EXPECT_EQ(r.exitCode, 0);
    const std::string head = banner() + sjis("\t保守用の状態表示\r\n\r\n");
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    const size_t copyPart = r.out.find(sjis("\r\n\t常駐部"));
    return copyPart == std::string::npos ? "" : r.out.substr(copyPart);
}

TEST(StateDump, TheCopyAndTheVectorsTakenOverSinceIt) {
    Session s;
    ASSERT_TRUE(s.tokipop().stayedResident);
    const std::string version = "\t常駐部の版             : 1.306\r\n";
    EXPECT_EQ(dumpOf(s), copyLines(s, version, "(なし)"));

    ASSERT_TRUE(s.exec("Z:HOOK 2F").stayedResident);
    EXPECT_EQ(dumpOf(s), copyLines(s, version, "2F"));
}

TEST(StateDump, TheCopysVersionTextAsAWordOrWhole) {
    struct Case {
        const char* text; // six bytes with the NUL, as the copy's field holds them
        std::string line;
    };
    const std::vector<Case> cases = {
        {"$ 9 x", "\t常駐部の版             : 9\r\n"},
        {"2.000", "\t常駐部の版             : 2.000\r\n"},
        {"$ 9xx", ""}, // no second blank
        {"v1.30", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Session s;
        ASSERT_TRUE(s.tokipop().stayedResident);
        std::memcpy(s.copy()->block().versionText, c.text, sizeof(ResidentBlock::versionText));
        EXPECT_EQ(dumpOf(s), copyLines(s, c.line, "(なし)"));
    }
}

double secondsOf(uint64_t duration) {
    return static_cast<double>(duration) / sim::second;
}

TEST(PauseOption, AtInstallation) {
    const std::string enabled = sjis("ホットキーは有効です.\r\n");
    struct Case {
        const char* tail;
        std::string outEnd; // what the installation prints last
    };
    const std::vector<Case> cases = {
        {" -P -Q2", ""}, // nothing but the cursor switched on
        {" -Pxy -Q1", enabled + sjis("\r\n\t-Pxy : おつかれさまでした.\r\n") + crlf},
        {" -Pxy -Q8", enabled + sjis("-Pxy : おつかれさまでした.\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        Session s;
        const uint64_t start = s.machine().now();
        sim::RunResult r = s.tokipop(c.tail);
        const double seconds = secondsOf(s.machine().now() - start);
        EXPECT_TRUE(r.stayedResident);
        if (c.outEnd.empty()) {
            EXPECT_EQ(r.out, cursorOn);
        } else {
            ASSERT_GE(r.out.size(), c.outEnd.size());
            EXPECT_EQ(r.out.substr(r.out.size() - c.outEnd.size()), c.outEnd);
        }
        // 65,535 lines of the 400-line display (2.64 s), and the installation's own moment (the real
        // program's, with its file check: about 0.18 s).
        EXPECT_GT(seconds, 2.6);
        EXPECT_LT(seconds, 2.9);
    }
}

TEST(PauseOption, WithACopyAtTheConsoleThePromptsWaitForKeys) {
    const std::string first = "\x1B"
                              "E\x1B"
                              "M\r\t-Pq" +
                              sjis(" : 何かキーを押してください.");
    const std::string second = "\r\n\x1B"
                               "E\x1B"
                               "M\r\t" +
                               sjis("時は金なり. もう一度キーを押してください.");
    const std::string farewell = sjis("\r\n\t-Pq : おつかれさまでした.\r\n");
    for (const char* tail : {" -Pq", " -Pq -I"}) { // -I does not count as an argument
        SCOPED_TRACE(tail);
        Session s;
        ASSERT_TRUE(s.tokipop().stayedResident);
        sim::Machine& m = s.machine();
        m.setDeadline(m.now() + 20 * sim::second);

        std::vector<std::string> seen;
        const uint64_t start = m.now();
        std::function<void(size_t)> keyAt;
        const double keyTimes[] = {0.5, 1.5};
        keyAt = [&](size_t i) {
            if (i == 2) return;
            m.setAlarm(start + static_cast<uint64_t>(keyTimes[i] * sim::second), [&, i] {
                seen.push_back(s.system().kernel().capturedOutput());
                m.pressKey(returnKey);
                m.releaseKey(returnKey);
                keyAt(i + 1);
            });
        };
        keyAt(0);
        sim::RunResult r = s.tokipop(tail);
        m.setDeadline(0);

        EXPECT_EQ(r.exitCode, 0);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], banner() + first);
        EXPECT_EQ(seen[1], banner() + first + crlf + second);
        const std::string expectedStart = seen[1] + crlf + farewell;
        EXPECT_EQ(r.out.substr(0, expectedStart.size()), expectedStart);
        EXPECT_GT(secondsOf(m.now() - start), 1.5 + 2.6);
    }
}

TEST(PauseOption, WithOtherArgumentsOnlyThePause) {
    Session s;
    ASSERT_TRUE(s.tokipop().stayedResident);
    const uint64_t start = s.machine().now();
    sim::RunResult r = s.tokipop(" -Pq -T3");
    EXPECT_EQ(r.exitCode, 0);
    const std::string expectedStart =
        banner() + sjis("\t設定を変更しました.\r\n\r\n\t-Pq : おつかれさまでした.\r\n");
    EXPECT_EQ(r.out.substr(0, expectedStart.size()), expectedStart);
    EXPECT_LT(secondsOf(s.machine().now() - start), 2.9);
}

// fileDateTimeText run into text (18 bytes and a byte behind them): the routine gets the path and a copy of
// text in the program's segment above the stack.
uint16_t fileDateTimeTextOf(sim::System& system, uint16_t segment, const char* path, char (&text)[19]) {
    SegmentArea area(system.machine(), segment, static_cast<uint16_t>(layout::stackTop() + 0x400));
    const uint16_t pathAt = area.placeText(path);
    const uint16_t textAt = area.place(text, sizeof text);
    const uint16_t n =
        callTransientRoutine(system.machine(), segment, layout::fileDateTimeText(), {pathAt, textAt});
    area.read(textAt, text, sizeof text);
    return n;
}

TEST(FileDateTimeText, TwoDigitFieldsOrEmpty) {
    struct Case {
        time_t stamp;
        const char* text;
    };
    const std::vector<Case> cases = {
        {stamp2001, "01/03/05 13:07:42"},
        {localTime(1999, 12, 31, 23, 59, 58), "99/12/31 23:59:58"},
        {localTime(1980, 1, 1, 0, 0, 0), "80/01/01 00:00:00"},
        {localTime(2000, 2, 29, 9, 5, 4), "00/02/29 09:05:04"},
        {localTime(2107, 12, 31, 23, 59, 58), "07/12/31 23:59:58"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Drive drive;
        setModified(programOn(drive), c.stamp);
        auto system = boot(drive);
        runBody(*system, [&](platform::Regs& r) {
            char text[19] = "untouched";
            text[18] = '#';
            EXPECT_EQ(fileDateTimeTextOf(*system, r.cs, "A:\\TOKIPOP.EXE", text), 17);
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(text[18], '#') << "nothing past the 18 bytes";
            EXPECT_EQ(fileDateTimeTextOf(*system, r.cs, "A:\\NONE.TBL", text), 0);
            EXPECT_STREQ(text, "");
        });
    }
}

// The block's routines run on the loaded image; texts by their offsets in the program's segment, the
// routines' buffers above the stack.
class BlockRoutines {
  public:
    BlockRoutines(sim::System& system, uint16_t segment) : machine_(system.machine()), segment_(segment) {}

    uint16_t textAt(BlockText id) { return call(layout::blockText(), {id}); }
    uint8_t state() { return static_cast<uint8_t>(call(layout::blockComplemented(), {})); }
    void reveal(uint16_t text) { call(layout::revealText(), {text}); }
    // readBlockText into a buffer of size bytes, with a guard byte behind it that must stay.
    std::string read(BlockText id, uint16_t size) {
        std::vector<char> buffer(size + 1u, '#');
        SegmentArea area(machine_, segment_, areaStart());
        const uint16_t at = area.place(buffer.data(), static_cast<uint16_t>(buffer.size()));
        call(layout::readBlockText(), {id, at, size});
        area.read(at, buffer.data(), static_cast<uint16_t>(buffer.size()));
        EXPECT_EQ(buffer[size], '#') << "nothing past the buffer's " << size << " bytes";
        return std::string(buffer.data(), ::strnlen(buffer.data(), size));
    }

    // findBytes over the first length bytes of range, which lie in the program's segment but reach the
    // routine through a segment 10h paragraphs higher, so that a routine taking the program's own segment
    // for the range's shows; the pattern near.
    uint16_t find(const std::string& range, uint16_t length, const std::string& pattern) {
        SegmentArea area(machine_, segment_, areaStart());
        const uint16_t rangeAt = area.place(range.data(), static_cast<uint16_t>(range.size()));
        const uint16_t patternAt = area.place(pattern.data(), static_cast<uint16_t>(pattern.size()));
        const platform::FarPtr far = higherView(rangeAt);
        const auto patternLength = static_cast<uint16_t>(pattern.size());
        return call(layout::findBytes(), {far.off, far.seg, length, patternAt, patternLength});
    }
    // complementBytes from..to, counted from the start of bytes, through the higher segment as above; the
    // bytes afterwards.
    std::vector<uint8_t> complement(const std::vector<uint8_t>& bytes, uint16_t from, uint16_t to) {
        SegmentArea area(machine_, segment_, areaStart());
        const uint16_t at = area.place(bytes.data(), static_cast<uint16_t>(bytes.size()));
        const platform::FarPtr far = higherView(at);
        const auto start = static_cast<uint16_t>(far.off + from), end = static_cast<uint16_t>(far.off + to);
        call(layout::complementBytes(), {far.seg, start, end});
        std::vector<uint8_t> out(bytes.size());
        area.read(at, out.data(), static_cast<uint16_t>(out.size()));
        return out;
    }

  private:
    static uint16_t areaStart() { return static_cast<uint16_t>(layout::stackTop() + 0x400); }
    platform::FarPtr higherView(uint16_t offset) const {
        return {static_cast<uint16_t>(segment_ + 0x10), static_cast<uint16_t>(offset - 0x100)};
    }
    uint16_t call(uint16_t routine, const std::vector<uint16_t>& words) {
        return callTransientRoutine(machine_, segment_, routine, words);
    }
    sim::Machine& machine_;
    uint16_t segment_;
};

std::vector<uint8_t> loadedBlock(sim::System& system, uint16_t segment) {
    const uint8_t* at = system.machine().at(platform::FarPtr{segment, image::textBlockOffset()});
    return {at, at + textBlock::size};
}

// The block as the built file stores it, stored plain, and with its state byte altered, which the routines
// take for complemented: any state but 00h.
struct StoredForm {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> prepare;
    uint8_t state;
    bool complemented;
};

const StoredForm storedForms[] = {
    {"complemented", [](std::vector<uint8_t>&) {}, 0xFF, true},
    {"plain", flipTextBlock, 0x00, false},
    {"state byte altered",
     [](std::vector<uint8_t>& f) { f[fileOffset(image::textBlockOffset() + textBlock::stateOffset)] = 0x55; },
     0x55, true},
};

class TextBlockRoutines : public ::testing::Test {
  protected:
    // Runs body in a started program once for each way the block may be stored.
    void inEachStoredForm(
        const std::function<void(const StoredForm&, BlockRoutines&, sim::System&, uint16_t segment)>& body) {
        for (const StoredForm& form : storedForms) {
            SCOPED_TRACE(form.name);
            std::vector<uint8_t> file = builtProgram();
            form.prepare(file);
            Drive drive(file);
            auto system = boot(drive);
            runBody(*system, [&](platform::Regs& r) {
                BlockRoutines block(*system, r.cs);
                body(form, block, *system, r.cs);
            });
        }
    }
};

TEST_F(TextBlockRoutines, FindEveryTextAndReadItPlainLeavingTheBlockAsItIs) {
    inEachStoredForm([](const StoredForm& form, BlockRoutines& block, sim::System& system, uint16_t segment) {
        const std::vector<uint8_t> before = loadedBlock(system, segment);
        EXPECT_EQ(block.state(), form.state);
        for (uint8_t id = 0; id < blockTextCount; ++id) {
            SCOPED_TRACE(textBlock::plainTexts[id]);
            const auto text = static_cast<BlockText>(id);
            EXPECT_EQ(block.textAt(text), image::textBlockOffset() + textBlock::textOffset(id));
            EXPECT_EQ(block.read(text, 512), textBlock::plainTexts[id]);
        }
        EXPECT_EQ(loadedBlock(system, segment), before);
    });
}

TEST_F(TextBlockRoutines, ReadingIsCutShortToTheBuffer) {
    Drive drive;
    auto system = boot(drive);
    runBody(*system, [&](platform::Regs& r) {
        BlockRoutines block(*system, r.cs);
        const std::string name = geheimTexts::programFileName;
        const auto length = static_cast<uint16_t>(name.size());
        const struct {
            uint16_t size;
            std::string text;
        } cases[] = {
            {1, ""},
            {4, name.substr(0, 3)},
            {length, name.substr(0, length - 1u)},
            {static_cast<uint16_t>(length + 1), name},
            {static_cast<uint16_t>(length + 2), name},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.size);
            EXPECT_EQ(block.read(programFileNameText, c.size), c.text);
        }
    });
}

// Revealed one by one in block order, the texts come out plain each up to its own NUL, the next text still
// as stored; at the end everything from the first text to the closing field reads plain. Stored plain, the
// block does not change.
TEST_F(TextBlockRoutines, RevealTurnsOneTextPlainUpToItsNul) {
    inEachStoredForm([](const StoredForm& form, BlockRoutines& block, sim::System& system, uint16_t segment) {
        const std::vector<uint8_t> stored = loadedBlock(system, segment);
        for (uint8_t id = 0; id < blockTextCount; ++id) {
            SCOPED_TRACE(textBlock::plainTexts[id]);
            block.reveal(static_cast<uint16_t>(image::textBlockOffset() + textBlock::textOffset(id)));
            const std::vector<uint8_t> now = loadedBlock(system, segment);
            const char* plain = textBlock::plainTexts[id];
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(now.data() + textBlock::textOffset(id))),
                      plain);
            const uint16_t next = textBlock::textOffset(static_cast<uint8_t>(id + 1));
            EXPECT_EQ(now[next], stored[next]) << "the next text is left as stored";
        }
        std::vector<uint8_t> expected = stored;
        for (uint16_t i = textBlock::firstTextOffset; i < textBlock::closingFieldOffset; ++i)
            if (form.complemented) expected[i] = static_cast<uint8_t>(~expected[i]);
        EXPECT_EQ(loadedBlock(system, segment), expected);
    });
}

// The search that finds the block's markers in the loaded file: only an occurrence wholly inside the range,
// the first of several, found again after a match broken off.
TEST_F(TextBlockRoutines, FindBytesFindsTheFirstWholeOccurrence) {
    const struct {
        std::string range;
        uint16_t length;
        std::string pattern;
        uint16_t at;
    } cases[] = {
        {"abcab", 5, "ab", 0},
        {"xxab", 4, "ab", 2},
        {"xxab", 3, "ab", noPosition}, // its last byte lies behind the range
        {"ab", 2, "ab", 0},
        {"a", 1, "ab", noPosition},
        {"abc", 3, "", noPosition},
        {"", 0, "a", noPosition},
        {"aaab", 4, "aab", 1},
        {"abcabd", 6, "abd", 3},
        {"abc", 3, "x", noPosition},
        {std::string("\xFF\x00\xFF", 3), 3, std::string("\x00\xFF", 2), 1}, // the complemented block's bytes
    };
    Drive drive;
    auto system = boot(drive);
    runBody(*system, [&](platform::Regs& r) {
        BlockRoutines block(*system, r.cs);
        for (const auto& c : cases) {
            SCOPED_TRACE("\"" + c.pattern + "\" in \"" + c.range + "\"");
            EXPECT_EQ(block.find(c.range, c.length, c.pattern), c.at);
        }
    });
}

TEST_F(TextBlockRoutines, ComplementBytesChangesOnlyItsRange) {
    const std::vector<uint8_t> bytes = {0x00, 0x01, 0x5A, 0xA5, 0xFF, 0x80, 0x7F, 0x33};
    const struct { uint16_t from, to; } cases[] = {{2, 6}, {0, 8}, {4, 4}, {6, 2}};
    Drive drive;
    auto system = boot(drive);
    runBody(*system, [&](platform::Regs& r) {
        BlockRoutines block(*system, r.cs);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
            std::vector<uint8_t> expected = bytes;
            for (uint16_t i = c.from; i < c.to; ++i) expected[i] = static_cast<uint8_t>(~expected[i]);
            const std::vector<uint8_t> once = block.complement(bytes, c.from, c.to);
            EXPECT_EQ(once, expected);
            EXPECT_EQ(block.complement(once, c.from, c.to), bytes) << "twice gives the bytes back";
        }
    });
}

} // namespace
