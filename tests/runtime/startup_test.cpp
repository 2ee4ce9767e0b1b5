#include <gtest/gtest.h>

#include <cstring>

#include "blockview.h"
#include "resident/residentblock.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/transient_call.h"

using namespace programtest;

namespace {

const std::string libraryBanner = "Tokipop Runtime Library 1.30\r\n";
const std::string versionText = "Error: This program requires MS-DOS 3.1 or later.\r\n";

uint16_t currentPsp() {
    platform::Regs r;
    r.ax = 0x5100;
    platform::intr(0x21, r);
    return r.bx;
}

struct StartCase {
    const char* what;
    sim::BootConfig config;
    int exitCode;
    std::string err; // empty: start-up passes
};

sim::BootConfig with(void (*change)(sim::BootConfig&)) {
    sim::BootConfig c;
    change(c);
    return c;
}

// The started program's image segment (its CS), where the real routines and the process state lie.
uint16_t imageSegment() {
    return static_cast<uint16_t>(currentPsp() + 0x10);
}
uint16_t imageWord(uint16_t at) {
    return platform::peekw(platform::FarPtr{imageSegment(), at});
}
std::string imageText(uint16_t at) {
    std::string text;
    for (char c; (c = static_cast<char>(platform::peekb(platform::FarPtr{imageSegment(), at}))) != 0; ++at)
        text += c;
    return text;
}

// The real startUp at its linked address, inside the started program.
void startUpReal() {
    callTransientRoutine(sim::Machine::current(), imageSegment(), layout::startUp(), {});
}

// A text to handle 1 through the real printFormatted.
void say(const char* text) {
    sim::Machine& m = sim::Machine::current();
    SegmentArea area(m, imageSegment(), static_cast<uint16_t>(layout::stackTop() + 0x800));
    callTransientRoutine(m, imageSegment(), layout::printFormatted(), {1, area.placeText(text)});
}

// The body behind the start-up: the rest of process start, then a word on handle 1.
void startAndSay(platform::Regs&) {
    startUpReal();
    say("started");
}

const std::string named = libraryBanner + "TOKIPOP";
const std::string wrongDosText = ": Error: Wrong DOS(not for PC-98 or the early 3.1).\r\n";
const std::string cpu8086Text = ": Error: Can't execute on i8086 CPU.\r\n";

TEST(StartUp, RefusesInOrderWithItsMessages) {
    const std::vector<StartCase> cases = {
        {"DOS 3.10", with([](sim::BootConfig& c) { c.dosVersion = 0x030A; }), 0, ""},
        {"DOS 3.09", with([](sim::BootConfig& c) { c.dosVersion = 0x0309; }), 2, libraryBanner + versionText},
        {"DOS 2.01", with([](sim::BootConfig& c) { c.dosVersion = 0x0201; }), 2, libraryBanner + versionText},
        {"foreign DOS", with([](sim::BootConfig& c) { c.foreignDos = true; }), 2, named + wrongDosText},
        {"high resolution", with([](sim::BootConfig& c) { c.hiresMode = true; }), 2,
         named + ": Error: Can't execute in High-Resolution mode.\r\n"},
        // the DOS checks come before the display mode
        {"DOS 3.09 in high resolution",
         with([](sim::BootConfig& c) { c.dosVersion = 0x0309, c.hiresMode = true; }), 2,
         libraryBanner + versionText},
        {"foreign DOS in high resolution",
         with([](sim::BootConfig& c) { c.foreignDos = c.hiresMode = true; }), 2, named + wrongDosText},
    };
    Drive drive;
    {
        for (const StartCase& c : cases) {
            auto system = boot(drive, c.config);
            sim::RunResult result = runBody(*system, startAndSay);
            EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
            EXPECT_EQ(result.err, c.err) << c.what;
            EXPECT_EQ(result.out, c.err.empty() ? "started" : "") << c.what;
        }
    }
}

TEST(StartUp, RefusesDos2WithTheStringOutput) {
    Drive drive;
    auto system = boot(drive, with([](sim::BootConfig& c) { c.dosVersion = 0x0200; }));
    sim::RunResult result = runBody(*system, startAndSay);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, libraryBanner + versionText);
    EXPECT_EQ(result.exitCode, 0); // the INT 20h at the start of the PSP gives none
}

