// Processes: the PSP and environment a program starts with, EXEC of MZ and COM files, what exit and keep
// leave behind, EXEC from a program, child PSPs, the version and DOS 2's way of ending.
#include <cstring>

#include "dostest.h"
#include "freeruns.h"
#include "sim/dos/fixtures.h"

using namespace dostest;
using namespace sim;
using namespace sim::dos;

namespace {

constexpr NativeId testIds = nativeIds::fixtureBase + 0x100;

using ProcessTest = DosTest;

// A record as it lies in the machine's memory.
template <class Record>
const Record& recordAt(FarPtr p) {
    return *reinterpret_cast<const Record*>(Machine::current().at(p));
}

// A COM file that is the thunk of a test routine.
void writeComProgram(const fs::path& file, NativeId id, platform::Routine entry) {
    registerNative(id, entry, "test COM program");
    std::string com(16, '\0');
    writeThunk(reinterpret_cast<uint8_t*>(com.data()), id);
    writeFileBytes(file, com);
}

std::string environmentOf(uint16_t psp) {
    const uint16_t env = platform::peekw(FarPtr{psp, 0x2C});
    return readBytes(FarPtr{env, 0}, 64);
}

TEST_F(ProcessTest, EnvironmentHoldsTheParentsStringsAndTheProgramsFullPath) {
    fs::create_directories(drive / "sub");
    writeFileBytes(drive / "sub" / "prog.com", "\xC3");
    boot();
    ASSERT_TRUE(kernel().setVariable("TOKIPOP", "A:\\TBL"));
    std::string env;
    system->runAsProgram("sub\\Prog.com", "", [&](Regs& r) { env = environmentOf(r.ds); });
    const std::string expected("PATH=A:\\;Z:\\\0TOKIPOP=A:\\TBL\0\0\x01\0A:\\SUB\\PROG.COM\0", 45);
    EXPECT_EQ(env.substr(0, expected.size()), expected);
}

TEST_F(ProcessTest, CommandTailIsExactlyWhatWasGiven) {
    boot();
    const std::string tails[] = {"", " -S", "  -S\t-T3 ", std::string(maxTailLength, 'x')};
    for (const std::string& tail : tails) {
        std::string seen;
        run(
            [&](Regs& r) {
                seen = readBytes(FarPtr{r.ds, 0x80}, static_cast<uint16_t>(tail.size() + 2));
            },
            tail);
        EXPECT_EQ(seen, std::string(1, static_cast<char>(tail.size())) + tail + "\r") << tail;
    }
    const auto before = kernel().memoryBlocks().size();
    EXPECT_THROW(run([](Regs&) {}, std::string(maxTailLength + 1, 'x')), DosError);
    EXPECT_EQ(kernel().memoryBlocks().size(), before);
}

TEST_F(ProcessTest, PspDescribesTheProcess) {
    boot();
    run([&](Regs& r) {
        const uint16_t psp = r.ds;
        EXPECT_EQ(r.es, psp);
        EXPECT_EQ(int21(0x6200).bx, psp);
        const Psp& p = recordAt<Psp>(FarPtr{psp, 0});
        EXPECT_EQ(p.int20[0], 0xCD);
        EXPECT_EQ(p.int20[1], 0x20);
        const Mcb& m = recordAt<Mcb>(FarPtr{static_cast<uint16_t>(psp - 1), 0});
        EXPECT_EQ(p.memoryEnd, psp + m.size);
        EXPECT_EQ(m.owner, psp);
        EXPECT_EQ(std::string(m.name, 5), std::string("TEST\0", 5));
        EXPECT_EQ(p.parent, kernel().shellPsp());
        EXPECT_EQ(p.handleTable.seg, psp);
        EXPECT_EQ(p.handleTable.off, 0x18);
        EXPECT_EQ(recordAt<Mcb>(FarPtr{static_cast<uint16_t>(p.environment - 1), 0}).owner, psp);
        for (int h = 0; h < 20; ++h) EXPECT_EQ(p.handles[h] != closedHandle, h < 3) << h;
    });
}

TEST_F(ProcessTest, ExitGivesBackMemoryAndHandles) {
    writeFileBytes(drive / "DATA.TXT", "data");
    boot();
    const auto before = kernel().memoryBlocks();
    // Each run leaves a block and an open file behind; DOS takes both back, so the table never fills up.
    for (int i = 0; i < 45; ++i) {
        const RunResult result = run([](Regs& r) {
            ASSERT_FALSE(int21(0x4800, 0x100).carry());
            const Regs open = int21(Regs{.ax = 0x3D00, .dx = putString(r.ds, "DATA.TXT").off, .ds = r.ds});
            ASSERT_FALSE(open.carry()) << open.ax;
            Regs end{.ax = 0x4C07};
            platform::intrNoReturn(0x21, end);
        });
        ASSERT_EQ(result.exitCode, 7);
        ASSERT_FALSE(result.stayedResident);
    }
    const auto after = freeRunsMerged(kernel().memoryBlocks());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].mcb, before[i].mcb);
        EXPECT_EQ(after[i].owner, before[i].owner);
        EXPECT_EQ(after[i].size, before[i].size);
    }
}

