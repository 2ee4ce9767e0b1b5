// The pop-up trigger on the machine: the hotkey in both modes, the keys it swallows, what holds a window
// back, Windows, switching the hotkey off and on, STOP, the private stack, and a copy that moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "resident/support.h"

using namespace residenttest;

namespace {

constexpr double frameMs = 17.73;

double msAfterStart(Fixture& f, uint64_t t) {
    return static_cast<double>(t - f.startTime()) / sim::ms;
}

// Counts the vertical-sync interrupts that reach the handler the copy chains to.
std::function<void(sim::Machine&)> countVsyncs(int& count) {
    return [&count](sim::Machine& m) {
        hookVector(m, 0x0A, [&count](Regs& r, FarPtr previous) {
            ++count;
            platform::chainInterrupt(previous, r);
        });
    };
}

} // namespace

TEST(Trigger, MomentaryWindowOpensAtTheNextVsyncStaysThroughRepeatsAndClosesAfterRelease) {
    Fixture f;
    const Screen before = Screen::read(f.machine());
    f.at(0, [&] { f.pressHotkey(); });
    // Typed while the hotkey is held: swallowed like the hotkey's own codes and its repeats.
    f.at(710, [&] { f.typeKey(key::a); }); // between two repeats of Q, while its bit is set
    f.at(1500, [&] { f.releaseHotkey(); });
    f.run(50);

    ASSERT_EQ(f.popups.size(), 1u) << "one window through the key repeat";
    const auto& p = f.popups[0];
    // The Q make code arrives after three serial bytes; the window comes with the next frame.
    EXPECT_LT(msAfterStart(f, p.openedAt), 1.6 + frameMs + 1);
    EXPECT_GT(p.passes, 1000u);
    // The release arrives one serial byte later; the window closes after the short wait.
    EXPECT_GT(msAfterStart(f, p.closedAt), 1500.5);
    EXPECT_LT(msAfterStart(f, p.closedAt), 1504);
    EXPECT_EQ(p.closeValue, Fixture::fkeyOpenResult);
    EXPECT_EQ(f.keyCount(), 0);
    EXPECT_EQ(f.block().popupRequest, 0);
    EXPECT_EQ(f.block().popupBusy, 0);
    EXPECT_TRUE(Screen::read(f.machine()) == before);
}

TEST(Trigger, ShortWaitBridgesARequestThatDropsAndComesBack) {
    Fixture f;
    f.at(0, [&] { f.pressHotkey(); });
    // Q up and, 1 ms later, down again, as a repeat does, but by hand (the alarm comes also in the middle of
    // the wait): one window.
    f.at(100, [&] {
        f.machine().releaseKey(key::q);
        f.machine().setAlarm(f.machine().now() + 1 * sim::ms, [&] { f.machine().pressKey(key::q); });
    });
    // Q up for longer than the wait: the window closes, and the next press opens a second one.
    f.at(200, [&] { f.machine().releaseKey(key::q); });
    f.at(205, [&] { f.machine().pressKey(key::q); });
    f.at(300, [&] { f.releaseHotkey(); });
    f.run(30);
    ASSERT_EQ(f.popups.size(), 2u);
    EXPECT_GT(msAfterStart(f, f.popups[0].closedAt), 200);
    EXPECT_LT(msAfterStart(f, f.popups[0].closedAt), 204);
    EXPECT_GT(msAfterStart(f, f.popups[1].openedAt), 205);
}

TEST(Trigger, ContinuousWindowStaysThroughShiftKeysAndTheHotkeyAndEndsAtTheNextKey) {
    Fixture::Setup setup;
    setup.settings.hotkey.continuous = flagOn;
    Fixture f(setup);
    f.at(0, [&] { f.pressHotkey(); });
    f.at(10, [&] { f.releaseHotkey(); });
    const uint8_t shiftKeys[] = {key::shift, key::ctrl, key::grph, key::caps, key::kana};
    double t = 50;
    for (uint8_t k : shiftKeys) {
        f.at(t, [&f, k] { f.typeKey(k); });
        t += 20;
    }
    f.at(t, [&] { f.pressHotkey(); });
    f.at(t + 10, [&] { f.releaseHotkey(); });
    bool openBeforeKey = false;
    f.at(t + 50, [&] { openBeforeKey = f.block().popupBusy != 0; });
    f.at(t + 60, [&] { f.typeKey(key::a); });
    f.run(50);

    EXPECT_TRUE(openBeforeKey);
    ASSERT_EQ(f.popups.size(), 1u);
    EXPECT_GT(msAfterStart(f, f.popups[0].closedAt), t + 60);
    EXPECT_EQ(f.keyCount(), 0) << "the key that closed the window is not delivered";
    f.typeKey(key::b);
    f.run(10);
    EXPECT_EQ(f.keyCount(), 1) << "the next key is";
}

