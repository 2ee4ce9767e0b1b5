#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "command/selfcheck.h"
#include "maintenance/geheim.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/transient_call.h"

using namespace programtest;

namespace {

const std::string crlf = "\r\n";

sim::RunResult runOnce(const std::string& tail, const std::vector<uint8_t>& file = builtProgram(),
                       const std::string& name = "TOKIPOP.EXE") {
    Drive drive(file, name);
    auto system = boot(drive);
    return system->runProgram("A:\\" + name, tail);
}

// The real startUp at its linked address, inside the started program.
void startUpReal(const platform::Regs& r) {
    callTransientRoutine(sim::Machine::current(), r.cs, layout::startUp(), {});
}

// The usage text as the real printUsage prints it to handle 1.
std::string usageText() {
    Drive drive;
    auto system = boot(drive);
    return runProgramStarted(*system,
                             [](platform::Regs& r) {
                                 callTransientRoutine(sim::Machine::current(), r.cs, layout::printUsage(),
                                                      {1});
                             })
        .out;
}

const std::string notResidentOutput = sjis("\t常駐していません.\r\n\r\n");

TEST(CommandFlow, HelpPrintsTheBannerAndTheUsage) {
    sim::RunResult result = runOnce(" -?");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, banner() + usageText() + crlf);
    EXPECT_EQ(result.err, "");
}

TEST(CommandFlow, WithNoCopyResident) {
    struct Case {
        const char* tail;
        int exitCode;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {" -I", 1, banner() + notResidentOutput, ""},
        {" -I -R", 1, banner() + notResidentOutput, ""},
        {" -Q2 -I", 1, "", ""},
        {" -R", 1, "", banner() + sjis("\tまだ常駐していません.\r\n") + crlf},
        {" -Z", 1, "", banner() + sjis("\t-Z : 隠しオプションはありません.\r\n") + crlf},
        {" -Y", 1, "",
         banner() + sjis("\t-Y : サポートしていないオプションです.\r\n") + crlf + usageText() + crlf},
        {" -H -?", 0,
         sjis("\r\n\tTOKIPOP はいつでも時刻を知らせる PC-98 "
              "のポップアップ時計です.\r\n\t時間を大切に.\r\n\r\n"),
         ""},
    };
    for (const Case& c : cases) {
        sim::RunResult result = runOnce(c.tail);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.tail;
        EXPECT_EQ(result.out, c.out) << c.tail;
        EXPECT_EQ(result.err, c.err) << c.tail;
        EXPECT_FALSE(result.stayedResident) << c.tail;
    }
}

TEST(CommandFlow, ChecksItsOwnFile) {
    const std::string altered = banner() + sjis("\tプログラムファイルが変更されています.\r\n") + crlf;
    const std::string blockAltered = banner() + sjis("\tテキストブロックが変更されています.\r\n") + crlf;
    const std::string renamed = banner() + sjis("\tプログラムファイルの名前が変更されています.\r\n") + crlf;
    struct Case {
        const char* what;
        void (*patch)(std::vector<uint8_t>&);
        std::string name;
        std::string err; // empty: the file is accepted
    };
    const std::vector<Case> cases = {
        {"as built", [](std::vector<uint8_t>&) {}, "TOKIPOP.EXE", ""},
        {"block stored plain", flipTextBlock, "TOKIPOP.EXE", ""},
        {"defaults edited", [](std::vector<uint8_t>& f) { f[fileOffset(image::defaultsOffset()) + 1] = 3; },
         "TOKIPOP.EXE", ""},
        {"renamed", [](std::vector<uint8_t>&) {}, "CLOCK.EXE", renamed},
        {"renamed to a longer name", [](std::vector<uint8_t>&) {}, "TOKIPOPS.EXE", renamed},
        {"renamed to a shorter name", [](std::vector<uint8_t>&) {}, "TOKIPO.EXE", renamed},
        {"another extension", [](std::vector<uint8_t>&) {}, "TOKIPOP.COM", renamed},
        {"lengthened by 64 KiB", [](std::vector<uint8_t>& f) { f.resize(f.size() + 0x10000); }, "TOKIPOP.EXE",
         altered},
        {"resident part patched",
         [](std::vector<uint8_t>& f) {
             f[fileOffset(layout::blockOffset() + offsetof(ResidentBlock, monthNames))] ^= 1;
         },
         "TOKIPOP.EXE", altered},
        {"header patched", [](std::vector<uint8_t>& f) { f[0x10] ^= 2; }, "TOKIPOP.EXE", altered},
        // the bytes on either side of the free run and of the block
        {"marker before the defaults patched",
         [](std::vector<uint8_t>& f) { f[fileOffset(image::defaultsOffset()) - 1] ^= 1; }, "TOKIPOP.EXE",
         altered},
        {"first byte behind the block patched",
         [](std::vector<uint8_t>& f) { f[fileOffset(image::revisionsOffset())] ^= 1; }, "TOKIPOP.EXE",
         altered},
        {"last byte of the block altered",
         [](std::vector<uint8_t>& f) { f[fileOffset(image::revisionsOffset()) - 1] ^= 1; }, "TOKIPOP.EXE",
         blockAltered},
        {"cut short", [](std::vector<uint8_t>& f) { f.pop_back(); }, "TOKIPOP.EXE", altered},
        {"lengthened", [](std::vector<uint8_t>& f) { f.push_back(0); }, "TOKIPOP.EXE", altered},
        {"text altered",
         [](std::vector<uint8_t>& f) {
             f[fileOffset(image::textBlockOffset() + textBlock::textOffset(hiddenTextText)) + 3] ^= 0x20;
         },
         "TOKIPOP.EXE", blockAltered},
        {"text altered in a plain block",
         [](std::vector<uint8_t>& f) {
             flipTextBlock(f);
             f[fileOffset(image::textBlockOffset() + textBlock::textOffset(hiddenTextText)) + 3] ^= 0x20;
         },
         "TOKIPOP.EXE", blockAltered},
        {"state byte altered",
         [](std::vector<uint8_t>& f) {
             f[fileOffset(image::textBlockOffset() + textBlock::stateOffset)] = 0x55;
         },
         "TOKIPOP.EXE", blockAltered},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = builtProgram();
        c.patch(file);
        sim::RunResult result = runOnce(" -I", file, c.name);
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.out, c.err.empty() ? banner() + notResidentOutput : "") << c.what;
    }
}