// A handler a test process points INT 60h at.
int handlerCalls = 0;
void countCall(Regs&) {
    ++handlerCalls;
}

TEST_F(ProcessTest, VectorLeftInFreedMemoryFaultsAndOneInKeptMemoryWorks) {
    registerNative(testIds + 0, countCall, "test INT 60h handler");
    for (const bool keep : {false, true}) {
        boot();
        handlerCalls = 0;
        const RunResult result = run([&](Regs& r) {
            sim::Machine::current().placeThunk(FarPtr{r.ds, 0x100}, testIds + 0);
            int21(Regs{.ax = 0x2560, .dx = 0x100, .ds = r.ds});
            Regs call;
            platform::intr(0x60, call);
            Regs end{.ax = static_cast<uint16_t>(keep ? 0x3100 : 0x4C00), .dx = 0x11};
            platform::intrNoReturn(0x21, end);
        });
        EXPECT_EQ(result.stayedResident, keep);
        EXPECT_EQ(handlerCalls, 1);
        Regs call;
        if (keep) {
            system->machine().interrupt(0x60, call);
            EXPECT_EQ(handlerCalls, 2);
        } else {
            EXPECT_THROW(system->machine().interrupt(0x60, call), MachineFault);
        }
    }
}

TEST_F(ProcessTest, KeepShrinksTheBlockAndLeavesTheEnvironment) {
    boot();
    uint16_t psp = 0, env = 0;
    run([&](Regs& r) {
        psp = r.ds;
        env = platform::peekw(FarPtr{psp, 0x2C});
        Regs end{.ax = 0x3103, .dx = 0x20};
        platform::intrNoReturn(0x21, end);
    });
    int found = 0;
    for (const MemoryBlock& b : kernel().memoryBlocks()) {
        if (b.mcb + 1 == psp) {
            EXPECT_EQ(b.size, 0x20);
            ++found;
        }
        if (b.mcb + 1 == env) {
            EXPECT_EQ(b.owner, psp);
            ++found;
        }
    }
    EXPECT_EQ(found, 2);
    EXPECT_EQ(kernel().lastEnd().exitCode, 3);
}

// ---------------------------------------------------------------- program files

struct EntrySeen {
    Regs regs;
    FarPtr stack{0, 0};
    uint16_t relocated = 0;
    uint16_t stackWord = 0xFFFF;
} seen;

void mzEntry(Regs& r) {
    seen.regs = r;
    seen.stack = sim::Machine::current().stack();
    seen.relocated = platform::peekw(FarPtr{r.cs, 0x20});
    Regs end{.ax = 0x4C21};
    platform::intrNoReturn(0x21, end);
}

