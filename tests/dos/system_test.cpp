// The machine as a whole: state files, the clock, InDOS, the answers of the multiplex chain's end and of
// INT DCh, the HOOK and KEYS fixtures, boot errors.
#include "dostest.h"
#include "sim/dos/fixtures.h"
#include "sim/script/steps.h"

using namespace dostest;
using namespace sim;
using namespace sim::dos;

namespace {

using SystemTest = DosTest;

const MemoryBlock* findBlock(Kernel& k, const std::string& name) {
    static std::vector<MemoryBlock> blocks;
    blocks = k.memoryBlocks();
    for (const MemoryBlock& b : blocks)
        if (b.name == name) return &b;
    return nullptr;
}

TEST_F(SystemTest, MemoryKeptByOneRunIsThereForTheNextAfterSaveAndLoad) {
    writeFileBytes(drive / "KEEPER.EXE", testProgram());
    boot();
    const std::string marker = "kept across a state file";
    const RunResult kept = system->runAsProgram("KEEPER.EXE", "", [&](Regs& r) {
        putString(r.ds, marker, 0x100);
        Regs end{.ax = 0x3100, .dx = 0x20};
        platform::intrNoReturn(0x21, end);
    });
    EXPECT_TRUE(kept.stayedResident);
    const fs::path state = root / "machine.state";
    system->save(state);
    system = System::load(state, drive);

    std::string seen;
    run([&](Regs&) {
        const MemoryBlock* b = findBlock(kernel(), "KEEPER");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->size, 0x20);
        seen =
            readBytes(FarPtr{static_cast<uint16_t>(b->mcb + 1), 0x100}, static_cast<uint16_t>(marker.size()));
    });
    EXPECT_EQ(seen, marker);
}

TEST_F(SystemTest, ResidentHookKeepsWorkingAfterLoad) {
    boot();
    const RunResult hooked = system->runProgram("Z:\\HOOK.COM", " 1c");
    EXPECT_EQ(hooked.out, "HOOK: INT 1Ch hooked\r\n");
    EXPECT_TRUE(hooked.stayedResident);
    const fs::path state = root / "machine.state";
    system->save(state);
    system = System::load(state, drive);
    const MemoryBlock* b = findBlock(kernel(), "HOOK");
    ASSERT_NE(b, nullptr);
    const FarPtr calls{static_cast<uint16_t>(b->mcb + 1), hookFixture::callsOffset};
    const uint16_t before = system->machine().readWord(calls);
    Regs r;
    system->machine().interrupt(0x1C, r);
    EXPECT_EQ(system->machine().readWord(calls), before + 1);
    EXPECT_EQ(system->runProgram("Z:HOOK.COM", " zz").exitCode, 1);
}

// KEYS prints the keys waiting when it starts and those that come while it polls, in order, and polls for
// the milliseconds given.
TEST_F(SystemTest, KeysReadsEveryKeyThatReachesDosWhileItPolls) {
    boot();
    Machine& m = system->machine();
    for (const char* key : {"A", "S"}) {
        m.pressKey(script::scanCodeOf(key));
        m.releaseKey(script::scanCodeOf(key));
    }
    // Typed just before the program starts, the keys are not yet read at the prompt: they are the program's.
    m.setAlarm(m.now() + 100 * ms, [&] {
        m.pressKey(script::scanCodeOf("D"));
        m.releaseKey(script::scanCodeOf("D"));
    });
    const uint64_t start = m.now();
    EXPECT_EQ(system->runProgram("Z:\\KEYS.COM", " 300").out, "asd");
    EXPECT_GE(m.now() - start, 300 * ms);
    EXPECT_EQ(system->runProgram("Z:\\KEYS.COM", "").out, "");
}

TEST_F(SystemTest, BadStateFilesAreRefusedAndLeftAsTheyAre) {
    boot();
    const fs::path state = root / "machine.state";
    system->save(state);
    const std::string good = readFileBytes(state);

    std::string otherVersion = good;
    otherVersion[8] = 0x7F;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {good.substr(0, good.size() / 2), "truncated"},
        {good.substr(0, 10), "not a machine state"},
        {otherVersion, "version 127"},
        {"hello", "not a machine state"},
    };
    for (const auto& [bytes, message] : cases) {
        writeFileBytes(state, bytes);
        try {
            System::load(state, drive);
            ADD_FAILURE() << "loaded " << message;
        } catch (const StateError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFileBytes(state), bytes);
    }
    EXPECT_THROW(System::load(root / "none.state", drive), StateError);
    writeFileBytes(state, good);
    EXPECT_THROW(System::load(state, root / "no-such-folder"), std::runtime_error);
}

// A state file edited and given a valid check sum again.
void writeWithCheckSum(const fs::path& state, std::string bytes) {
    bytes.resize(bytes.size() - 8);
    const uint64_t sum = stateCheckSum(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(sum >> (8 * i)));
    writeFileBytes(state, bytes);
}

