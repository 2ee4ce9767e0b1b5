// Where the parts of the program image lie, as the linker placed them (tokipop.ld defines the symbols).
// Every value is an offset in the image segment, known when the file is linked: genoffsets, which runs
// before the link, names them by their symbols; the tests and tools have the same functions with the
// numbers of the linked file (build/gen/host/runtime/layout.h, which realcheck writes).
#pragma once

#include <cstdint>

extern "C" const char layoutBlock[], layoutHolidayCheckEntry[], layoutHolidayTable[], layoutProgramEntry[],
    layoutFlowEntry[], layoutDefaultsMarker[], layoutLoadImageEnd[], layoutStartRecord[], layoutTransfer[],
    layoutStackTop[], layoutKeyboardHandler[], layoutVsyncHandler[], layoutCrtBiosHandler[],
    layoutTimerBiosHandler[], layoutIdleHandler[], layoutMultiplexHandler[], layoutStopKeyHandler[],
    layoutFkeyReturn[], layoutHolidayReturn[];

namespace layout {

[[gnu::always_inline]] inline uint16_t symbolOffset(const char* symbol) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(symbol));
}

// The ResidentBlock, right behind the resident code.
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
// Where the start-up calls the command flow's set-up; the start-up's 8086 code and texts lie before it,
// from programEntry on.
[[gnu::always_inline]] inline uint16_t flowEntry() {
    return symbolOffset(layoutFlowEntry);
}
[[gnu::always_inline]] inline uint16_t defaultsMarkerOffset() {
    return symbolOffset(layoutDefaultsMarker);
}
[[gnu::always_inline]] inline uint16_t loadImageSize() {
    return symbolOffset(layoutLoadImageEnd);
}
// What the start-up found (runtime/startrecord.h).
[[gnu::always_inline]] inline uint16_t startRecord() {
    return symbolOffset(layoutStartRecord);
}
[[gnu::always_inline]] inline uint16_t transferOffset() {
    return symbolOffset(layoutTransfer);
}
[[gnu::always_inline]] inline uint16_t stackTop() {
    return symbolOffset(layoutStackTop);
}

// The resident part's entries: the interrupt handlers the HookTable names, the STOP key's handler during a
// pop-up, and the default targets of the function-key line hook (far) and the holiday hook (near).
[[gnu::always_inline]] inline uint16_t keyboardHandler() {
    return symbolOffset(layoutKeyboardHandler);
}
[[gnu::always_inline]] inline uint16_t vsyncHandler() {
    return symbolOffset(layoutVsyncHandler);
}
[[gnu::always_inline]] inline uint16_t crtBiosHandler() {
    return symbolOffset(layoutCrtBiosHandler);
}
[[gnu::always_inline]] inline uint16_t timerBiosHandler() {
    return symbolOffset(layoutTimerBiosHandler);
}
[[gnu::always_inline]] inline uint16_t idleHandler() {
    return symbolOffset(layoutIdleHandler);
}
[[gnu::always_inline]] inline uint16_t multiplexHandler() {
    return symbolOffset(layoutMultiplexHandler);
}
[[gnu::always_inline]] inline uint16_t stopKeyHandler() {
    return symbolOffset(layoutStopKeyHandler);
}
[[gnu::always_inline]] inline uint16_t fkeyReturn() {
    return symbolOffset(layoutFkeyReturn);
}
[[gnu::always_inline]] inline uint16_t holidayReturn() {
    return symbolOffset(layoutHolidayReturn);
}

} // namespace layout