// Each processor runs the start-up as it is: an 8086 is refused, a V30, an 80286 and an 80386 start.
TEST(StartUp, TellsTheProcessorsApart) {
    using enum sim::CpuModel;
    struct CpuCase {
        const char* what;
        sim::BootConfig config;
        int exitCode;
        std::string err;
    };
    auto on = [](sim::CpuModel cpu) { return sim::BootConfig{.cpu = cpu}; };
    const std::vector<CpuCase> cases = {
        {"8086", on(i8086), 2, named + cpu8086Text},
        {"V30", on(v30), 0, ""},
        {"80286", on(i286), 0, ""},
        {"80386", on(i386), 0, ""},
        // an 8086 is refused after the DOS checks and before the display mode
        {"8086 on DOS 3.09", with([](sim::BootConfig& c) { c.cpu = i8086, c.dosVersion = 0x0309; }), 2,
         libraryBanner + versionText},
        {"8086 on a foreign DOS", with([](sim::BootConfig& c) { c.cpu = i8086, c.foreignDos = true; }), 2,
         named + wrongDosText},
        {"8086 in high resolution", with([](sim::BootConfig& c) { c.cpu = i8086, c.hiresMode = true; }), 2,
         named + cpu8086Text},
        // a V30 goes on to the display mode's check
        {"V30 in high resolution", with([](sim::BootConfig& c) { c.cpu = v30, c.hiresMode = true; }), 2,
         named + ": Error: Can't execute in High-Resolution mode.\r\n"},
    };
    Drive drive;
    {
        for (const CpuCase& c : cases) {
            auto system = boot(drive, c.config);
            sim::RunResult result = runBody(*system, startAndSay);
            EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
            EXPECT_EQ(result.err, c.err) << c.what;
            EXPECT_EQ(result.out, c.err.empty() ? "started" : "") << c.what;
        }
    }
}

TEST(StartUp, RecordsWhereTheProcessLives) {
    Drive drive;
    auto system = boot(drive);
    runBody(*system, [](platform::Regs&) {
        uint16_t psp = currentPsp();
        startUpReal();
        EXPECT_EQ(imageWord(layout::pspSegment()), psp);
        EXPECT_EQ(imageWord(layout::dataSegment()), psp + 0x10);
        EXPECT_EQ(imageWord(layout::residentSegment()), psp + 0x10);
        EXPECT_EQ(residentBlockAt(static_cast<uint16_t>(psp + 0x10)).residentPsp, psp);
        EXPECT_EQ(imageWord(layout::dosVersion()), 0x0500);
        EXPECT_EQ(imageText(layout::programPath()), "A:\\TOKIPOP.EXE");
        EXPECT_EQ(imageText(layout::programDrive()), "A:");
        EXPECT_EQ(imageText(layout::programDir()), "\\");
        EXPECT_EQ(imageText(layout::programName()), "TOKIPOP");
        EXPECT_EQ(imageWord(layout::programNameLength()), 7);
        EXPECT_EQ(imageText(layout::programExt()), ".EXE");
    });
}

// argVector's entries (near offsets), the closing 0 included.
std::vector<uint16_t> argEntries() {
    std::vector<uint16_t> entries;
    for (uint16_t at = imageWord(layout::argVector());; at = static_cast<uint16_t>(at + 2)) {
        entries.push_back(imageWord(at));
        if (entries.back() == 0) return entries;
    }
}

// The arguments behind the program path, up to argCount.
std::vector<std::string> arguments() {
    const std::vector<uint16_t> entries = argEntries();
    std::vector<std::string> words;
    for (uint16_t i = 1; i < imageWord(layout::argCount()) && i < entries.size(); ++i)
        words.push_back(imageText(entries[i]));
    return words;
}

