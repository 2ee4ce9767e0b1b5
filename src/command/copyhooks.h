// Walking another copy's hook table and the vector slots its entries name: what releasing a copy and
// checking that it can be released share, and setting a vector as installing and releasing do.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "resident/residentblock.h"

// The vector table's slot of an interrupt.
inline platform::FarPtr vectorSlot(uint8_t number) {
    return platform::FarPtr{0x0000, static_cast<uint16_t>(number * 4)};
}

// Points an interrupt's vector at target through DOS.
inline void setVector(uint8_t number, platform::FarPtr target) {
    platform::Regs r;
    r.ax = static_cast<uint16_t>(0x2500 | number);
    r.ds = target.seg;
    r.dx = target.off;
    platform::intr(0x21, r);
}

// Calls f for each entry of a HookTable group in another copy, up to its closing FFh byte; the mark.
template <class F>
platform::FarPtr forEachEntry(platform::FarPtr entry, F f) {
    while (platform::peekb(entry) != hookTableMark) {
        HookEntry e;
        platform::farRead(&e, entry, sizeof e);
        f(e);
        entry = platform::offsetBy(entry, sizeof(HookEntry));
    }
    return entry;
}