TEST(Trigger, OnlyTheHotkeyWithItsShiftKeysOpensTheWindow) {
    struct Case {
        const char* name;
        std::vector<uint8_t> keys; // pressed in this order, released in reverse
        bool opens;
    };
    const Case cases[] = {
        {"CTRL+GRPH+Q", {key::ctrl, key::grph, key::q}, true},
        {"CAPS and KANA are not compared", {key::caps, key::kana, key::ctrl, key::grph, key::q}, true},
        {"GRPH+Q lacks CTRL", {key::grph, key::q}, false},
        {"SHIFT as well is too many", {key::shift, key::ctrl, key::grph, key::q}, false},
        {"Q alone", {key::q}, false},
        {"CTRL+GRPH+A is another key", {key::ctrl, key::grph, key::a}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.at(0, [&] {
            for (uint8_t k : c.keys) f.machine().pressKey(k);
        });
        f.at(60, [&] {
            for (auto k = c.keys.rbegin(); k != c.keys.rend(); ++k) f.machine().releaseKey(*k);
        });
        f.run(30);
        EXPECT_EQ(f.popups.size(), c.opens ? 1u : 0u);
        // An ordinary key reaches the program (once, or more if it repeated), the hotkey never does.
        if (c.opens) {
            EXPECT_EQ(f.keyCount(), 0);
        } else {
            EXPECT_GE(f.keyCount(), 1);
        }
    }
}

// Each of these holds a window back while it lasts: a press and release within it opens nothing, and a
// hotkey held through it opens the window at the first vertical sync after it ends.
struct Blocker {
    const char* name;
    std::function<void(sim::Machine&)> beforeCopy;
    std::function<void(Fixture&, double ms)> holdFor;
};

void slowBios(sim::Machine& m, uint8_t vector) {
    // A BIOS service that takes its time, as a program would sit in it: AH = F0h waits BX ms.
    hookVector(m, vector, [](Regs& r, FarPtr previous) {
        if (r.ah() == 0xF0)
            sim::Machine::current().idle(r.bx * sim::ms);
        else
            platform::chainInterrupt(previous, r);
    });
}

std::function<void(Fixture&, double)> withByteSet(platform::FarAddress ResidentBlock::*pointer) {
    return [pointer](Fixture& f, double ms) {
        const FarPtr flag = platform::toFarPtr(f.block().*pointer);
        f.machine().writeByte(flag, 1);
        f.runFor(ms);
        f.machine().writeByte(flag, 0);
    };
}

std::function<void(Fixture&, double)> insideCall(uint8_t vector) {
    return [vector](Fixture&, double ms) {
        Regs r;
        r.setAh(0xF0);
        r.bx = static_cast<uint16_t>(ms);
        platform::intr(vector, r);
    };
}

TEST(Trigger, WhatHoldsTheWindowBack) {
    const Blocker blockers[] = {
        {"InDOS", nullptr, withByteSet(&ResidentBlock::inDosPtr)},
        {"DOS critical error", nullptr, withByteSet(&ResidentBlock::critErrPtr)},
        {"hardware interrupt in service", nullptr,
         [](Fixture& f, double ms) {
             f.machine().pic.isr |= 0x20; // IRQ5, below the keyboard and vsync in priority
             f.runFor(ms);
             f.machine().pic.isr &= static_cast<uint8_t>(~0x20);
         }},
        {"inside INT 18h", [](sim::Machine& m) { slowBios(m, 0x18); }, insideCall(0x18)},
        {"inside INT 1Ch", [](sim::Machine& m) { slowBios(m, 0x1C); }, insideCall(0x1C)},
    };
    for (const Blocker& b : blockers) {
        SCOPED_TRACE(b.name);
        {
            Fixture f({.beforeCopy = b.beforeCopy});
            f.pressHotkey();
            f.releaseHotkey();
            b.holdFor(f, 100);
            f.run(100);
            EXPECT_TRUE(f.popups.empty()) << "a request gone before a safe moment opens nothing";
            EXPECT_EQ(f.keyCount(), 0);
        }
        {
            Fixture f({.beforeCopy = b.beforeCopy});
            f.pressHotkey();
            f.at(150, [&] { f.releaseHotkey(); });
            b.holdFor(f, 100);
            const uint64_t over = f.machine().now();
            EXPECT_TRUE(f.popups.empty());
            f.run(20);
            ASSERT_EQ(f.popups.size(), 1u);
            EXPECT_LT(static_cast<double>(f.popups[0].openedAt - over) / sim::ms, frameMs + 1);
        }
    }
}

TEST(Trigger, TextDisplaySwitchedOffPassesTheHotkeyOn) {
    Fixture f;
    Regs off;
    off.setAh(0x0D);
    platform::intr(0x18, off);
    f.at(0, [&] { f.pressHotkey(); });
    f.at(50, [&] { f.releaseHotkey(); });
    f.run(30);
    EXPECT_TRUE(f.popups.empty());
    EXPECT_GE(f.keyCount(), 1) << "the hotkey reaches the program";

    Regs on;
    on.setAh(0x0C);
    platform::intr(0x18, on);
    f.at(msAfterStart(f, f.machine().now()) + 10, [&] { f.pressHotkey(); });
    f.at(msAfterStart(f, f.machine().now()) + 60, [&] { f.releaseHotkey(); });
    f.run(30);
    EXPECT_EQ(f.popups.size(), 1u);
}

TEST(Trigger, DisablingStopsTheHotkeyAndTheVsyncInterruptsUntilEnabledAgain) {
    int vsyncs = 0;
    Fixture f({.beforeCopy = countVsyncs(vsyncs)});
    EXPECT_EQ(f.copy().call(0x02).al(), 0xFF);
    EXPECT_EQ(f.copy().call(0x02).ah(), copyId);
    f.copy().call(0x03);
    EXPECT_EQ(f.copy().call(0x02).al(), 0x00);

    f.run(20); // the interrupt already armed may still come
    vsyncs = 0;
    f.pressHotkey();
    f.run(100);
    f.releaseHotkey();
    f.run(10);
    EXPECT_EQ(vsyncs, 0);
    EXPECT_TRUE(f.popups.empty());
    EXPECT_GE(f.keyCount(), 1) << "a disabled hotkey is an ordinary key";

    f.copy().call(0x04);
    EXPECT_EQ(f.copy().call(0x02).al(), 0xFF);
    f.run(100);
    EXPECT_GE(vsyncs, 5);
    const double now = msAfterStart(f, f.machine().now());
    f.at(now, [&] { f.pressHotkey(); });
    f.at(now + 50, [&] { f.releaseHotkey(); });
    f.run(20);
    EXPECT_EQ(f.popups.size(), 1u);
}

TEST(Trigger, CrtBiosCallsRearmTheVsyncInterruptUnmaskingIrq2UnlessDisabled) {
    Fixture f;
    sim::Machine& m = f.machine();
    Regs shiftState;
    shiftState.setAh(0x02);
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        f.copy().call(enabled ? 0x04 : 0x03);
        f.run(20);
        m.pic.imr |= 0x04; // a program masked IRQ2
        m.vsyncArmed = false;
        Regs r = shiftState;
        platform::intr(0x18, r);
        EXPECT_EQ((m.pic.imr & 0x04) == 0, enabled);
        EXPECT_EQ(m.vsyncArmed, enabled);
    }
}