TEST(StartUp, SplitsTheCommandTailIntoWords) {
    struct TailCase {
        std::string tail;
        std::vector<std::string> words;
    };
    const std::vector<TailCase> cases = {
        {"", {}},
        {"  \t  ", {}},
        {"  -S\t-T3 ", {"-S", "-T3"}},
        {" \"a b\"", {"\"a", "b\""}},
        {" -K CTRL+GRPH+Q", {"-K", "CTRL+GRPH+Q"}},
    };
    Drive drive;
    auto system = boot(drive);
    for (const TailCase& c : cases) {
        runBody(
            *system,
            [&](platform::Regs&) {
                startUpReal();
                const std::vector<uint16_t> entries = argEntries();
                EXPECT_EQ(imageWord(layout::argCount()), c.words.size() + 1) << c.tail;
                EXPECT_EQ(entries.size(), c.words.size() + 2) << c.tail;
                EXPECT_EQ(entries[0], layout::programPath()) << c.tail;
                EXPECT_EQ(arguments(), c.words) << c.tail;
            },
            c.tail);
    }
}

// A tail that fills the PSP to its last byte without a CR ends there: 64 words at most.
TEST(StartUp, ReadsNoFurtherThanTheEndOfThePsp) {
    Drive drive;
    auto system = boot(drive);
    runBody(*system, [](platform::Regs&) {
        uint16_t psp = currentPsp();
        for (uint16_t i = 0; i < 127; ++i)
            platform::pokeb(platform::FarPtr{psp, static_cast<uint16_t>(0x81 + i)}, i % 2 == 0 ? 'x' : ' ');
        platform::pokeb(platform::FarPtr{static_cast<uint16_t>(psp + 0x10), 0}, 'y'); // past the PSP
        startUpReal();
        EXPECT_EQ(imageWord(layout::argCount()), 65);
        EXPECT_EQ(arguments(), std::vector<std::string>(64, "x"));
    });
}

// The path behind a block of its own, put where the program's memory holds nothing yet.
void placeEnvironment(const std::string& path) {
    const uint16_t psp = currentPsp();
    const uint16_t environment = static_cast<uint16_t>(psp + 0x400);
    const std::string block = std::string("\0\x01\0", 3) + path + std::string(1, '\0');
    platform::farWrite(platform::FarPtr{environment, 0}, block.data(), static_cast<uint16_t>(block.size()));
    platform::pokew(platform::FarPtr{psp, 0x2C}, environment);
}

TEST(StartUp, SplitsTheProgramPath) {
    struct PathCase {
        std::string path;
        const char *drive, *dir, *name, *ext;
    };
    const PathCase cases[] = {
        {"A:\\TOOLS\\CLOCK.EXE", "A:", "\\TOOLS\\", "CLOCK", ".EXE"},
        {"CLOCK.EXE", "", "", "CLOCK", ".EXE"},
        {"", "", "", "", ""},
        {"b:NAME.", "b:", "", "NAME", ""},
        {"\\DIR.X\\FILE", "", "\\DIR.X\\", "FILE", ""},
        {"A.B.C", "", "", "A", ".B.C"},
        {"A:\\DIR\\", "A:", "\\DIR\\", "", ""},
        // the second byte of 表 is 5Ch, a backslash when read alone
        {"A:\\\x95\x5C\\\x95\x5C.TXT", "A:", "\\\x95\x5C\\", "\x95\x5C", ".TXT"},
        // 5Ch after each end of the two lead-byte ranges is a second byte; after the bytes just outside
        // them it is a separator
        {"A:\\D\\\x81\x5C.TXT", "A:", "\\D\\", "\x81\x5C", ".TXT"},
        {"A:\\D\\\x9F\x5C.TXT", "A:", "\\D\\", "\x9F\x5C", ".TXT"},
        {"A:\\D\\\xE0\x5C.TXT", "A:", "\\D\\", "\xE0\x5C", ".TXT"},
        {"A:\\D\\\xFC\x5C.TXT", "A:", "\\D\\", "\xFC\x5C", ".TXT"},
        {"A:\\D\x80\\N.TXT", "A:", "\\D\x80\\", "N", ".TXT"},
        {"A:\\D\xA0\\N.TXT", "A:", "\\D\xA0\\", "N", ".TXT"},
        {"A:\\D\xDF\\N.TXT", "A:", "\\D\xDF\\", "N", ".TXT"},
        {"A:\\D\xFD\\N.TXT", "A:", "\\D\xFD\\", "N", ".TXT"},
        // a lead byte at the very end takes nothing along
        {"A:\\X\x95", "A:", "\\", "X\x95", ""},
        {"A:\\12345678.ABC", "A:", "\\", "12345678", ".ABC"},
    };
    Drive drive;
    auto system = boot(drive);
    for (const PathCase& c : cases) {
        sim::RunResult result = runStarted(
            *system, "A:\\TOKIPOP.EXE",
            [&](platform::Regs&) {
                startUpReal();
                EXPECT_EQ(imageText(layout::programPath()), c.path);
                EXPECT_EQ(imageText(layout::programDrive()), c.drive) << c.path;
                EXPECT_EQ(imageText(layout::programDir()), c.dir) << c.path;
                EXPECT_EQ(imageText(layout::programName()), c.name) << c.path;
                EXPECT_EQ(imageWord(layout::programNameLength()), std::strlen(c.name)) << c.path;
                EXPECT_EQ(imageText(layout::programExt()), c.ext) << c.path;
            },
            "", [&] { placeEnvironment(c.path); });
        EXPECT_EQ(result.exitCode, 0) << c.path;
    }
}

