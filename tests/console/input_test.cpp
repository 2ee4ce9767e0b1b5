// The INT 21h console functions on a booted machine: key input through the CRT BIOS, INT 28h while DOS
// waits, line editing, string output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/dos/console.h"
#include "sim/dos/kernel.h"
#include "sim/script/steps.h"
#include "sim/system.h"

namespace {

using platform::Regs;
using sim::FarPtr;

// What INT 28h saw: how often it was called and whether DOS was inside a call each time.
struct IdleCalls {
    unsigned count = 0;
    unsigned outsideDos = 0;
};
IdleCalls idleCalls;
FarPtr previousIdle;

void countIdleCall(Regs& r) {
    ++idleCalls.count;
    if (sim::dos::Kernel::current().inDos() == 0) ++idleCalls.outsideDos;
    sim::Machine::current().callVector(previousIdle, r);
}

class Input : public ::testing::Test {
  protected:
    Input() : system(sim::BootConfig{}, TOKIPOP_BUILD_DIR) {
        static const bool registered = [] {
            sim::registerNative(sim::nativeIds::testBase - 2, countIdleCall, "test INT 28h counter");
            return true;
        }();
        (void)registered;
        sim::Machine& m = system.machine();
        previousIdle = m.vector(0x28);
        m.setVector(0x28, m.romEntry(sim::nativeIds::testBase - 2));
        idleCalls = {};
        clearScreen();
    }

    void clearScreen() { system.console().write(reinterpret_cast<const uint8_t*>("\x1b[2J"), 4); }

    sim::Machine& machine() { return system.machine(); }

    // Types text as the keyboard would, at the given virtual time from now.
    void typeLater(uint64_t delay, const std::string& text) {
        machine().setAlarm(machine().now() + delay, [this, text] { type(machine(), text); });
    }

  public:
    static void type(sim::Machine& m, const std::string& text) {
        for (char c : text) {
            const auto k = sim::script::keystrokeOf(c);
            if (k.shift) m.pressKey(sim::scan::shift);
            m.pressKey(k.scan);
            m.releaseKey(k.scan);
            if (k.shift) m.releaseKey(sim::scan::shift);
        }
    }

  protected:
    // Runs body as a program (a process of its own, with DS:DX pointing into its PSP for buffers).
    sim::RunResult asProgram(const std::function<void(Regs&)>& body) {
        return system.runAsProgram("Z:\\HOOK.COM", "", body);
    }

    std::string row(int r) {
        std::string text = sim::script::screenText(machine());
        size_t start = 0;
        for (int i = 0; i < r; ++i) start = text.find('\n', start) + 1;
        return text.substr(start, text.find('\n', start) - start);
    }

