// The text VRAM as a test reads it: characters and attribute words, cell for cell.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/core/machine.h"
#include "sim/dos/sjis.h"

struct TextScreen {
    std::array<uint16_t, 80 * 25> chars{};
    std::array<uint16_t, 80 * 25> attrs{};
    static TextScreen read(sim::Machine& m) {
        TextScreen s;
        for (uint16_t i = 0; i < s.chars.size(); ++i) {
            s.chars[i] = m.readWord(platform::FarPtr{sim::textSegment, static_cast<uint16_t>(2 * i)});
            s.attrs[i] = m.readWord(platform::FarPtr{sim::attrSegment, static_cast<uint16_t>(2 * i)});
        }
        return s;
    }
    std::string row(int r) const { return sim::sjis::rowToUtf8(&chars[r * 80], 80); }
    bool operator==(const TextScreen&) const = default;
};