// A path longer than its buffer, or a part longer than its own, is no path the program can use.
TEST(StartUp, RefusesAPathThatDoesNotFit) {
    const std::string badPathText = ": Error: Can't read the program's path.\r\n";
    const std::string cases[] = {
        "A:\\" + std::string(150, 'D'),
        "A:\\LONGFILENAME.EXE",
        "A:\\CLOCK.EXEC",
        "A:\\" + std::string(130, 'D') + "\\X.EXE",
    };
    Drive drive;
    auto system = boot(drive);
    for (const std::string& path : cases) {
        sim::RunResult result =
            runStarted(*system, "A:\\TOKIPOP.EXE", startAndSay, "", [&] { placeEnvironment(path); });
        EXPECT_EQ(result.exitCode, 2) << path;
        EXPECT_EQ(result.out, "") << path;
        EXPECT_EQ(result.err, libraryBanner + badPathText) << path;
    }
}

uint16_t headerWord(uint16_t offset) {
    return imageWord(offset);
}

// The heap's routines at their linked addresses in the image, inside the started program.
uint16_t heapAllocReal(uint16_t size) {
    return callTransientRoutine(sim::Machine::current(), imageSegment(), layout::heapAlloc(), {size});
}
uint16_t allocOrDieReal(uint16_t size) {
    return callTransientRoutine(sim::Machine::current(), imageSegment(), layout::allocOrDie(), {size});
}
// The text is placed in the program's segment, above the heap's first blocks.
void fatalStartErrorReal(const char* text, uint16_t length) {
    sim::Machine& m = sim::Machine::current();
    SegmentArea area(m, imageSegment(), static_cast<uint16_t>(layout::stackTop() + 0x400));
    const uint16_t at = area.place(text, length);
    callTransientRoutine(m, imageSegment(), layout::fatalStartError(), {at, length});
}

TEST(NearHeap, TakesFirstFitSplitsAndZeroes) {
    Drive drive;
    auto system = boot(drive);
    runBody(*system, [](platform::Regs&) {
        startUpReal();
        uint16_t first = heapAllocReal(0);
        ASSERT_NE(first, 0);
        uint16_t top = headerWord(first); // a free block was split off behind the 0 bytes
        EXPECT_EQ(headerWord(first - 4), first);
        EXPECT_EQ(headerWord(first - 2), 0xFFFF);
        EXPECT_EQ(headerWord(first + 2), 0);
        EXPECT_EQ(top, 0xFFFE); // a full 64 KB segment
        EXPECT_EQ(headerWord(top), 0xFFFF);

        uint16_t second = first + 4;
        std::memset(platform::nearAddress(second), 0xAA, 10);
        EXPECT_EQ(heapAllocReal(10), second);
        EXPECT_EQ(std::string(static_cast<char*>(platform::nearAddress(second)), 10), std::string(10, '\0'));

        EXPECT_EQ(heapAllocReal(0xFFF0), 0);
        // A block with at most 4 bytes to spare is given whole, and then the heap is used up.
        uint16_t rest = second + 10;
        uint16_t size = static_cast<uint16_t>(top - rest - 4 - 3);
        EXPECT_EQ(heapAllocReal(size), rest + 4);
        EXPECT_EQ(headerWord(rest), top);
        EXPECT_EQ(heapAllocReal(0), 0);
    });
}