    sim::System system;
};

TEST_F(Input, ThePromptCallsInt28hEveryMillisecondInsideDos) {
    system.wait(100 * sim::ms);
    EXPECT_GE(idleCalls.count, 95u);
    EXPECT_LE(idleCalls.count, 105u);
    EXPECT_EQ(idleCalls.outsideDos, 0u);
}

// A stop while DOS waits at its prompt (a front end closing) leaves the wait running, InDOS up: a state
// saved then goes on with the line half typed.
TEST_F(Input, APromptStoppedHalfwayGoesOnAfterTheStateIsLoaded) {
    struct Stopped {};
    machine().setAlarm(machine().now() + 10 * sim::ms, [this] {
        type(machine(), "ve");
        machine().setAlarm(machine().now() + 20 * sim::ms, [] { throw Stopped{}; });
    });
    EXPECT_THROW(system.wait(sim::second), Stopped);
    EXPECT_EQ(system.kernel().inDos(), 1);
    EXPECT_EQ(row(0), "ve");

    const auto state = std::filesystem::path(testing::TempDir()) / "prompt.state";
    system.save(state);
    const std::unique_ptr<sim::System> loaded = sim::System::load(state, TOKIPOP_BUILD_DIR);
    std::filesystem::remove(state);
    type(loaded->machine(), "r\r");
    loaded->wait(100 * sim::ms);
    EXPECT_NE(sim::script::screenText(loaded->machine()).find("ver\n\nMS-DOS Version"), std::string::npos)
        << sim::script::screenText(loaded->machine());
    EXPECT_EQ(loaded->kernel().inDos(), 0);
    EXPECT_TRUE(loaded->atPrompt());
}

// Keys typed while DOS waits at its prompt are its type-ahead: read and echoed there, and carried out
// at RETURN, after which the wait goes on. A line stops taking characters at the longest DOS takes; a command
// line given to the prompt whole goes on from a line begun there.
TEST(Prompt, ReadsTheKeysTypedWhileItWaits) {
    struct Case {
        std::string typed;
        std::string then; // a command line given to the prompt after the wait, if any
        std::string screen;
    };
    const std::string longest(sim::dos::longestLine, 'x');
    const Case cases[] = {
        {"ver", "", "A>ver\n\n"},
        {"ver\r", "", "A>ver\n\nMS-DOS Version 5.00\n\nA>\n"},
        {"echo a\recho b\r", "", "A>echo a\na\n\nA>echo b\nb\n\nA>\n"},
        {longest + "yyy", "", "A>" + longest.substr(0, 78) + "\n" + longest.substr(78) + "\n"},
        {"ec", "ho hi", "A>echo hi\nhi\n\nA>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        sim::System system(sim::BootConfig{}, TOKIPOP_BUILD_DIR);
        Input::type(system.machine(), c.typed);
        system.wait(sim::second);
        EXPECT_EQ(system.machine().readByte(sim::bda::keyCount), 0) << "a key was left unread";
        if (!c.then.empty()) system.exec(c.then);
        EXPECT_EQ(sim::script::screenText(system.machine()).substr(0, c.screen.size()), c.screen);
    }
}

TEST_F(Input, ReadingAKeyWaitsWithInt28hAndEchoes) {
    uint8_t got = 0, gotSilently = 0;
    typeLater(50 * sim::ms, "qZ");
    asProgram([&](Regs& r) {
        r.ax = 0x0100;
        platform::intr(0x21, r);
        got = r.al();
        r.ax = 0x0800;
        platform::intr(0x21, r);
        gotSilently = r.al();
    });
    EXPECT_EQ(got, 'q');
    EXPECT_EQ(gotSilently, 'Z');
    EXPECT_GE(idleCalls.count, 45u);
    EXPECT_LE(idleCalls.count, 56u);
    EXPECT_EQ(idleCalls.outsideDos, 0u);
    EXPECT_EQ(row(0), "q"); // 01h echoes, 08h does not
}

TEST_F(Input, StatusAndDirectInputDoNotWait) {
    Regs status, direct, flushed;
    typeLater(5 * sim::ms, "ab");
    asProgram([&](Regs& r) {
        r.ax = 0x0B00;
        platform::intr(0x21, r);
        status.ax = r.ax;
        r.ax = 0x0600;
        r.dx = 0x00FF;
        platform::intr(0x21, r);
        direct = r;
        sim::Machine::current().idle(20 * sim::ms); // both keys arrive
        r.ax = 0x0B00;
        platform::intr(0x21, r);
        status.bx = r.ax;
        r.ax = 0x0C06; // flush, then direct input: nothing is left
        r.dx = 0x00FF;
        platform::intr(0x21, r);
        flushed = r;
    });
    EXPECT_EQ(status.ax & 0xFF, 0x00);
    EXPECT_EQ(direct.al(), 0x00);
    EXPECT_NE(direct.flags & platform::zeroFlag, 0);
    EXPECT_EQ(status.bx & 0xFF, 0xFF);
    EXPECT_EQ(flushed.al(), 0x00);
    EXPECT_NE(flushed.flags & platform::zeroFlag, 0);
    EXPECT_EQ(idleCalls.count, 0u);
}

TEST_F(Input, BufferedLineInputEditsAndStopsAtItsMaximum) {
    struct Case {
        uint8_t maximum;
        std::string typed;
        std::string line;
        std::string shown;
    };
    // BS is typed as the key itself (its character is 08h).
    const Case cases[] = {
        {20, "abX\bc\r", "abc", "abc"},
        {4, "abcdef\r", "abc", "abc"},
        {20, "\b\bok\r", "ok", "ok"},
    };
    for (const auto& c : cases) {
        std::string line;
        uint8_t count = 0;
        machine().setAlarm(machine().now() + sim::ms, [this, typed = c.typed] {
            for (char ch : typed) {
                const uint8_t scan = ch == '\b' ? 0x0E : sim::script::keystrokeOf(ch).scan;
                machine().pressKey(scan);
                machine().releaseKey(scan);
            }
        });
        asProgram([&](Regs& r) {
            sim::Machine& m = sim::Machine::current();
            const FarPtr buffer{r.ds, 0x80};
            m.writeByte(buffer, c.maximum);
            r.ax = 0x0A00;
            r.dx = buffer.off;
            platform::intr(0x21, r);
            count = m.readByte(platform::offsetBy(buffer, 1));
            for (uint8_t i = 0; i <= count; ++i)
                line += char(m.readByte(platform::offsetBy(buffer, uint16_t(2 + i))));
        });
        EXPECT_EQ(line, c.line + "\r") << c.typed;
        EXPECT_EQ(count, c.line.size());
        std::string shown = row(0);
        EXPECT_EQ(shown, c.shown) << c.typed;
        clearScreen();
    }
}

TEST_F(Input, StringOutputGoesToStandardOutput) {
    const auto result = asProgram([](Regs& r) {
        sim::Machine& m = sim::Machine::current();
        const char text[] = "\x93\xFA\x96{ ok$ignored";
        for (size_t i = 0; i < sizeof text; ++i)
            m.writeByte(FarPtr{r.ds, uint16_t(0x80 + i)}, uint8_t(text[i]));
        r.ax = 0x0900;
        r.dx = 0x80;
        platform::intr(0x21, r);
        r.ax = 0x0200;
        r.dx = '!';
        platform::intr(0x21, r);
    });
    EXPECT_EQ(result.out, "\x93\xFA\x96{ ok!");
    EXPECT_EQ(row(0), "日本 ok!");
}

} // namespace
