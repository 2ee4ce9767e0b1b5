// The pieces of the steps: key names, the typing table against the BIOS keyboard layout, durations, and the
// Windows broadcasts.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/core/machine.h"
#include "sim/script/steps.h"
#include "sim/system.h"

namespace {

using namespace sim::script;

TEST(Steps, KeyNames) {
    struct Case {
        const char* keys;
        std::vector<uint8_t> scans;
    };
    const Case cases[] = {
        {"CTRL+GRPH+Q", {0x74, 0x73, 0x10}},
        {"ctrl+grph+q", {0x74, 0x73, 0x10}},
        {"SHIFT+F1", {0x70, 0x62}},
        {"F10+F11+F15", {0x6B, 0x52, 0x56}},
        {"ESC+BS+TAB+RETURN+SPACE", {0x00, 0x0E, 0x0F, 0x1C, 0x34}},
        {"STOP+CAPS+KANA", {0x60, 0x71, 0x72}},
        {"UP+DOWN+LEFT+RIGHT+HOME+INS+DEL", {0x3A, 0x3D, 0x3B, 0x3C, 0x3E, 0x38, 0x39}},
        {"1+9+0+A+M+Z+P+L", {0x01, 0x09, 0x0A, 0x1D, 0x2F, 0x29, 0x19, 0x25}},
        {"-+^+\\+@+[+;+:+]+,+.+/+_",
         {0x0B, 0x0C, 0x0D, 0x1A, 0x1B, 0x26, 0x27, 0x28, 0x30, 0x31, 0x32, 0x33}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseKeys(c.keys), c.scans) << c.keys;
    for (const char* bad : {"", "CTRL+", "+Q", "F16", "F0", "CONTROL", "!", "QQ"})
        EXPECT_THROW(parseKeys(bad), InputError) << bad;
}

// Keys held are named as a hotkey is written, shift keys first, and every name reads back as its key; a key
// the steps have no name for (XFER) by its code.
TEST(Steps, KeyNamesReadBack) {
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        {{0x10, 0x73, 0x74}, "CTRL+GRPH+Q"},
        {{0x62, 0x70}, "SHIFT+F1"},
        {{0x72, 0x71, 0x73, 0x74, 0x70}, "SHIFT+CTRL+GRPH+CAPS+KANA"},
        {{0x33, 0x0D, 0x00}, "ESC+\\+_"},
        {{0x35, 0x10}, "Q+35h"},
    };
    for (const auto& [scans, names] : cases) EXPECT_EQ(keyNames(scans), names);
    for (unsigned scan = 0; scan < 0x80; ++scan) {
        if (!sim::isKnownScanCode(uint8_t(scan))) continue;
        const std::string name = keyNames({uint8_t(scan)});
        if (name.size() == 3 && name.ends_with('h')) continue;
        EXPECT_EQ(parseKeys(name), std::vector<uint8_t>{uint8_t(scan)}) << name;
    }
}

// What the BIOS puts in its key buffer for the strokes that type each character: the character itself.
TEST(Steps, TypingTableMatchesTheKeyboard) {
    const std::string text = "azAZ09!\"#$%&'()-=^`\\|@~[{;+:*]}<,>.?/_ \n\t";
    sim::BootConfig config;
    config.keyRepeat = false;
    sim::Machine machine(config);
    for (char c : text) {
        const Keystroke k = keystrokeOf(c);
        if (k.shift) machine.pressKey(sim::scan::shift);
        machine.pressKey(k.scan);
        machine.releaseKey(k.scan);
        if (k.shift) machine.releaseKey(sim::scan::shift);
        machine.idle(20 * sim::ms);
        platform::Regs r;
        r.setAh(0x00);
        machine.interrupt(0x18, r);
        const char expected = c == '\n' ? '\r' : c;
        EXPECT_EQ(char(r.al()), expected) << "typing '" << c << "' gave " << int(r.al());
    }
    for (char c : {'\x7F', '\x01', '\xA1'}) EXPECT_THROW(keystrokeOf(c), InputError) << int(c);
}

// RETURN is written \r or \n in a type step, a backslash before those letters doubled; others stand alone.
TEST(Steps, TypedTextEscapes) {
    const std::pair<const char*, const char*> cases[] = {
        {"type dir\\r", "dir\r"},  {"type ver\\n", "ver\r"}, {"type cd A:\\DOS", "cd A:\\DOS"},
        {"type a\\\\rb", "a\\rb"}, {"type \\", "\\"},
    };
    for (const auto& [written, typed] : cases) EXPECT_EQ(parseStep(written).text, typed) << written;
}

TEST(Steps, Durations) {
    EXPECT_EQ(parseDuration("250ms"), 250 * sim::ms);
    EXPECT_EQ(parseDuration("2s"), 2 * sim::second);
    EXPECT_EQ(parseDuration("1.5s"), 1500 * sim::ms);
    EXPECT_EQ(parseDuration("0.25ms"), 250 * sim::us);
    EXPECT_EQ(parseDuration("100us"), 100 * sim::us);
    for (const char* bad : {"", "s", "2", "1.s", ".5s", "-1s", "2 s", "3m", "90000s"})
        EXPECT_THROW(parseDuration(bad), InputError) << bad;
}

// A resident program that sees the Windows broadcasts, and refuses the start.
std::vector<uint16_t> multiplexCalls;
sim::FarPtr previousMultiplex;

void refuseWindows(platform::Regs& r) {
    multiplexCalls.push_back(r.ax);
    const uint16_t function = r.ax;
    sim::Machine::current().callVector(previousMultiplex, r);
    if (function == 0x1605) r.cx = 0xFFFF;
}

TEST(Steps, WindowsBroadcastsReachTheMultiplexChain) {
    sim::registerNative(sim::nativeIds::programBase - 3, refuseWindows, "test Windows refusal");
    sim::System system(sim::BootConfig{}, TOKIPOP_BUILD_DIR);
    sim::Machine& m = system.machine();
    previousMultiplex = m.vector(0x2F);
    m.setVector(0x2F, m.romEntry(sim::nativeIds::programBase - 3));
    multiplexCalls.clear();

    const std::vector<Step> steps{parseStep("windows start"), parseStep("windows end")};
    size_t next = 0;
    Runner runner(system, 60 * sim::second, false, true);
    std::ostringstream out, err;
    runner.runAll(
        [&]() -> std::optional<Step> {
            return next < steps.size() ? std::optional(steps[next++]) : std::nullopt;
        },
        out, err);
    EXPECT_EQ(multiplexCalls, (std::vector<uint16_t>{0x1605, 0x1606}));
    EXPECT_EQ(err.str(), "Windows start refused by a resident program (CX = FFFFh)\n");
    EXPECT_EQ(out.str(), "");
}

// An exec given while the hotkey holds the pop-up open goes to the front end's hook and runs nothing: the
// machine itself refuses a command line then, at once; the steps go on inside the pop-up, and once it is let
// go the next exec runs.
TEST(Steps, AnExecWhileKeysHoldAPopupOpenIsRefusedAndRunsNothing) {
    sim::System system(sim::BootConfig{}, TOKIPOP_BUILD_DIR);
    sim::Machine& machine = system.machine();
    std::vector<Step> steps;
    for (const char* step : {"exec TOKIPOP -Q2", "press CTRL+GRPH+Q", "wait 500ms", "exec VER",
                             "release CTRL+GRPH+Q", "exec VER"})
        steps.push_back(parseStep(step));
    size_t next = 0;
    std::vector<std::string> refused;
    Runner runner(system, 60 * sim::second, false, false);
    runner.setHooks({nullptr, [&](const ExecRefused& e) {
                         refused.push_back(e.exec.source + " " + keyNames(e.keys));
                         const uint64_t now = machine.now();
                         const std::string screen = screenText(machine);
                         EXPECT_THROW(system.exec("VER"), sim::KeysHoldRoutine);
                         EXPECT_EQ(machine.now(), now);
                         EXPECT_EQ(screenText(machine), screen);
                     }});
    std::ostringstream out, err;
    runner.runAll(
        [&]() -> std::optional<Step> {
            return next < steps.size() ? std::optional(steps[next++]) : std::nullopt;
        },
        out, err);
    EXPECT_EQ(refused, std::vector<std::string>{"exec VER CTRL+GRPH+Q"});
    EXPECT_EQ(out.str().find("MS-DOS Version"), out.str().rfind("MS-DOS Version")) << out.str();
    EXPECT_NE(out.str().find("MS-DOS Version 5.00"), std::string::npos) << out.str();
    EXPECT_EQ(runner.lastExitCode(), 0);
}

} // namespace