// A taken block, a block too small, and headers that cannot describe a block (the next header lies before
// the bytes, or the bytes would lie past the segment's end) are passed over; the walk follows every next.
TEST(NearHeap, PassesOverBlocksItCannotGive) {
    struct Header {
        uint16_t at, next, inUse;
    };
    struct Case {
        const char* what;
        std::vector<Header> chain; // from the heap's first header, which the start-up placed
        uint16_t size;
        uint16_t block;
    };
    const uint16_t s = layout::stackTop();
    const uint16_t a = s + 0x100, b = s + 0x200, t = s + 0x300;
    const std::vector<Case> cases = {
        {"taken, then free", {{s, a, 0xFFFF}, {a, t, 0}}, 8, static_cast<uint16_t>(a + 4)},
        {"too small, then large enough", {{s, a, 0}, {a, t, 0}}, 0x100, static_cast<uint16_t>(a + 4)},
        {"exactly the size", {{s, a, 0}}, 0xFC, static_cast<uint16_t>(s + 4)},
        {"a next header behind its own",
         {{s, b, 0xFFFF}, {b, a, 0}, {a, t, 0}},
         8,
         static_cast<uint16_t>(a + 4)},
        {"a header at the segment's last word but one",
         {{s, 0xFFFC, 0xFFFF}, {0xFFFC, a, 0}, {a, t, 0}},
         8,
         static_cast<uint16_t>(a + 4)},
        {"nothing large enough", {{s, a, 0}, {a, t, 0xFFFF}}, 0x100, 0},
    };
    Drive drive;
    auto system = boot(drive);
    for (const Case& c : cases) {
        runBody(*system, [&](platform::Regs&) {
            startUpReal();
            for (const Header& h : c.chain) {
                platform::pokew(platform::FarPtr{imageSegment(), h.at}, h.next);
                platform::pokew(platform::FarPtr{imageSegment(), static_cast<uint16_t>(h.at + 2)}, h.inUse);
            }
            platform::pokew(platform::FarPtr{imageSegment(), t}, 0xFFFF);
            EXPECT_EQ(heapAllocReal(c.size), c.block) << c.what;
        });
    }
}

// The heap ends where the program's memory ends, at most 64 KB into the data segment; a program given more
// gives the rest back to DOS.
TEST(NearHeap, EndsWithTheProgramsMemory) {
    Drive drive;
    auto system = boot(drive);
    runBody(*system, [](platform::Regs&) {
        uint16_t psp = currentPsp();
        startUpReal();
        EXPECT_EQ(platform::peekw(platform::FarPtr{static_cast<uint16_t>(psp - 1), 3}), 0x1010);
    });
    const uint16_t heapParagraph = layout::stackTop() / 16;
    for (uint16_t spare : {0, 1}) {
        sim::RunResult result = runBody(*system, [&](platform::Regs&) {
            uint16_t psp = currentPsp();
            platform::pokew(platform::FarPtr{psp, 0x02},
                            static_cast<uint16_t>(psp + 0x10 + heapParagraph + spare));
            startUpReal();
            // one paragraph: the argument vector's 4 bytes, then a free block of 2
            const uint16_t top = layout::stackTop() + 14;
            EXPECT_EQ(headerWord(top), 0xFFFF);
            EXPECT_EQ(heapAllocReal(3), 0);
            EXPECT_EQ(heapAllocReal(2), layout::stackTop() + 12);
            say("started");
        });
        EXPECT_EQ(result.exitCode, spare == 0 ? 2 : 0) << spare;
        EXPECT_EQ(result.out, spare == 0 ? "" : "started") << spare;
        EXPECT_EQ(result.err,
                  spare == 0 ? libraryBanner + "TOKIPOP: Error: Not enough memory for arguments.\r\n" : "")
            << spare;
    }
}