TEST(Trigger, WhileWindowsRunsOnlyTheIdleCallOpensTheWindow) {
    int vsyncs = 0;
    Fixture f({.beforeCopy = countVsyncs(vsyncs)});
    Regs starting;
    starting.ax = 0x1605;
    platform::intr(0x2F, starting);
    f.run(20);
    vsyncs = 0;

    f.pressHotkey();
    f.run(50);
    // Another program arms the vertical sync: its interrupt opens nothing and is not armed again.
    platform::outPort(0x64, 0);
    f.run(50);
    EXPECT_TRUE(f.popups.empty());
    EXPECT_EQ(vsyncs, 1);
    // Enabling while Windows runs does not restart the vertical-sync interrupts either.
    f.copy().call(0x04);
    f.run(50);
    EXPECT_EQ(vsyncs, 1);

    // At the prompt DOS calls the idle interrupt; there the window opens, InDOS notwithstanding.
    bool inDosWhileOpen = false;
    const double now = msAfterStart(f, f.machine().now());
    f.at(now + 30, [&] {
        inDosWhileOpen =
            f.block().popupBusy != 0 && f.machine().readByte(platform::toFarPtr(f.block().inDosPtr)) != 0;
        f.releaseHotkey();
    });
    f.run(20, Fixture::Waiting::atPrompt);
    ASSERT_EQ(f.popups.size(), 1u);
    EXPECT_TRUE(inDosWhileOpen);

    Regs ended;
    ended.ax = 0x1606;
    platform::intr(0x2F, ended);
    f.run(100);
    EXPECT_GE(vsyncs, 5);
}