// The two checks at their linked offsets, called inside the started program while its file on the drive
// is replaced; one machine for the suite.
class SelfCheckRoutines : public RealProgram {
  protected:
    struct Found {
        int16_t file, block;
        uint8_t failure;
    };
    static constexpr uint8_t untouched = 0xEE;
    static void store(const std::vector<uint8_t>& file) {
        std::ofstream(drive_->path() / "TOKIPOP.EXE", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    // Both checks of the file that the drive holds by then (none: no file); the program loads from the file
    // as built, which the drive holds again afterwards.
    Found checksOf(const std::vector<uint8_t>* file) {
        const std::vector<uint8_t> built = builtProgram();
        Found found{};
        runBody(*system_, [&](platform::Regs& r) {
            startUpReal(r); // the program's path and name, which the checks read
            if (file == nullptr) {
                std::filesystem::remove(drive_->path() / "TOKIPOP.EXE");
            } else {
                store(*file);
            }
            sim::Machine& m = system_->machine();
            SegmentArea args(system_->machine(), r.cs, static_cast<uint16_t>(layout::stackTop() + 0x400));
            const uint16_t failureAt = args.place(&untouched, 1);
            found.file =
                static_cast<int16_t>(callTransientRoutine(m, r.cs, layout::checkProgramFile(), {failureAt}));
            found.block = static_cast<int16_t>(callTransientRoutine(m, r.cs, layout::checkTextBlock(), {}));
            args.read(failureAt, &found.failure, 1);
        });
        store(built);
        return found;
    }
};

TEST_F(SelfCheckRoutines, FindWhatAFileHolds) {
    struct Case {
        const char* what;
        void (*patch)(std::vector<uint8_t>&);
        int16_t file, block;
        uint8_t failure;
    };
    const Case cases[] = {
        {"as built", [](std::vector<uint8_t>&) {}, 0, 0, untouched},
        {"block stored plain", flipTextBlock, 0, 0, untouched},
        {"header patched", [](std::vector<uint8_t>& f) { f[2] ^= 1; }, -1, 0, fileAlteredText},
        {"cut short", [](std::vector<uint8_t>& f) { f.pop_back(); }, -1, 0, fileAlteredText},
        {"cut inside the block",
         [](std::vector<uint8_t>& f) { f.resize(fileOffset(image::textBlockOffset()) + 20); }, -1, -1,
         fileAlteredText},
        {"block text altered",
         [](std::vector<uint8_t>& f) {
             f[fileOffset(image::textBlockOffset() + textBlock::textOffset(hiddenTextText))] ^= 0x01;
         },
         0, -1, untouched},
        {"state byte neither way",
         [](std::vector<uint8_t>& f) {
             f[fileOffset(image::textBlockOffset() + textBlock::stateOffset)] = 0x7F;
         },
         0, -1, untouched},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = builtProgram();
        c.patch(file);
        const Found found = checksOf(&file);
        EXPECT_EQ(found.file, c.file) << c.what;
        EXPECT_EQ(found.block, c.block) << c.what;
        EXPECT_EQ(found.failure, c.failure) << c.what;
    }
    const Found missing = checksOf(nullptr);
    EXPECT_EQ(missing.file, -1);
    EXPECT_EQ(missing.block, -1) << "a file that cannot be read has no sound block";
    EXPECT_EQ(missing.failure, fileUnreadableText);
}

TEST(CommandFlow, FileCheckSumsAreCrc16WithPolynomial1021) {
    uint16_t crc = crcStart;
    for (char c : std::string("123456789")) crc = crc16(crc, static_cast<uint8_t>(c));
    EXPECT_EQ(crc, 0x29B1);
}

TEST(CommandFlow, HiddenTextFromAPlainBlock) {
    std::vector<uint8_t> file = builtProgram();
    flipTextBlock(file);
    EXPECT_EQ(runOnce(" -H", file).out, runOnce(" -H").out);
}

// A program file as built holds the block's texts only complemented: no plain copy of one lies anywhere in
// it, in the program's code or constants included. Texts shorter than six bytes may match other bytes by
// chance and are left out.
TEST(CommandFlow, TheFileHoldsTheBlocksTextsOnlyComplemented) {
    constexpr size_t shortest = 6;
    const std::vector<uint8_t> file = builtProgram();
    for (const char* text : textBlock::plainTexts) {
        const std::string plain = text;
        if (plain.size() < shortest) continue;
        EXPECT_EQ(std::search(file.begin(), file.end(), plain.begin(), plain.end()), file.end())
            << "the file holds the plain text \"" << plain << "\"";
    }
}

TEST(CommandFlow, RefusesADefaultsRecordTheParsersNeverProduce) {
    std::vector<uint8_t> file = builtProgram();
    file[fileOffset(image::defaultsOffset()) + 2] = 'x'; // no such frame
    sim::RunResult result = runOnce(" -I", file);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, banner() + sjis("\tプログラムファイルの既定値が正しくありません.\r\n") + crlf);
}

// The defaults are the 28 bytes behind "$DEFAULT:$" in the program file: a plain run installs what they
// say, each edit showing in the installation's report.
TEST(CommandFlow, TheDefaultsInTheFileAreWhatAPlainRunInstalls) {
    struct Case {
        std::vector<std::pair<size_t, uint8_t>> edits; // offset behind the marker, new byte
        std::string shown;                             // a piece of the output it must hold
        bool held = true;                              // false: a piece it must no longer hold
    };
    const std::string report = sjis("\t表示タイプ :");
    const std::vector<Case> cases = {
        {{{1, 3}}, sjis("\t表示タイプ :  3 ( Date ON , 1-line , 24-hours )\r\n")},
        {{{2, 'f'}}, sjis("\t 枠タイプ  : \x1B[36mCyan\x1B[0m , Formal\r\n")},
        {{{18, 0xFF}}, sjis("\t 表示方式  : Continuous\r\n")},
        {{{4, 5}, {5, 0}, {6, 10}, {7, 3}}, sjis("\t 表示位置  : Line 5 , Column 7\r\n")},
        {{{9, 0x81}}, sjis("\t 文字属性  : \x1B[32mGreen\x1B[0m\r\n")},
        {{{20, 0x20}, {24, 0x01}}, sjis("\tホットキー : SHIFT+'F'\r\n")},
        {{{10, 0}}, sjis("\t祝日テーブルがないため"), false},
        {{{26, 1}}, report, false}, // message level Minimum: no report
        {{}, report},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = builtProgram();
        for (const auto& [offset, value] : c.edits)
            file[fileOffset(image::defaultsOffset()) + offset] = value;
        sim::RunResult result = runOnce("", file);
        EXPECT_TRUE(result.stayedResident) << c.shown;
        EXPECT_EQ(result.err, "") << c.shown;
        EXPECT_EQ(result.out.find(c.shown) != std::string::npos, c.held) << result.out;
    }
}

// Answers the installation check under three IDs: C0h with a longer string, C3h with another one, C5h with
// the signature itself; everything else goes on down the chain.
struct AnsweringPrograms {
    static inline platform::FarPtr previous{};
    static inline uint16_t strings = 0;
    static void handler(platform::Regs& r) {
        const uint16_t offsets[] = {0, 0x20, 0x40};
        const uint8_t ids[] = {0xC0, 0xC3, 0xC5};
        for (int i = 0; i < 3; ++i) {
            if (r.ax == (ids[i] << 8)) {
                r.setAl(0xFF);
                r.es = strings;
                r.di = offsets[i];
                return;
            }
        }
        platform::passOn(previous, r);
    }
};

TEST(CommandFlow, FindCopyComparesTheWholeSignature) {
    Drive drive;
    auto system = boot(drive);
    sim::registerNative(sim::nativeIds::fixtureBase + 0xF0, AnsweringPrograms::handler, "answering programs");
    platform::FarPtr entry = system->machine().romEntry(sim::nativeIds::fixtureBase + 0xF0);
    runBody(*system, [&](platform::Regs& program) {
        // the answers' strings in the program's memory beyond its segment
        const uint16_t strings = static_cast<uint16_t>(program.cs + 0x1000);
        AnsweringPrograms::strings = strings;
        platform::farWrite(platform::FarPtr{strings, 0x00}, "TOKIPOPX002X", 13);
        platform::farWrite(platform::FarPtr{strings, 0x20}, "OTHER", 6);
        platform::farWrite(platform::FarPtr{strings, 0x40}, "TOKIPOPX002", 12);
        AnsweringPrograms::previous = system->machine().vector(0x2F);
        system->machine().setVector(0x2F, entry);
        sim::Machine& m = system->machine();
        SegmentArea texts(m, program.cs, static_cast<uint16_t>(layout::stackTop() + 0x400));
        auto findCopy = [&](const char* signature) {
            return callTransientRoutine(m, program.cs, layout::findCopy(), {texts.placeText(signature)});
        };
        EXPECT_EQ(findCopy("TOKIPOPX002"), 0xC5);
        EXPECT_EQ(findCopy("OTHER"), 0xC3);
        EXPECT_EQ(findCopy("TOKIPOPX00"), 0);
        EXPECT_EQ(findCopy("KZQTSR20"), 0);
        system->machine().setVector(0x2F, AnsweringPrograms::previous);
    });
}

// The usage text behind a parse error follows the level of the copy found: only at Full.
TEST(CommandFlow, ParseErrorWithACopyShowsTheUsageOnlyAtLevelFull) {
    const std::string message = banner() + sjis("\t-Y : サポートしていないオプションです.\r\n");
    for (const char* level : {"0", "1", "2"}) {
        SCOPED_TRACE(level);
        Drive drive;
        auto system = boot(drive);
        ASSERT_TRUE(system->runProgram("A:\\TOKIPOP.EXE", std::string(" -Q") + level).stayedResident);
        sim::RunResult result = system->runProgram("A:\\TOKIPOP.EXE", " -Y");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, message + (level[0] == '0' ? crlf + usageText() : "") + crlf);
    }
}