TEST(NearHeap, RunningOutEndsTheProcess) {
    Drive drive;
    auto system = boot(drive);
    sim::RunResult result = runBody(*system, [](platform::Regs&) {
        startUpReal();
        const uint16_t block = allocOrDieReal(10);
        EXPECT_NE(block, 0);
        EXPECT_EQ(headerWord(block - 2), 0xFFFF);
        allocOrDieReal(0xFFF0);
        say("allocated");
    });
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, libraryBanner + "TOKIPOP: Error: Not enough memory for arguments.\r\n");
}

// The whole program, its own start-up included, in memory that ends a few paragraphs above the
// stack: no room for the heap's first header, or none for the last word of the command tail.
TEST(StartUp, RefusesWhenTheHeapRunsOut) {
    struct Case {
        const char* what;
        uint16_t spareParagraphs; // the program's memory beyond the stack
        const char* tail;
    };
    // In 2 paragraphs, 28 bytes: the vector of 5 words, "A" and "B" (the last with the 4 bytes left over)
    // and no room for "C".
    const std::vector<Case> cases = {
        {"no heap", 0, ""},
        {"the last word", 2, " A B C"},
    };
    const std::string refusal = libraryBanner + "TOKIPOP: Error: Not enough memory for arguments.\r\n";
    const uint16_t heapParagraph = layout::stackTop() / 16;
    Drive drive;
    auto system = boot(drive);
    for (const Case& c : cases) {
        sim::RunResult result = system->runAsProgram("A:\\TOKIPOP.EXE", c.tail, [&](platform::Regs& r) {
            const uint16_t image = r.cs;
            platform::pokew(platform::FarPtr{static_cast<uint16_t>(image - 0x10), 0x02},
                            static_cast<uint16_t>(image + heapParagraph + c.spareParagraphs));
            system->machine().enter(platform::FarPtr{image, layout::programEntry()}, r);
        });
        EXPECT_EQ(result.exitCode, 2) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.err, refusal) << c.what;
    }
}

// The banner, the program's name and the text, each in a write of its own to handle 2, and none for what
// has no bytes; then exit code 2.
TEST(NearHeap, StartErrorNamesTheProgramAndEnds) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<uint16_t> writes;
    };
    const std::vector<Case> cases = {
        {"TOKIPOP", ": Error: Not enough memory for arguments.\r\n", {30, 7, 43}},
        {"CLOCK", ": x\r\n", {30, 5, 5}},
        {"", ": no name yet\r\n", {30, 15}},
        {"TOKIPOP", "", {30, 7}},
    };
    Drive drive;
    auto system = boot(drive);
    for (const Case& c : cases) {
        sim::RunResult result = runBody(*system, [&](platform::Regs&) {
            startUpReal();
            sim::Machine& m = sim::Machine::current();
            std::memcpy(m.at(platform::FarPtr{imageSegment(), layout::programName()}), c.name,
                        std::strlen(c.name) + 1);
            const uint16_t length = static_cast<uint16_t>(std::strlen(c.name));
            std::memcpy(m.at(platform::FarPtr{imageSegment(), layout::programNameLength()}), &length,
                        sizeof length);
            DosWriteLog::hook(m);
            fatalStartErrorReal(c.text.data(), static_cast<uint16_t>(c.text.size()));
            ADD_FAILURE() << "fatalStartError came back";
        });
        DosWriteLog::unhook(system->machine()); // the process ended with the log in place
        EXPECT_EQ(result.exitCode, 2) << c.name << c.text;
        EXPECT_EQ(result.out, "") << c.name << c.text;
        EXPECT_EQ(result.err, libraryBanner + c.name + c.text) << c.name << c.text;
        EXPECT_EQ(DosWriteLog::values(), c.writes) << c.name << c.text;
    }
}

} // namespace