TEST(Trigger, AtAnIdleCallACriticalErrorStillHoldsTheWindowBack) {
    Fixture f;
    // With Windows running only the idle call can open the window.
    Regs starting;
    starting.ax = 0x1605;
    platform::intr(0x2F, starting);
    const FarPtr critErr = platform::toFarPtr(f.block().critErrPtr);
    for (uint8_t flag : {1, 0}) {
        SCOPED_TRACE(flag != 0 ? "critical error" : "none");
        f.machine().writeByte(critErr, flag);
        const double now = f.msNow();
        f.at(now, [&] { f.pressHotkey(); });
        f.at(now + 50, [&] { f.releaseHotkey(); });
        f.run(20, Fixture::Waiting::atPrompt);
        EXPECT_EQ(f.popups.size(), flag != 0 ? 0u : 1u);
    }
}

TEST(Trigger, StopDuringThePopupDoesNothingAndItsHandlerIsBackAfterwards) {
    int stops = 0;
    FarPtr stopHandler{};
    Fixture f({.beforeCopy = [&](sim::Machine& m) {
        hookVector(m, 0x06, [&stops](Regs&, FarPtr) { ++stops; });
        stopHandler = m.vector(0x06);
    }});
    f.at(0, [&] { f.pressHotkey(); });
    f.at(50, [&] { f.typeKey(key::stop); });
    f.at(100, [&] { f.releaseHotkey(); });
    f.run(20);
    ASSERT_EQ(f.popups.size(), 1u);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(f.machine().vector(0x06).seg, stopHandler.seg);
    EXPECT_EQ(f.machine().vector(0x06).off, stopHandler.off);
    f.typeKey(key::stop);
    f.run(10);
    EXPECT_EQ(stops, 1);
}

TEST(Trigger, PopupRunsOnThePrivateStackWithInterruptsEnabled) {
    Fixture f;
    const FarPtr stackBefore = f.machine().stack();
    f.at(0, [&] { f.pressHotkey(); });
    f.at(50, [&] { f.releaseHotkey(); });
    f.run(20);
    ASSERT_EQ(f.popups.size(), 1u);
    const auto& p = f.popups[0];
    const uint16_t stackLow = layout::blockOffset() + offsetof(ResidentBlock, privateStack);
    EXPECT_EQ(p.stack.seg, f.copy().segment());
    EXPECT_GT(p.stack.off, stackLow);
    EXPECT_LT(p.stack.off, stackLow + privateStackSize);
    EXPECT_TRUE(p.interruptsEnabled);
    EXPECT_EQ(f.machine().stack().seg, stackBefore.seg);
    EXPECT_EQ(f.machine().stack().off, stackBefore.off);
}