// Installation and the later runs that talk to the copy, on one machine.
TEST(CommandFlow, InstallsThenReportsTogglesAndReleases) {
    Drive drive;
    auto system = boot(drive);
    // The cursor was shown: installation switches it on once, so that the copy sees it through INT 18h.
    const std::string installed = "\x1B[>5l\r" + banner() +
                                  sjis("\t祝日テーブルがないため祝日に属性は付きません."
                                       "\r\n\tメインメモリに常駐しました.\r\n\tホットキーは有効です.\r\n");
    sim::RunResult install = system->runProgram("A:\\TOKIPOP.EXE", "");
    EXPECT_TRUE(install.stayedResident);
    EXPECT_EQ(install.exitCode, 0);
    EXPECT_EQ(install.out.substr(0, installed.size()), installed);
    EXPECT_EQ(install.out.substr(install.out.size() - 2), crlf);

    sim::RunResult status = system->runProgram("A:\\TOKIPOP.EXE", " -I");
    const std::string statusLines =
        banner() + sjis("\tメインメモリに常駐しています.\r\n\tホットキーは有効です.\r\n");
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(status.out.substr(0, statusLines.size()), statusLines);

    sim::RunResult again = system->runProgram("A:\\TOKIPOP.EXE", " -XC5 -UN"); // ignored with a copy found
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_FALSE(again.stayedResident);

    sim::RunResult toggle = system->runProgram("A:\\TOKIPOP.EXE", " -S");
    EXPECT_EQ(toggle.out, banner() + sjis("\tホットキーを無効にしました.\r\n") + crlf);
    sim::RunResult refused = system->runProgram("A:\\TOKIPOP.EXE", " -WN");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, banner() + sjis("\t常駐後の変更はできません.\r\n") + crlf);

    sim::RunResult release = system->runProgram("A:\\TOKIPOP.EXE", " -R -T3");
    EXPECT_EQ(release.exitCode, 0);
    EXPECT_EQ(release.out, banner() + sjis("\t解放しました.\r\n\r\n"));
    sim::RunResult gone = system->runProgram("A:\\TOKIPOP.EXE", " -I");
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.out, banner() + notResidentOutput);
}

} // namespace
