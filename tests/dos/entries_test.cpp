// Handles duplicated (INT 21h 45h, 46h) by a real program and by calls made as a process; directory entries
// made, removed, deleted and renamed (39h, 3Ah, 41h, 56h) with DOS's errors and never outside the drive; a
// name whose host files differ only in case.
#include "dostest.h"

using namespace dostest;
using namespace sim;
using namespace sim::dos;

namespace {

using EntriesTest = DosTest;

Regs pathCall(uint16_t ax, uint16_t seg, const std::string& path) {
    return int21(Regs{.ax = ax, .dx = putString(seg, path).off, .ds = seg});
}
Regs renameCall(uint16_t seg, const std::string& from, const std::string& to) {
    putString(seg, to, scratch + 0x80);
    return int21(Regs{.ax = 0x5600,
                      .dx = putString(seg, from).off,
                      .di = static_cast<uint16_t>(scratch + 0x80),
                      .ds = seg,
                      .es = seg});
}

// The program makes its standard error a file and back, the way a shell redirects a handle, and checks
// DOS's refusals (its exit code names a step that went wrong).
TEST_F(EntriesTest, RealProgramPointsItsStandardErrorAtAFile) {
    fs::copy_file(fs::path(TOKIPOP_BUILD_DIR) / "programs" / "DUPERR.COM", drive / "DUPERR.COM");
    boot();
    const RunResult r = system->exec("DUPERR ERR.TXT");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFileBytes(drive / "ERR.TXT"), "DUPERR: into the file\r\n");
    EXPECT_EQ(r.err, "DUPERR: on the screen again\r\n");
    EXPECT_EQ(r.out, "");
    // its handles went with it: the open-file table holds only the shell's console again
    EXPECT_EQ(system->exec("DUPERR ERR2.TXT").exitCode, 0);
}

TEST_F(EntriesTest, DuplicatesShareThePositionAndForcingClosesTheTarget) {
    writeFileBytes(drive / "DATA.TXT", "0123456789");
    writeFileBytes(drive / "OTHER.TXT", "other");
    boot();
    run([&](Regs& r) {
        const uint16_t h = open(r.ds, "DATA.TXT", 0).ax;
        const Regs d = int21(0x4500, h);
        ASSERT_FALSE(d.carry());
        EXPECT_NE(d.ax, h);
        EXPECT_EQ(int21(Regs{.ax = 0x3F00, .bx = h, .cx = 3, .dx = scratch, .ds = r.ds}).ax, 3);
        EXPECT_EQ(int21(Regs{.ax = 0x3F00, .bx = d.ax, .cx = 3, .dx = scratch, .ds = r.ds}).ax, 3);
        EXPECT_EQ(readBytes(FarPtr{r.ds, scratch}, 3), "345"); // one file position for both
        EXPECT_FALSE(int21(0x3E00, h).carry());
        EXPECT_EQ(int21(Regs{.ax = 0x3F00, .bx = d.ax, .cx = 9, .dx = scratch, .ds = r.ds}).ax, 4);

        // Forced onto a handle again and again: each time the file open there is closed first, or the
        // open-file table (40 entries) would fill.
        const uint16_t target = open(r.ds, "OTHER.TXT", 0).ax;
        for (int i = 0; i < 60; ++i) {
            const Regs o = open(r.ds, "OTHER.TXT", 0);
            ASSERT_FALSE(o.carry()) << i;
            ASSERT_FALSE(int21(Regs{.ax = 0x4600, .bx = o.ax, .cx = target}).carry()) << i;
            ASSERT_FALSE(int21(0x3E00, o.ax).carry());
        }
        EXPECT_EQ(int21(Regs{.ax = 0x3F00, .bx = target, .cx = 9, .dx = scratch, .ds = r.ds}).ax, 5);
        EXPECT_FALSE(int21(Regs{.ax = 0x4600, .bx = target, .cx = target}).carry()); // onto itself: kept
        EXPECT_FALSE(int21(0x3E00, target).carry());

        struct Case {
            Regs result;
            uint16_t code;
        };
        for (const Case& c : {Case{int21(0x4500, 9), error::invalidHandle},
                              Case{int21(Regs{.ax = 0x4600, .bx = 9, .cx = 1}), error::invalidHandle},
                              Case{int21(Regs{.ax = 0x4600, .bx = 1, .cx = 20}), error::invalidHandle}}) {
            EXPECT_TRUE(c.result.carry());
            EXPECT_EQ(c.result.ax, c.code);
        }
    });
}