void comEntry(Regs& r) {
    seen.regs = r;
    seen.stack = sim::Machine::current().stack();
    seen.stackWord = platform::peekw(FarPtr{r.cs, 0xFFFE});
} // returns: the program ends as a near return to the INT 20h at offset 0 would end it

// An MZ file: a 32-byte header with one relocation, then the module: the entry's thunk at 10h, at 20h a word
// that names segment 0005h of the module.
std::string mzFile(uint16_t minAlloc) {
    std::string f(0x20 + 0x30, '\0');
    ExeHeader h{};
    h.signature = 0x5A4D;
    h.pages = 1;
    h.lastPageBytes = static_cast<uint16_t>(f.size());
    h.relocationCount = 1;
    h.headerParagraphs = 2;
    h.minAlloc = minAlloc;
    h.maxAlloc = 0xFFFF;
    h.ss = 0x0003;
    h.sp = 0x0100;
    h.cs = 0x0000;
    h.ip = 0x0010;
    h.relocationOffset = 0x1C;
    std::memcpy(f.data(), &h, sizeof h);
    const uint16_t fixup[2] = {0x0020, 0x0000};
    std::memcpy(f.data() + 0x1C, fixup, 4);
    writeThunk(reinterpret_cast<uint8_t*>(f.data() + 0x20 + 0x10), testIds + 1);
    f[0x20 + 0x20] = 0x05;
    return f;
}

TEST_F(ProcessTest, MzFileIsLoadedRelocatedAndStartedAsItsHeaderSays) {
    registerNative(testIds + 1, mzEntry, "test MZ entry");
    writeFileBytes(drive / "PROG.EXE", mzFile(0x10));
    boot();
    const RunResult result = system->runProgram("A:\\PROG.EXE", "");
    EXPECT_EQ(result.exitCode, 0x21);
    const uint16_t psp = seen.regs.ds;
    EXPECT_EQ(seen.regs.es, psp);
    EXPECT_EQ(seen.regs.cs, psp + 0x10);
    EXPECT_EQ(seen.relocated, psp + 0x10 + 5);
    EXPECT_EQ(seen.stack.seg, psp + 0x10 + 3);
}

TEST_F(ProcessTest, MzFileNeedingMoreThanThereIsIsRefused) {
    writeFileBytes(drive / "BIG.EXE", mzFile(0xA000));
    writeFileBytes(drive / "BAD.EXE", "MZ");
    boot();
    const auto before = kernel().memoryBlocks().size();
    for (const auto& [name, code] :
         {std::pair{"A:\\BIG.EXE", error::insufficientMemory}, std::pair{"A:\\BAD.EXE", error::invalidFormat},
          std::pair{"A:\\NONE.EXE", error::fileNotFound}}) {
        try {
            system->runProgram(name, "");
            ADD_FAILURE() << name << " ran";
        } catch (const DosError& e) {
            EXPECT_EQ(e.code, code) << name << ": " << e.what();
        }
    }
    EXPECT_EQ(freeRunsMerged(kernel().memoryBlocks()).size(), before);
}