// The deepest the pop-up's stack gets: from every call the window makes to the character-conversion
// service, the copy's keyboard, vertical-sync, CRT BIOS and timer BIOS handlers each nested inside the one
// before, as interrupts and other programs' hooks could nest them. Each hook the copy chains to starts the
// next interrupt and returns. Filled with two patterns in turn, so that a pushed byte equal to the pattern
// cannot hide the deepest word.
TEST(Trigger, PrivateStackHoldsTheDeepestNestingWithAMargin) {
    constexpr uint8_t serviceId = 0xD3;
    constexpr uint16_t margin = 64;
    const uint8_t chain[] = {0x2F, 0x09, 0x0A, 0x18, 0x1C};
    int chainsCompleted = 0;
    size_t linksActive = 0; // the links of the chain under way; a hook outside it chains on at once
    Fixture* fixture = nullptr;
    Fixture::Setup setup;
    setup.beforeCopy = [&](sim::Machine& m) {
        for (size_t link = 0; link < std::size(chain); ++link)
            hookVector(m, chain[link], [&, link](Regs& r, FarPtr previous) {
                const bool next = link == 0 ? fixture != nullptr && fixture->block().popupBusy != 0 &&
                                                  r.ah() == serviceId && r.al() == 0x38
                                            : linksActive == link;
                if (!next) return platform::chainInterrupt(previous, r);
                if (link + 1 == std::size(chain)) {
                    ++chainsCompleted;
                    return;
                }
                linksActive = link + 1;
                Regs nested{};
                platform::intr(chain[link + 1], nested);
                linksActive = link;
            });
    };
    Fixture f(setup);
    fixture = &f;
    f.block().convServiceId = serviceId;
    uint16_t deepest = 0;
    for (const uint8_t pattern : {0x5A, 0xA5}) {
        std::memset(f.block().privateStack, pattern, privateStackSize);
        f.popUp();
        uint16_t used = privateStackSize;
        while (used > 0 && f.block().privateStack[privateStackSize - used] == pattern) --used;
        deepest = std::max(deepest, used);
    }
    EXPECT_GT(chainsCompleted, 0);
    EXPECT_LE(deepest, privateStackSize - margin) << "bytes of the private stack used: " << deepest;
    RecordProperty("privateStackBytesUsed", deepest);
}

TEST(Trigger, DisableCalledFromInsideThePopupReturnsAndTheWindowCloses) {
    Fixture f;
    bool returned = false;
    f.at(0, [&] { f.pressHotkey(); });
    f.at(50, [&] {
        f.copy().call(0x03);
        returned = true;
    });
    f.at(100, [&] { f.releaseHotkey(); });
    f.run(20);
    EXPECT_TRUE(returned);
    ASSERT_EQ(f.popups.size(), 1u);
    EXPECT_LT(msAfterStart(f, f.popups[0].closedAt), 53) << "closed without waiting for the release";
    EXPECT_EQ(f.copy().call(0x02).al(), 0x00);
}

TEST(Trigger, CopyMovedToAnotherSegmentKeepsWorkingAndTheOldPlaceIsNotUsed) {
    Fixture f;
    ResidentCopy& copy = f.copy();
    const uint16_t from = copy.segment();
    copy.unhook();
    Regs alloc;
    alloc.setAh(0x48);
    alloc.bx = (residentLayout::holidaySectionEnd() + 15) / 16;
    platform::intr(0x21, alloc);
    ASSERT_FALSE(alloc.carry());
    const uint16_t to = alloc.ax;
    platform::farCopy(FarPtr{to, 0}, FarPtr{from, 0}, residentLayout::holidaySectionEnd());
    std::memset(f.machine().at(FarPtr{from, 0}), 0xCC, residentLayout::holidaySectionEnd());
    copy.hook(to);
    f.at(0, [&] { f.pressHotkey(); });
    f.at(50, [&] { f.releaseHotkey(); });
    f.run(20);
    EXPECT_EQ(f.popups.size(), 1u);
    EXPECT_EQ(copy.call(0x00).es, to);
}

TEST(Trigger, CopyIsCarriedAcrossASavedAndLoadedMachine) {
    Fixture f;
    const Screen before = Screen::read(f.machine());
    f.reload();
    f.popUp();
    EXPECT_TRUE(Screen::read(f.machine()) == before);
}
