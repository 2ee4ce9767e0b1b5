// Files on drive A: through the handle functions: names as DOS spells them, reading and writing, the date and
// time a file keeps, paths that would leave the drive, devices, the output a run leaves.
#include <sys/stat.h>

#include "dostest.h"

using namespace dostest;
using namespace sim;
using namespace sim::dos;

namespace {

using FilesTest = DosTest;

Regs create(uint16_t seg, const std::string& path) {
    return int21(Regs{.ax = 0x3C00, .dx = putString(seg, path).off, .ds = seg});
}
std::string read(uint16_t seg, uint16_t handle, uint16_t n) {
    const Regs r = int21(
        Regs{.ax = 0x3F00, .bx = handle, .cx = n, .dx = static_cast<uint16_t>(scratch + 0x100), .ds = seg});
    EXPECT_FALSE(r.carry());
    return readBytes(FarPtr{seg, static_cast<uint16_t>(scratch + 0x100)}, r.ax);
}

time_t modified(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mtime;
}

TEST_F(FilesTest, NamesAreUpperCasedAndFoundWhateverTheirCaseOnTheHost) {
    writeFileBytes(drive / "holiday.tbl", "1: 1\r\n");
    fs::create_directories(drive / "Tools");
    boot();
    run([&](Regs& r) {
        const Regs f = open(r.ds, "a:\\tools\\..\\HOLIDAY.Tbl", 0);
        ASSERT_FALSE(f.carry()) << f.ax;
        EXPECT_EQ(read(r.ds, f.ax, 100), "1: 1\r\n");
        int21(0x3E00, f.ax);
        const Regs c = create(r.ds, "tools/longfilename.text");
        ASSERT_FALSE(c.carry()) << c.ax;
        write(r.ds, c.ax, "abc");
        int21(0x3E00, c.ax);
    });
    EXPECT_EQ(readFileBytes(drive / "Tools" / "LONGFILE.TEX"), "abc");
    EXPECT_EQ(kernel().findFile("tools\\LongFile.tex"), "A:\\TOOLS\\LONGFILE.TEX");
}

TEST_F(FilesTest, WriteOnlyOpenKeepsLengthAndRestoredDateAndTime) {
    writeFileBytes(drive / "PROG.DAT", "0123456789");
    boot();
    Regs stamp, restamp;
    run([&](Regs& r) {
        const uint16_t h = open(r.ds, "PROG.DAT", 1).ax;
        // 5 March 2001, 13:07:42
        EXPECT_FALSE(int21(0x5701, h, 13 << 11 | 7 << 5 | 21, (2001 - 1980) << 9 | 3 << 5 | 5).carry());
        stamp = int21(0x5700, h);
        EXPECT_EQ(write(r.ds, h, "abc").ax, 3);
        const Regs denied = int21(Regs{.ax = 0x3F00, .bx = h, .cx = 1, .dx = scratch, .ds = r.ds});
        EXPECT_TRUE(denied.carry());
        EXPECT_EQ(denied.ax, error::accessDenied); // no reading through a write-only handle
        int21(0x5701, h, stamp.cx, stamp.dx);
        int21(0x3E00, h);
        const uint16_t again = open(r.ds, "PROG.DAT", 0).ax;
        restamp = int21(0x5700, again);
        int21(0x3E00, again);
    });
    EXPECT_EQ(readFileBytes(drive / "PROG.DAT"), "abc3456789");
    EXPECT_EQ(stamp.cx, 13 << 11 | 7 << 5 | 21);
    EXPECT_EQ(stamp.dx, (2001 - 1980) << 9 | 3 << 5 | 5);
    EXPECT_EQ(restamp.cx, stamp.cx);
    EXPECT_EQ(restamp.dx, stamp.dx);
}

TEST_F(FilesTest, WrittenFileTakesTheMachinesClockTime) {
    boot();
    system->setClock(2024, 2, 29, 23, 59, 58);
    run([&](Regs& r) {
        const uint16_t h = create(r.ds, "NEW.TXT").ax;
        write(r.ds, h, "x");
        int21(0x3E00, h);
    });
    std::tm t{};
    const time_t m = modified(drive / "NEW.TXT");
    localtime_r(&m, &t);
    EXPECT_EQ(t.tm_year + 1900, 2024);
    EXPECT_EQ(t.tm_mon + 1, 2);
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_hour, 23);
    EXPECT_EQ(t.tm_min, 59);
}

