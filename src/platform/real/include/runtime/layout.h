// Where the parts of the program image lie, as the linker placed them (tokipop.ld defines the symbols).
// Every value is an offset in the image segment, known when the file is linked; the host build has the
// same functions with the numbers of the linked file.
#pragma once

#include <cstdint>

extern "C" const char layoutResidentStack[], layoutBlock[], layoutHolidayCheckEntry[], layoutHolidayTable[],
    layoutProgramEntry[], layoutDefaultsMarker[], layoutLoadImageEnd[], layoutTransfer[], layoutStackTop[];

namespace layout {

[[gnu::always_inline]] inline uint16_t symbolOffset(const char* symbol) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(symbol));
}

// The resident stack: every entry from outside runs on it; it ends where the ResidentBlock begins.
[[gnu::always_inline]] inline uint16_t residentStackOffset() {
    return symbolOffset(layoutResidentStack);
}
[[gnu::always_inline]] inline uint16_t blockOffset() {
    return symbolOffset(layoutBlock);
}
[[gnu::always_inline]] inline uint16_t holidayCheckEntry() {
    return symbolOffset(layoutHolidayCheckEntry);
}
[[gnu::always_inline]] inline uint16_t holidayTableOffset() {
    return symbolOffset(layoutHolidayTable);
}
[[gnu::always_inline]] inline uint16_t programEntry() {
    return symbolOffset(layoutProgramEntry);
}
[[gnu::always_inline]] inline uint16_t defaultsMarkerOffset() {
    return symbolOffset(layoutDefaultsMarker);
}
[[gnu::always_inline]] inline uint16_t loadImageSize() {
    return symbolOffset(layoutLoadImageEnd);
}
[[gnu::always_inline]] inline uint16_t transferOffset() {
    return symbolOffset(layoutTransfer);
}
[[gnu::always_inline]] inline uint16_t stackTop() {
    return symbolOffset(layoutStackTop);
}

} // namespace layout
