// The fixture programs of drive Z: and their registry.
#include "sim/dos/fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "sim/dos/kernel.h"
#include "sim/dos/paths.h"

namespace sim::dos {

namespace {

std::vector<FixtureProgram>& registry() {
    static std::vector<FixtureProgram> programs;
    return programs;
}

constexpr NativeId hookMain = nativeIds::fixtureBase + 0x00;
constexpr NativeId hookHandler = nativeIds::fixtureBase + 0x01;
constexpr NativeId klineMain = nativeIds::fixtureBase + 0x02;
constexpr NativeId klineDevice = nativeIds::fixtureBase + 0x03;
constexpr NativeId klineEntry = nativeIds::fixtureBase + 0x04;
constexpr NativeId keysMain = nativeIds::fixtureBase + 0x05;
constexpr uint16_t messageOffset = 0x0180;

// Writes text to a handle through INT 21h 40h from a buffer in the program's own segment.
void say(uint16_t segment, uint16_t handle, const char* text) {
    const uint16_t n = static_cast<uint16_t>(std::strlen(text));
    platform::farWrite(FarPtr{segment, messageOffset}, text, n);
    Regs r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = n;
    r.ds = segment;
    r.dx = messageOffset;
    platform::intr(0x21, r);
}

// The first hexadecimal number of the command tail, or -1.
int tailNumber(uint16_t psp) {
    int value = -1;
    for (uint16_t at = 0x81; at < 0x100; ++at) {
        const char c = static_cast<char>(platform::peekb(FarPtr{psp, at}));
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit >= 0) {
            value = (value < 0 ? 0 : value) * 16 + digit;
            if (value > 0xFF) return -1;
        } else if (value >= 0 || c == 0x0D) {
            break;
        } else if (c != ' ' && c != '\t') {
            return -1;
        }
    }
    return value;
}

void hookEntry(Regs& r) {
    const uint16_t self = r.cs;
    const int number = tailNumber(self);
    Regs call;
    if (number < 0) {
        say(self, 2, "HOOK: give the vector to hook in hexadecimal, e.g. HOOK 1C\r\n");
        call.ax = 0x4C01;
        platform::intrNoReturn(0x21, call);
    }
    call.ax = static_cast<uint16_t>(0x3500 | number);
    platform::intr(0x21, call);
    platform::pokew(FarPtr{self, hookFixture::savedOffset}, call.bx);
    platform::pokew(FarPtr{self, hookFixture::savedOffset + 2}, call.es);
    platform::pokew(FarPtr{self, hookFixture::numberOffset}, static_cast<uint16_t>(number));
    platform::pokew(FarPtr{self, hookFixture::callsOffset}, 0);
    sim::Machine::current().placeThunk(FarPtr{self, hookFixture::handlerOffset}, hookHandler);
    call.ax = static_cast<uint16_t>(0x2500 | number);
    call.ds = self;
    call.dx = hookFixture::handlerOffset;
    platform::intr(0x21, call);
    char text[40];
    std::snprintf(text, sizeof text, "HOOK: INT %02Xh hooked\r\n", number);
    say(self, 1, text);
    call.ax = 0x3100;
    call.dx = hookFixture::keepParagraphs;
    platform::intrNoReturn(0x21, call);
}

// The first decimal number of the command tail, or 0.
uint32_t tailDecimal(uint16_t psp) {
    uint32_t value = 0;
    for (uint16_t at = 0x81; at < 0x100; ++at) {
        const char c = static_cast<char>(platform::peekb(FarPtr{psp, at}));
        if (c >= '0' && c <= '9')
            value = std::min<uint32_t>(value * 10 + uint32_t(c - '0'), 3600000);
        else if (value != 0 || c == 0x0D)
            break;
    }
    return value;
}

// Whether DOS has a key for the console, and the key: INT 21h 06h with DL = FFh.
bool readWaitingKey(uint8_t& key) {
    Regs in;
    in.ax = 0x0600;
    in.dx = 0x00FF;
    platform::intr(0x21, in);
    key = in.al();
    return (in.flags & platform::zeroFlag) == 0;
}

// KEYS [ms]: polls the keyboard through DOS (INT 21h 0Bh) for ms milliseconds of virtual time, reading each
// key as it comes, then reads what still waits; every character read goes to standard output (INT 21h 02h).
void keysEntry(Regs&) {
    const uint64_t end = Machine::current().now() + tailDecimal(Kernel::current().currentPsp()) * ms;
    for (;;) {
        Regs status;
        status.ax = 0x0B00;
        platform::intr(0x21, status);
        uint8_t key = 0;
        if (status.al() != 0 && readWaitingKey(key)) {
            Regs out;
            out.ax = 0x0200;
            out.dx = key;
            platform::intr(0x21, out);
        } else if (Machine::current().now() >= end) {
            break;
        }
    }
    Regs done;
    done.ax = 0x4C00;
    platform::intrNoReturn(0x21, done);
}

// Counts the call and passes it on to the vector HOOK replaced.
void hookHandlerRoutine(Regs& r) {
    const FarPtr calls{r.cs, hookFixture::callsOffset};
    platform::pokew(calls, static_cast<uint16_t>(platform::peekw(calls) + 1));
    const FarPtr saved{platform::peekw(FarPtr{r.cs, hookFixture::savedOffset + 2}),
                       platform::peekw(FarPtr{r.cs, hookFixture::savedOffset})};
    platform::passOn(saved, r);
}

// The first word of the command tail, upper-cased ("" when there is none).
std::string tailWord(uint16_t psp) {
    std::string word;
    for (uint16_t at = 0x81; at < 0x100; ++at) {
        const char c = static_cast<char>(platform::peekb(FarPtr{psp, at}));
        if (c == 0x0D || ((c == ' ' || c == '\t') && !word.empty())) break;
        if (c != ' ' && c != '\t') word.push_back(c);
    }
    return upperName(word);
}

void klineEntryMain(Regs& r) {
    const uint16_t self = r.cs;
    const std::string word = tailWord(self);
    Regs call;
    if (!word.empty() && word != "BUSY") {
        say(self, 2, "KLINE: give nothing, or BUSY for a driver that is not ready\r\n");
        call.ax = 0x4C01;
        platform::intrNoReturn(0x21, call);
    }
    sim::Machine& m = sim::Machine::current();
    m.placeThunk(FarPtr{self, klineFixture::deviceOffset}, klineDevice, ThunkReturn::far);
    m.placeThunk(FarPtr{self, klineFixture::entryOffset}, klineEntry, ThunkReturn::far);
    platform::pokeb(FarPtr{self, klineFixture::readyOffset}, word.empty() ? 0xFF : 0x00);
    platform::pokew(FarPtr{self, klineFixture::callsOffset}, 0);
    Kernel::current().installDevice("$KLINE$", FarPtr{self, klineFixture::deviceOffset});
    say(self, 1, word.empty() ? "KLINE: $KLINE$ installed\r\n" : "KLINE: $KLINE$ installed, not ready\r\n");
    call.ax = 0x3100;
    call.dx = klineFixture::keepParagraphs;
    platform::intrNoReturn(0x21, call);
}

// The device: its control data is the entry point, offset then segment; its output status the ready byte.
void klineDeviceRoutine(Regs& r) {
    const uint16_t self = r.cs;
    switch (r.al()) {
    case deviceIoctlRead: {
        const uint16_t entry[2] = {klineFixture::entryOffset, self};
        const uint16_t n = std::min<uint16_t>(r.cx, sizeof entry);
        platform::farWrite(FarPtr{r.ds, r.dx}, entry, n);
        r.ax = n;
        return;
    }
    case deviceOutputStatus:
        r.ax = platform::peekb(FarPtr{self, klineFixture::readyOffset});
        return;
    default:
        r.ax = 0;
        return;
    }
}

// The function-key line service, a far procedure: the function number on top of the stack, the value
// below it. Function 21h shows (nonzero) or hides (0) the line, with the scroll area growing by the row the
// line leaves, and returns the state the line had; it is counted and its value kept.
void klineEntryRoutine(Regs& r) {
    const uint16_t self = r.cs;
    const FarPtr stack = sim::Machine::current().stack();
    const uint16_t function = platform::peekw(platform::offsetBy(stack, 4));
    const uint16_t value = platform::peekw(platform::offsetBy(stack, 6));
    if (function != klineFixture::lineFunction) {
        r.ax = 0;
        return;
    }
    const FarPtr calls{self, klineFixture::callsOffset};
    const uint16_t n = platform::peekw(calls);
    platform::pokew(
        FarPtr{self, static_cast<uint16_t>(klineFixture::valuesOffset + 2 * (n % klineFixture::valueSlots))},
        value);
    platform::pokew(calls, static_cast<uint16_t>(n + 1));
    const uint8_t shown = platform::peekb(bda::fkeyLineShown);
    const uint8_t wanted = value != 0 ? 1 : 0;
    if (wanted != (shown != 0 ? 1 : 0)) {
        const uint8_t lastRow = platform::peekb(bda::lastRow);
        platform::pokeb(bda::lastRow, static_cast<uint8_t>(wanted ? lastRow - 1 : lastRow + 1));
        platform::pokeb(bda::fkeyLineShown, wanted);
    }
    r.ax = shown;
}

} // namespace