TEST_F(FilesTest, PathsThatWouldLeaveTheDriveAreNotFound) {
    fs::create_directory_symlink(outside, drive / "LINK");
    fs::create_symlink(outside / "SECRET.TXT", drive / "SECRET.TXT");
    boot();
    run([&](Regs& r) {
        for (const char* path :
             {"..\\OUTSIDE\\SECRET.TXT", "A:\\..\\OUTSIDE\\SECRET.TXT", "\\X\\..\\..\\SECRET.TXT",
              "LINK\\SECRET.TXT", "SECRET.TXT", "/tmp/SECRET.TXT", "C:\\SECRET.TXT"}) {
            for (const bool creating : {false, true}) {
                const Regs f = creating ? create(r.ds, path) : open(r.ds, path, 0);
                EXPECT_TRUE(f.carry()) << path;
                EXPECT_EQ(f.ax, error::pathNotFound) << path << (creating ? " (create)" : "");
            }
        }
    });
    EXPECT_EQ(readFileBytes(outside / "SECRET.TXT"), "secret");
    EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "SECRET.TXT");
}

TEST_F(FilesTest, HandleErrorsCarryTheirCodes) {
    fs::create_directories(drive / "DIR");
    boot();
    run([&](Regs& r) {
        struct Case {
            Regs result;
            uint16_t code;
        };
        for (const Case& c :
             {Case{open(r.ds, "NONE.TXT", 0), error::fileNotFound},
              Case{open(r.ds, "NODIR\\A.TXT", 0), error::pathNotFound},
              Case{open(r.ds, "DIR", 0), error::accessDenied},
              Case{open(r.ds, "TEST.EXE", 3), error::invalidAccess},
              Case{open(r.ds, "BAD?.TXT", 0), error::fileNotFound},
              Case{int21(0x3E00, 9), error::invalidHandle}, Case{int21(0x3F00, 19), error::invalidHandle},
              Case{int21(0x4401, 0), error::invalidFunction},
              Case{int21(0x4203, 0), error::invalidFunction}}) {
            EXPECT_TRUE(c.result.carry());
            EXPECT_EQ(c.result.ax, c.code);
        }
        for (int i = 3; i < 20; ++i) EXPECT_FALSE(open(r.ds, "TEST.EXE", 0).carry()) << i;
        const Regs full = open(r.ds, "TEST.EXE", 0);
        EXPECT_TRUE(full.carry());
        EXPECT_EQ(full.ax, error::tooManyOpenFiles);
    });
}

TEST_F(FilesTest, SeekMovesFromStartPositionAndEnd) {
    writeFileBytes(drive / "DATA.BIN", "0123456789");
    boot();
    run([&](Regs& r) {
        const uint16_t h = open(r.ds, "DATA.BIN", 2).ax;
        EXPECT_EQ(read(r.ds, h, 4), "0123");
        const Regs back = int21(0x4201, h, 0xFFFF, 0xFFFE); // two back
        EXPECT_EQ(back.ax, 2);
        EXPECT_EQ(back.dx, 0);
        EXPECT_EQ(read(r.ds, h, 2), "23");
        EXPECT_EQ(int21(0x4202, h, 0, 0).ax, 10);
        EXPECT_EQ(read(r.ds, h, 4), "");
        int21(0x4200, h, 0, 5);
        EXPECT_EQ(write(r.ds, h, "").ax, 0); // a write of 0 bytes cuts the file here
        int21(0x3E00, h);
    });
    EXPECT_EQ(readFileBytes(drive / "DATA.BIN"), "01234");
}