TEST_F(ProcessTest, ComFileRunsAtOffset100hWithTheStackAtTheTopOfItsSegment) {
    writeComProgram(drive / "PROG.COM", testIds + 2, comEntry);
    boot();
    const auto before = kernel().memoryBlocks().size();
    const RunResult result = system->runProgram("prog.com", "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(seen.regs.cs, seen.regs.ds);
    EXPECT_EQ(seen.stack.seg, seen.regs.ds);
    EXPECT_EQ(seen.stackWord, 0);
    EXPECT_EQ(freeRunsMerged(kernel().memoryBlocks()).size(), before);
}

// ---------------------------------------------------------------- EXEC from a program

uint16_t childParent = 0, childInDos = 0xFF;
void childEntry(Regs& r) {
    childParent = platform::peekw(FarPtr{r.ds, 0x16});
    const Regs flag = int21(0x3400);
    childInDos = platform::peekb(FarPtr{flag.es, flag.bx});
    Regs end{.ax = 0x4C2A};
    platform::intrNoReturn(0x21, end);
}

TEST_F(ProcessTest, ProgramRunsAChildThroughExecAndGetsItsExitCode) {
    writeComProgram(drive / "CHILD.COM", testIds + 3, childEntry);
    boot();
    uint16_t parent = 0;
    Regs exec, missing, code;
    run([&](Regs& r) {
        parent = r.ds;
        // Parameter block at 2000h: environment 0 (a copy of ours), the tail at 2010h.
        const uint8_t tail[] = {3, ' ', '-', 'x', 0x0D};
        platform::farWrite(FarPtr{r.ds, 0x2010}, tail, sizeof tail);
        const uint16_t block[7] = {0, 0x2010, r.ds, 0x5C, r.ds, 0x6C, r.ds};
        platform::farWrite(FarPtr{r.ds, 0x2000}, block, sizeof block);
        exec = int21(
            Regs{.ax = 0x4B00, .bx = 0x2000, .dx = putString(r.ds, "CHILD.COM").off, .ds = r.ds, .es = r.ds});
        code = int21(0x4D00);
        missing = int21(
            Regs{.ax = 0x4B00, .bx = 0x2000, .dx = putString(r.ds, "NONE.COM").off, .ds = r.ds, .es = r.ds});
    });
    EXPECT_FALSE(exec.carry());
    EXPECT_EQ(childParent, parent);
    EXPECT_EQ(childInDos, 0); // the child runs outside DOS although its parent is inside the EXEC call
    EXPECT_EQ(code.ax, 0x002A);
    EXPECT_TRUE(missing.carry());
    EXPECT_EQ(missing.ax, error::fileNotFound);
}

TEST_F(ProcessTest, ChildPspIsACopyThatBecomesCurrent) {
    boot();
    run([&](Regs& r) {
        const uint16_t self = r.ds;
        const uint16_t block = int21(0x4800, 0x20).ax;
        const Regs made = int21(Regs{.ax = 0x5500, .dx = block, .si = static_cast<uint16_t>(block + 0x20)});
        EXPECT_EQ(int21(0x6200).bx, block);
        const Psp& child = recordAt<Psp>(FarPtr{block, 0});
        EXPECT_EQ(child.parent, self);
        EXPECT_EQ(child.memoryEnd, block + 0x20);
        EXPECT_EQ(child.handleTable.seg, block);
        EXPECT_EQ(child.environment, platform::peekw(FarPtr{self, 0x2C}));
        EXPECT_EQ(child.handles[1], platform::peekb(FarPtr{self, 0x19}));
        EXPECT_EQ(made.al(), 0xF0);
        int21(0x5000, self);
        EXPECT_EQ(int21(0x5100).bx, self);
    });
}

TEST_F(ProcessTest, VersionIsTheConfiguredOneAndDos2KnowsNoProgramPath) {
    for (const uint16_t version : {0x0500, 0x031E, 0x030A, 0x0200}) {
        config.dosVersion = version;
        boot();
        Regs answer;
        std::string env;
        const RunResult result = run([&](Regs& r) {
            answer = int21(0x3000);
            env = environmentOf(r.ds);
            Regs back;
            platform::farCall(FarPtr{r.ds, 0}, back); // the INT 20h at offset 0 of the PSP
            ADD_FAILURE() << "INT 20h returned";
        });
        EXPECT_EQ(answer.al(), version >> 8);
        EXPECT_EQ(answer.ah(), version & 0xFF);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(env.find("A:\\TEST.EXE") != std::string::npos, version >= 0x0300) << std::hex << version;
    }
}

TEST_F(ProcessTest, NoProgramMayEndTheShell) {
    boot();
    Regs end{.ax = 0x4C00};
    EXPECT_THROW(system->machine().interrupt(0x21, end), MachineFault);
    EXPECT_EQ(kernel().currentPsp(), kernel().shellPsp());
}

} // namespace