void registerFixtureProgram(std::string_view name, NativeId id, platform::Routine entry, const char* label,
                            uint16_t imageSize) {
    registerNative(id, entry, label);
    const std::string key = upperName(name);
    for (FixtureProgram& p : registry())
        if (p.name == key) {
            p = FixtureProgram{key, id, imageSize};
            return;
        }
    registry().push_back(FixtureProgram{key, id, imageSize});
}

const FixtureProgram* findFixtureProgram(std::string_view name) {
    const std::string key = upperName(name);
    for (const FixtureProgram& p : registry())
        if (p.name == key) return &p;
    return nullptr;
}

const std::vector<FixtureProgram>& fixturePrograms() {
    return registry();
}

void registerStandardFixtures() {
    registerNative(hookHandler, hookHandlerRoutine, "fixture HOOK handler");
    registerFixtureProgram("HOOK.COM", hookMain, hookEntry, "fixture HOOK");
    registerNative(klineDevice, klineDeviceRoutine, "fixture KLINE device");
    registerNative(klineEntry, klineEntryRoutine, "fixture KLINE function-key line service");
    registerFixtureProgram("KLINE.COM", klineMain, klineEntryMain, "fixture KLINE");
    registerFixtureProgram("KEYS.COM", keysMain, keysEntry, "fixture KEYS");
}

} // namespace sim::dos
