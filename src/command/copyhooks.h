// Walking another copy's hook table and the vector slots its entries name: what releasing a copy and
// checking that it can be released share.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "resident/residentblock.h"

// The vector table's slot of an interrupt.
inline platform::FarPtr vectorSlot(uint8_t number) {
    return platform::FarPtr{0x0000, static_cast<uint16_t>(number * 4)};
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
