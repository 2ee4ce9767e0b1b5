// Formatted console output straight to a DOS handle, unbuffered.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// One argument of printFormatted: a 16-bit word, a near string, or a far string (which counts as two words).
struct FormatArg {
    enum Kind : uint8_t { word, nearText, farText };
    Kind kind;
    uint16_t value;
    const char* text;
    platform::FarPtr far;

    FormatArg(unsigned v) : kind(word), value(static_cast<uint16_t>(v)), text(nullptr), far{0, 0} {}
    FormatArg(int v) : kind(word), value(static_cast<uint16_t>(v)), text(nullptr), far{0, 0} {}
    FormatArg(const char* s) : kind(nearText), value(0), text(s), far{0, 0} {}
    FormatArg(platform::FarPtr p) : kind(farText), value(0), text(nullptr), far(p) {}
};

// The most arguments one call may pass.
inline constexpr uint8_t formatArgLimit = 8;

uint16_t printFormattedArgs(uint16_t handle, const char* format, const FormatArg* args, uint8_t count);

// Writes format with its arguments to the DOS handle; returns the number of bytes handed to DOS.
template <class... Args>
uint16_t printFormatted(uint16_t handle, const char* format, Args... args) {
    if constexpr (sizeof...(Args) == 0) {
        return printFormattedArgs(handle, format, nullptr, 0);
    } else {
        static_assert(sizeof...(Args) <= formatArgLimit, "too many arguments for printFormatted");
        const FormatArg list[] = {FormatArg(args)...};
        return printFormattedArgs(handle, format, list, static_cast<uint8_t>(sizeof...(Args)));
    }
}
