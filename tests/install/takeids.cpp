#include "install/takeids.h"

#include <cstring>

#include "sim/dos/fixtures.h"

namespace installtest {

namespace {

using platform::FarPtr;
using platform::Regs;

constexpr sim::NativeId entryId = sim::nativeIds::fixtureBase + 0x100;
constexpr sim::NativeId handlerId = sim::nativeIds::fixtureBase + 0x101;

// Where the program keeps its data, from its PSP.
constexpr uint16_t handlerOffset = 0x0108; // the handler's thunk
constexpr uint16_t savedOffset = 0x0110;   // the replaced INT 2Fh vector, offset then segment
constexpr uint16_t firstOffset = 0x0114;   // first and last ID answered
constexpr uint16_t lastOffset = 0x0115;
constexpr uint16_t stringOffset = 0x0118; // what ES:DI points at
constexpr uint16_t keepParagraphs = 0x13;

// The hexadecimal numbers of the command tail.
int tailNumbers(uint16_t psp, int* numbers, int most) {
    int count = 0, value = -1;
    for (uint16_t at = 0x81; at < 0x100 && count < most; ++at) {
        const char c = static_cast<char>(platform::peekb(FarPtr{psp, at}));
        const char* digits = "0123456789ABCDEF";
        const char* d = c != 0 ? std::strchr(digits, c) : nullptr;
        if (d != nullptr) {
            value = (value < 0 ? 0 : value) * 16 + static_cast<int>(d - digits);
            continue;
        }
        if (value >= 0) numbers[count++] = value;
        value = -1;
        if (c == 0x0D) break;
    }
    return count;
}

void entry(Regs& r) {
    const uint16_t self = r.cs;
    int ids[2] = {0, 0};
    if (tailNumbers(self, ids, 2) != 2) {
        Regs end;
        end.ax = 0x4C01;
        platform::intrNoReturn(0x21, end);
    }
    platform::pokeb(FarPtr{self, firstOffset}, static_cast<uint8_t>(ids[0]));
    platform::pokeb(FarPtr{self, lastOffset}, static_cast<uint8_t>(ids[1]));
    platform::farWrite(FarPtr{self, stringOffset}, conversionSignature, std::strlen(conversionSignature) + 1);
    Regs call;
    call.ax = 0x352F;
    platform::intr(0x21, call);
    platform::pokew(FarPtr{self, savedOffset}, call.bx);
    platform::pokew(FarPtr{self, savedOffset + 2}, call.es);
    sim::Machine::current().placeThunk(FarPtr{self, handlerOffset}, handlerId);
    call = Regs{};
    call.ax = 0x252F;
    call.ds = self;
    call.dx = handlerOffset;
    platform::intr(0x21, call);
    call = Regs{};
    call.ax = 0x3100;
    call.dx = keepParagraphs;
    platform::intrNoReturn(0x21, call);
}

void handler(Regs& r) {
    const uint8_t first = platform::peekb(FarPtr{r.cs, firstOffset});
    const uint8_t last = platform::peekb(FarPtr{r.cs, lastOffset});
    if (r.al() == 0 && r.ah() >= first && r.ah() <= last) {
        r.setAl(0xFF);
        r.es = r.cs;
        r.di = stringOffset;
        return;
    }
    platform::passOn(
        FarPtr{platform::peekw(FarPtr{r.cs, savedOffset + 2}), platform::peekw(FarPtr{r.cs, savedOffset})},
        r);
}

} // namespace

void registerTakeIds() {
    sim::registerNative(handlerId, handler, "test TAKEIDS handler");
    sim::dos::registerFixtureProgram("TAKEIDS.COM", entryId, entry, "test TAKEIDS");
}

} // namespace installtest