TEST_F(EntriesTest, DirectoryEntriesAndTheirErrors) {
    writeFileBytes(drive / "A.TXT", "a");
    writeFileBytes(drive / "B.TXT", "b");
    fs::create_directories(drive / "FULL");
    writeFileBytes(drive / "FULL" / "F.TXT", "f");
    fs::create_directory_symlink(outside, drive / "LINK");
    fs::create_symlink(outside / "SECRET.TXT", drive / "SECRET.TXT");
    boot();
    run([&](Regs& r) {
        EXPECT_FALSE(pathCall(0x3900, r.ds, "NEW").carry());
        EXPECT_FALSE(renameCall(r.ds, "A.TXT", "NEW\\MOVED.TXT").carry());
        EXPECT_FALSE(pathCall(0x4100, r.ds, "NEW\\MOVED.TXT").carry());
        EXPECT_FALSE(pathCall(0x3A00, r.ds, "NEW").carry());

        struct Case {
            const char* what;
            Regs result;
            uint16_t code;
        };
        for (const Case& c : {
                 Case{"MD of a name taken", pathCall(0x3900, r.ds, "FULL"), error::accessDenied},
                 Case{"MD of a file's name", pathCall(0x3900, r.ds, "B.TXT"), error::accessDenied},
                 Case{"MD in no directory", pathCall(0x3900, r.ds, "NODIR\\X"), error::pathNotFound},
                 Case{"MD of a device", pathCall(0x3900, r.ds, "CON"), error::accessDenied},
                 Case{"RD of a full one", pathCall(0x3A00, r.ds, "FULL"), error::accessDenied},
                 Case{"RD of none", pathCall(0x3A00, r.ds, "NONE"), error::pathNotFound},
                 Case{"RD of a file", pathCall(0x3A00, r.ds, "B.TXT"), error::pathNotFound},
                 Case{"DEL of none", pathCall(0x4100, r.ds, "NONE.TXT"), error::fileNotFound},
                 Case{"DEL of a directory", pathCall(0x4100, r.ds, "FULL"), error::accessDenied},
                 Case{"REN of none", renameCall(r.ds, "NONE.TXT", "X.TXT"), error::fileNotFound},
                 Case{"REN onto a file", renameCall(r.ds, "B.TXT", "FULL\\F.TXT"), error::accessDenied},
                 Case{"REN to another drive", renameCall(r.ds, "B.TXT", "Z:X.TXT"), error::notSameDevice},
                 // the ways out of the drive
                 Case{"MD outside", pathCall(0x3900, r.ds, "..\\OUTSIDE\\NEW"), error::pathNotFound},
                 Case{"MD through a link", pathCall(0x3900, r.ds, "LINK\\NEW"), error::pathNotFound},
                 Case{"RD outside", pathCall(0x3A00, r.ds, "\\..\\OUTSIDE"), error::pathNotFound},
                 Case{"RD of a link", pathCall(0x3A00, r.ds, "LINK"), error::pathNotFound},
                 Case{"DEL through a link", pathCall(0x4100, r.ds, "LINK\\SECRET.TXT"), error::pathNotFound},
                 Case{"DEL of a link", pathCall(0x4100, r.ds, "SECRET.TXT"), error::pathNotFound},
                 Case{"REN out", renameCall(r.ds, "B.TXT", "..\\OUTSIDE\\B.TXT"), error::pathNotFound},
                 Case{"REN through a link", renameCall(r.ds, "B.TXT", "LINK\\B.TXT"), error::pathNotFound},
                 Case{"REN of a link", renameCall(r.ds, "SECRET.TXT", "X.TXT"), error::pathNotFound},
             }) {
            EXPECT_TRUE(c.result.carry()) << c.what;
            EXPECT_EQ(c.result.ax, c.code) << c.what;
        }
        EXPECT_FALSE(pathCall(0x3B00, r.ds, "FULL").carry());
        const Regs current = pathCall(0x3A00, r.ds, "\\FULL");
        EXPECT_TRUE(current.carry());
        EXPECT_EQ(current.ax, error::currentDirectory);
    });
    EXPECT_EQ(readFileBytes(drive / "B.TXT"), "b");
    EXPECT_EQ(readFileBytes(drive / "FULL" / "F.TXT"), "f");
    EXPECT_FALSE(fs::exists(drive / "NEW"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_EQ(readFileBytes(outside / "SECRET.TXT"), "secret");
}

// DOS sees one file where the host has two names differing only in case: the one spelled as DOS spells it,
// else the first in name order. The shell names the hidden one the first time a command meets the name, and
// never again on that machine, also after it was saved and loaded.
TEST_F(EntriesTest, NamesDifferingOnlyInCaseShowOneAndTheShellSaysOnce) {
    writeFileBytes(drive / "readme.txt", "lower");
    writeFileBytes(drive / "README.TXT", "upper");
    fs::create_directories(drive / "Sub");
    writeFileBytes(drive / "Sub" / "notes.doc", "first");
    writeFileBytes(drive / "Sub" / "Notes.doc", "second");
    boot();
    const RunResult dir = system->exec("DIR");
    EXPECT_EQ(dir.out.find("README   TXT"), dir.out.rfind("README   TXT"));
    EXPECT_EQ(dir.err,
              "Note: A:\\README.TXT is the host file README.TXT; readme.txt, which differs only in case, "
              "is not seen by DOS\r\n");
    EXPECT_EQ(system->exec("TYPE README.TXT").out, "upper");
    EXPECT_EQ(system->exec("DIR").err, "");

    const RunResult type = system->exec("TYPE SUB\\NOTES.DOC");
    EXPECT_EQ(type.out, "second"); // "Notes.doc" comes before "notes.doc"
    EXPECT_EQ(type.err,
              "Note: A:\\SUB\\NOTES.DOC is the host file Notes.doc; notes.doc, which differs only in case, "
              "is not seen by DOS\r\n");
    EXPECT_EQ(kernel().listDirectory("SUB").size(), 1u);

    const fs::path state = root / "machine.state";
    system->save(state);
    system = System::load(state, drive);
    EXPECT_EQ(system->exec("DIR SUB").err, "");
    EXPECT_EQ(system->exec("TYPE README.TXT").err, "");
}

} // namespace