TEST_F(FilesTest, DirectoriesChangeAndListAsDosShowsThem) {
    fs::create_directories(drive / "sub");
    writeFileBytes(drive / "sub" / "a.txt", "12");
    writeFileBytes(drive / "sub" / "much-too-long-name.txt", "");
    writeFileBytes(drive / "sub" / ".hidden", "");
    boot();
    run([&](Regs& r) {
        EXPECT_FALSE(int21(Regs{.ax = 0x3B00, .dx = putString(r.ds, "SUB").off, .ds = r.ds}).carry());
        EXPECT_FALSE(open(r.ds, "A.TXT", 0).carry());
        int21(Regs{.ax = 0x4700, .si = scratch, .ds = r.ds});
        EXPECT_EQ(readBytes(FarPtr{r.ds, scratch}, 4), std::string("SUB\0", 4));
        const Regs bad = int21(Regs{.ax = 0x3B00, .dx = putString(r.ds, "A.TXT").off, .ds = r.ds});
        EXPECT_EQ(bad.ax, error::pathNotFound);
    });
    EXPECT_EQ(kernel().currentDirectory(), "\\SUB");
    const auto entries = kernel().listDirectory("");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "A.TXT");
    EXPECT_EQ(entries[0].size, 2u);
    EXPECT_EQ(kernel().listDirectory("Z:\\")[0].name, "HOOK.COM");
}

// A character device fixture: it hands out a far pointer through its control data and counts the bytes
// written to it.
int deviceBytes = 0;
uint8_t inDosSeen = 0xFF;
void testDevice(Regs& r) {
    const Regs flag = int21(0x3400);
    inDosSeen = platform::peekb(FarPtr{flag.es, flag.bx});
    r.setCarry(false);
    switch (r.al()) {
    case deviceIoctlRead: {
        const uint16_t entry[2] = {0x1234, 0x5678};
        platform::farWrite(FarPtr{r.ds, r.dx}, entry, 4);
        r.ax = 4;
        return;
    }
    case deviceOutputStatus:
        r.ax = 0x00FF;
        return;
    case deviceWrite:
        deviceBytes += r.cx;
        r.ax = r.cx;
        return;
    default:
        r.ax = error::invalidFunction;
        r.setCarry(true);
    }
}

TEST_F(FilesTest, DevicesOpenByNameWithTrailingBlanksAndAnswerIoctl) {
    registerNative(nativeIds::fixtureBase + 0x110, testDevice, "test device");
    writeFileBytes(drive / "PLAIN.TXT", "x");
    boot();
    kernel().installDevice("$KLINE$", system->machine().romEntry(nativeIds::fixtureBase + 0x110));
    Regs info, status, control, plainInfo, consoleIn, consoleOut;
    std::string pointer;
    run([&](Regs& r) {
        const Regs d = open(r.ds, "$KLINE$ ", 0);
        ASSERT_FALSE(d.carry()) << d.ax;
        info = int21(0x4400, d.ax);
        status = int21(0x4407, d.ax);
        control = int21(Regs{.ax = 0x4402, .bx = d.ax, .cx = 4, .dx = scratch, .ds = r.ds});
        pointer = readBytes(FarPtr{r.ds, scratch}, 4);
        int21(0x3E00, d.ax);
        const uint16_t again = open(r.ds, "a:\\sub\\$kline$.x", 1).ax; // in any directory, any extension
        write(r.ds, again, "12345");
        plainInfo = int21(0x4400, open(r.ds, "PLAIN.TXT", 0).ax);
        consoleIn = int21(0x4400, 0);
        consoleOut = int21(0x4400, 1);
    });
    EXPECT_TRUE(info.dx & 0x80);
    EXPECT_EQ(status.al(), 0xFF);
    EXPECT_EQ(control.ax, 4);
    EXPECT_EQ(pointer, "\x34\x12\x78\x56");
    EXPECT_EQ(deviceBytes, 5);
    EXPECT_EQ(inDosSeen, 1); // the device runs inside the DOS call
    EXPECT_FALSE(plainInfo.dx & 0x80);
    EXPECT_EQ(consoleIn.dx & 0x81, 0x81);
    EXPECT_EQ(consoleOut.dx & 0x82, 0x82);
}

TEST_F(FilesTest, RunResultHoldsTheBytesOfHandlesOneAndTwo) {
    boot();
    const std::string sjis = "\x93\xfa\x96\x7b\r\n"; // 日本 in Shift-JIS
    const RunResult result = run([&](Regs& r) {
        write(r.ds, 1, sjis);
        write(r.ds, 2, "err\r\n");
        write(r.ds, 1, "x");
        Regs end{.ax = 0x4C05};
        platform::intrNoReturn(0x21, end);
    });
    EXPECT_EQ(result.out, sjis + "x");
    EXPECT_EQ(result.err, "err\r\n");
    EXPECT_EQ(result.exitCode, 5);
}

} // namespace
