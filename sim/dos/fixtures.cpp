// The fixture programs of drive Z: and their registry.
#include "sim/dos/fixtures.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "sim/dos/paths.h"

namespace sim::dos {

namespace {

std::vector<FixtureProgram>& registry() {
    static std::vector<FixtureProgram> programs;
    return programs;
}

constexpr NativeId hookMain = nativeIds::fixtureBase + 0x00;
constexpr NativeId hookHandler = nativeIds::fixtureBase + 0x01;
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
    writeThunk(static_cast<uint8_t*>(platform::farAddress(FarPtr{self, hookFixture::handlerOffset})),
               hookHandler);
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

// Counts the call and passes it on to the vector HOOK replaced.
void hookHandlerRoutine(Regs& r) {
    const FarPtr calls{r.cs, hookFixture::callsOffset};
    platform::pokew(calls, static_cast<uint16_t>(platform::peekw(calls) + 1));
    const FarPtr saved{platform::peekw(FarPtr{r.cs, hookFixture::savedOffset + 2}),
                       platform::peekw(FarPtr{r.cs, hookFixture::savedOffset})};
    platform::passOn(saved, r);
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
}

} // namespace sim::dos