// A state file is outside input: one edited with a valid check sum to name a current directory above the
// drive would let DOS paths reach the host outside the drive folder.
TEST_F(SystemTest, StateThatLeadsOutOfTheDriveIsRefused) {
    fs::create_directories(drive / "SUB");
    boot();
    run([](Regs& r) {
        const FarPtr path = putString(r.ds, "SUB");
        Regs cd{.ax = 0x3B00, .dx = path.off, .ds = path.seg};
        EXPECT_FALSE(int21(cd).carry());
    });
    const fs::path state = root / "machine.state";
    system->save(state);
    std::string bytes = readFileBytes(state);
    const std::string held("\x04\0\0\0\\SUB", 8); // the current directory as the state holds it
    const size_t at = bytes.rfind(held);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 4, 4, "\\..\\");
    writeWithCheckSum(state, bytes);
    try {
        System::load(state, drive);
        ADD_FAILURE() << "loaded a current directory above the drive";
    } catch (const StateError& e) {
        EXPECT_NE(std::string(e.what()).find("current directory"), std::string::npos) << e.what();
    }
}

// The processor leads the boot configuration, right behind the magic and the format version.
TEST_F(SystemTest, StateThatNamesAnUnknownProcessorIsRefused) {
    boot();
    const fs::path state = root / "machine.state";
    system->save(state);
    std::string bytes = readFileBytes(state);
    ASSERT_EQ(bytes[12], static_cast<char>(CpuModel::i386));
    bytes[12] = static_cast<char>(static_cast<int>(lastCpuModel) + 1);
    writeWithCheckSum(state, bytes);
    try {
        System::load(state, drive);
        ADD_FAILURE() << "loaded an unknown processor";
    } catch (const StateError& e) {
        EXPECT_NE(std::string(e.what()).find("processor"), std::string::npos) << e.what();
    }
}

TEST_F(SystemTest, SaveReplacesTheFileWhole) {
    boot();
    const fs::path state = root / "machine.state";
    writeFileBytes(state, "old");
    system->save(state);
    EXPECT_NE(readFileBytes(state), "old");
    EXPECT_FALSE(fs::exists(root / "machine.state.new"));
    EXPECT_NO_THROW(System::load(state, drive));
}

TEST_F(SystemTest, MissingDriveFolderIsAClearError) {
    try {
        System(config, root / "no-such-folder");
        ADD_FAILURE() << "booted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-folder"), std::string::npos);
    }
}

TEST_F(SystemTest, ClockRunsOnWithVirtualTime) {
    boot();
    system->setClock(2001, 3, 5, 13, 7, 42);
    Regs date, time, refused, later;
    run([&](Regs&) {
        date = int21(0x2A00);
        time = int21(0x2C00);
        refused = int21(Regs{.ax = 0x2B00, .cx = 2001, .dx = 2 << 8 | 29});
    });
    EXPECT_EQ(date.cx, 2001);
    EXPECT_EQ(date.dx, 3 << 8 | 5);
    EXPECT_EQ(date.al(), 1); // a Monday
    EXPECT_EQ(time.cx, 13 << 8 | 7);
    EXPECT_EQ(time.dh(), 42);
    EXPECT_EQ(refused.al(), 0xFF);
    system->wait(20 * second);
    run([&](Regs&) {
        EXPECT_EQ(int21(Regs{.ax = 0x2B00, .cx = 2000, .dx = 2 << 8 | 29}).al(), 0);
        later = int21(0x2C00);
        date = int21(0x2A00);
    });
    EXPECT_EQ(later.cx, 13 << 8 | 8);
    EXPECT_EQ(later.dh(), 2);
    EXPECT_EQ(date.dx, 2 << 8 | 29);
    EXPECT_EQ(date.cx, 2000);
}

TEST_F(SystemTest, InDosIsRaisedOnlyInsideDosWithTheCriticalErrorFlagBeforeIt) {
    boot();
    Regs flag;
    run([&](Regs&) {
        flag = int21(0x3400);
        EXPECT_EQ(platform::peekb(FarPtr{flag.es, flag.bx}), 0);
        EXPECT_EQ(platform::peekb(FarPtr{flag.es, static_cast<uint16_t>(flag.bx - 1)}), 0);
    });
    EXPECT_EQ(kernel().inDos(), 0);
    const Regs unknown = [] {
        Regs r{.ax = 0xEE00};
        platform::intr(0x21, r);
        return r;
    }();
    EXPECT_TRUE(unknown.carry());
    EXPECT_EQ(unknown.ax, error::invalidFunction);
    EXPECT_EQ(kernel().inDos(), 0);
}

TEST_F(SystemTest, EndOfTheMultiplexChainAndIntDcAnswerAsConfigured) {
    struct Case {
        bool windows, foreign;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        config.windows = c.windows;
        config.foreignDos = c.foreign;
        boot();
        Machine& m = system->machine();
        Regs windows{.ax = 0x1600}, realMode{.ax = 0x4680}, check{.ax = 0xC000}, dc{.ax = 0, .cx = 0x12};
        m.interrupt(0x2F, windows);
        m.interrupt(0x2F, realMode);
        m.interrupt(0x2F, check);
        m.interrupt(0xDC, dc);
        EXPECT_EQ(windows.al(), c.windows ? 0x03 : 0x00);
        EXPECT_NE(realMode.ax, 0);
        EXPECT_EQ(check.al(), 0);
        EXPECT_EQ(dc.ax != 0, !c.foreign);
    }
}

} // namespace
