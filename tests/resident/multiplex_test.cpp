// The multiplex interface of a resident copy: identification, the pointers into the live block, the
// message level, the Windows broadcasts, and every call that is not the copy's passed on untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resident/support.h"

using namespace residenttest;

namespace {

// Takes a length instead of stopping at a zero byte, so that a comparison covers the terminator
// too.
std::string bytesAt(sim::Machine& m, uint16_t seg, uint16_t off, size_t n) {
    return std::string(reinterpret_cast<const char*>(m.at(FarPtr{seg, off})), n);
}

// The previous INT 2Fh handler: records what reaches it and answers with a mark in BP.
struct PreviousMultiplex {
    std::vector<Regs> calls;
    // The result is meant for Setup::beforeCopy: hooked before the copy, this handler becomes the
    // vector that the copy saves and passes calls on to. It ends the chain there, ignoring its own
    // predecessor. It holds a pointer to this object, which must therefore outlive the fixture.
    std::function<void(sim::Machine&)> install() {
        return [this](sim::Machine& m) {
            hookVector(m, 0x2F, [this](Regs& r, FarPtr) {
                calls.push_back(r);
                r.bp = 0xBEEF;
            });
        };
    }
};

// BP is left out, being the register in which the previous handler leaves its mark.
bool sameRegisters(const Regs& a, const Regs& b) {
    return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.si == b.si && a.di == b.di &&
           a.ds == b.ds && a.es == b.es;
}

} // namespace

TEST(Multiplex, IdentificationAndThePointersIntoTheLiveBlock) {
    Fixture f;
    sim::Machine& m = f.machine();
    const uint16_t seg = f.copy().segment();

    const Regs check = f.copy().call(0x00);
    EXPECT_EQ(check.al(), 0xFF);
    EXPECT_EQ(check.es, seg);
    // The explicit count keeps the zero byte in the expected string: 11 characters and the
    // terminator make 12.
    EXPECT_EQ(bytesAt(m, check.es, check.di, 12), std::string("TOKIPOPX002\0", 12));

    const Regs version = f.copy().call(0x10);
    EXPECT_EQ(bytesAt(m, version.es, version.di, 6), std::string("1.306\0", 6));

    const Regs info = f.copy().call(0x01);
    EXPECT_EQ(info.ax, f.block().residentPsp);
    EXPECT_EQ(info.es, seg);
    // The HookTable as the release reads it: INT 09h first, the separator at 16, INT 2Fh last, the end.
    EXPECT_EQ(m.readByte(FarPtr{info.es, info.di}), 0x09);
    // 0xFF in the place of an interrupt number closes a group. The INT 2Fh entry at 42 takes eight
    // bytes, which puts the final mark at 50.
    EXPECT_EQ(m.readByte(FarPtr{info.es, static_cast<uint16_t>(info.di + 16)}), 0xFF);
    EXPECT_EQ(m.readByte(FarPtr{info.es, static_cast<uint16_t>(info.di + 42)}), 0x2F);
    EXPECT_EQ(m.readByte(FarPtr{info.es, static_cast<uint16_t>(info.di + 50)}), 0xFF);

    const Regs settings = f.copy().call(0x11);
    EXPECT_EQ(settings.es, seg);
    EXPECT_EQ(m.readByte(FarPtr{settings.es, static_cast<uint16_t>(settings.di + 27)}), 1) << "form number";
    // The hotkey starts at offset 89 of the settings area and its scan code is two bytes in, at
    // 91.
    EXPECT_EQ(m.readByte(FarPtr{settings.es, static_cast<uint16_t>(settings.di + 89 + 2)}), 0x10)
        << "scan code";
}

TEST(Multiplex, MessageLevelIsExchangedSoThatTwoCallsLeaveItAsItWas) {
    Fixture f;
    f.block().messageLevel = 1;
    Regs r;
    r.cx = 0x3407; // any value is stored; CH is left alone
    // CL = 7 goes in and the old level 1 comes back in the same place, so CX turns from 0x3407
    // into 0x3401. Passing that result on unchanged restores level 1.
    const Regs first = f.copy().call(0x05, r);
    EXPECT_EQ(first.cx, 0x3401);
    EXPECT_EQ(f.block().messageLevel, 7);
    const Regs second = f.copy().call(0x05, first);
    EXPECT_EQ(second.cl(), 7);
    EXPECT_EQ(f.block().messageLevel, 1);
}

TEST(Multiplex, CallsNotForTheCopyReachThePreviousHandlerUntouched) {
    struct Case {
        const char* name;
        uint16_t ax;
    };
    const Case cases[] = {
        {"installation check under another ID", 0xC600},
        {"function 12h under the copy's ID", static_cast<uint16_t>(copyId << 8 | 0x12)},
        {"function FFh under the copy's ID", static_cast<uint16_t>(copyId << 8 | 0xFF)},
        {"another service", 0x1234},
        {"Windows is starting", 0x1605},
        {"Windows has ended", 0x1606},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the fixture so that it is destroyed after it; the installed handler
        // writes into its calls.
        PreviousMultiplex previous;
        Fixture f({.beforeCopy = previous.install()});
        Regs r;
        r.ax = c.ax;
        r.bx = 0x1111;
        r.cx = 0x2222;
        r.dx = 0x3333;
        r.si = 0x4444;
        r.di = 0x5555;
        r.ds = 0x6666;
        r.es = 0x7777;
        // The call works on a copy of the registers, which leaves r as the reference for what the
        // previous handler should have received.
        Regs answered = r;
        platform::intr(0x2F, answered);
        ASSERT_EQ(previous.calls.size(), 1u);
        EXPECT_TRUE(sameRegisters(previous.calls[0], r));
        EXPECT_EQ(answered.bp, 0xBEEF) << "the previous handler answers the caller";
    }
}

TEST(Multiplex, WindowsBroadcastsFollowWindows) {
    Fixture f;
    // Cleared first, so that the 0xFF expected after the start broadcast can only come from the
    // handling of that broadcast.
    f.block().cursorShown = flagOff;
    Regs starting;
    starting.ax = 0x1605;
    platform::intr(0x2F, starting);
    EXPECT_EQ(f.block().windowsActive, 0xFF);
    EXPECT_EQ(f.block().cursorShown, 0xFF);
    Regs ended;
    ended.ax = 0x1606;
    platform::intr(0x2F, ended);
    EXPECT_EQ(f.block().windowsActive, 0x00);
    EXPECT_TRUE(f.machine().vsyncArmed);
}
