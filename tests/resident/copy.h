// A resident copy placed and hooked by hand, as the installer would: one DOS memory block holding the
// resident image from offset 0 (the real resident code of the program file), the block initialised and
// filled from a settings record, the six vectors hooked. For the scenario tests and the benchmark.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "blockview.h"
#include "config/default.h"
#include "config/form.h"
#include "resident/residentblock.h"
#include "runtime/image.h"
#include "runtime/layout.h"
#include "sim/core/machine.h"

namespace residenttest {

using platform::FarPtr;
using platform::Regs;

inline constexpr uint8_t copyId = 0xC5;
inline const uint16_t imageParagraphs = (residentLayout::holidaySectionEnd() + 15) / 16;

inline Regs dosCall(uint8_t function, Regs r = {}) {
    r.setAh(function);
    platform::intr(0x21, r);
    return r;
}

// TOKIPOP.EXE as built.
inline const std::vector<uint8_t>& programFile() {
    static const std::vector<uint8_t> file = [] {
        std::ifstream in(TOKIPOP_BUILD_DIR "/TOKIPOP.EXE", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < size_t{image::headerSize} + layout::loadImageSize())
            throw std::runtime_error("TOKIPOP.EXE is missing or too short");
        return bytes;
    }();
    return file;
}

// The resident image as the program file holds it, from the resident segment's first byte to the end of the
// holiday section.
inline const std::vector<uint8_t>& residentImage() {
    static const std::vector<uint8_t> image(programFile().begin() + image::headerSize,
                                            programFile().begin() + image::headerSize +
                                                residentLayout::holidaySectionEnd());
    return image;
}

// Display form n (1-10) as the program's own table in TOKIPOP.EXE holds it.
inline const DisplayForm& programForm(uint8_t n) {
    return *reinterpret_cast<const DisplayForm*>(programFile().data() + image::headerSize +
                                                 layout::displayForms() + (n - 1) * sizeof(DisplayForm));
}

// The cells of frame letter 'f', 'r' or 's', as the program's frameSet answers with them (its tests in
// tests/config hold it to these).
inline const uint16_t* frameCells(uint8_t letter) {
    static const uint16_t sets[3][frameCellCount] = {{0x95, 0x96, 0x98, 0x99, 0x9A, 0x9B},
                                                     {0x95, 0x96, 0x9C, 0x9D, 0x9E, 0x9F},
                                                     {0x20, 0x20, 0x20, 0x20, 0x20, 0x20}};
    return sets[letter == 'f' ? 0 : letter == 'r' ? 1 : 2];
}

// The settings record as the program file stores it by default.
inline SettingsRecord defaultSettings() {
    static const uint8_t stored[28] = {0x00, 0x01, 0x72, 0x00, 0x63, 0x02, 0x63, 0x01, 0xA1, 0xE1,
                                       0xFF, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x00, 0xFF,
                                       0x10, 0x00, 0x00, 0x00, 0x18, 0x19, 0x00, 0x00};
    SettingsRecord s;
    std::memcpy(&s, stored, sizeof s);
    return s;
}

// An entry of the HookTable hooked through DOS as the installer does: the current vector into the entry's
// saved vector, then the vector to segment : the entry's handler; and put back.
inline void hookThroughDos(HookEntry& entry, uint16_t segment) {
    Regs get;
    get.ax = static_cast<uint16_t>(0x3500 | entry.number);
    get = dosCall(0x35, get);
    entry.saved = platform::FarAddress{get.bx, get.es};
    Regs set;
    set.setAl(entry.number);
    set.ds = segment;
    set.dx = entry.handler;
    dosCall(0x25, set);
}

inline void restoreThroughDos(const HookEntry& entry) {
    Regs set;
    set.setAl(entry.number);
    set.ds = entry.saved.seg;
    set.dx = entry.saved.off;
    dosCall(0x25, set);
}

class ResidentCopy {
  public:
    explicit ResidentCopy(const SettingsRecord& settings);
    uint16_t segment() const { return segment_; }
    ResidentBlock& block() const { return residentBlockAt(segment_); }
    // INT 2Fh under the copy's ID.
    Regs call(uint8_t function, Regs r = {}) const;
    // Puts the six vectors and the interrupt mask back as the HookTable saved them.
    void unhook();
    // Hooks the six vectors (again) for a copy whose image lies at segment.
    void hook(uint16_t segment);

  private:
    uint16_t segment_;
};

inline ResidentCopy::ResidentCopy(const SettingsRecord& s) {
    Regs alloc;
    alloc.bx = imageParagraphs;
    alloc = dosCall(0x48, alloc);
    if (alloc.carry()) throw std::runtime_error("DOS has no memory block for the copy");
    segment_ = alloc.ax;

    sim::Machine::current().writeCode(FarPtr{segment_, 0}, residentImage().data(),
                                      static_cast<uint16_t>(residentImage().size()));
    ResidentBlock& b = block();
    initResidentBlock(b);

    SettingsArea& area = b.settings;
    area.followCursor = s.followCursor;
    area.line = s.line;
    area.lineOffset = s.lineOffset;
    area.column = s.column;
    area.columnOffset = s.columnOffset;
    std::memcpy(area.frameChars, frameCells(s.frameType), sizeof area.frameChars);
    area.frameAttr = s.frameAttr;
    area.textAttr = s.textAttr;
    area.useHolidays = s.useHolidays;
    std::memcpy(area.weekdayAttr, s.weekdayAttr, sizeof area.weekdayAttr);
    area.form = programForm(s.form);
    area.hotkey = s.hotkey;
    area.hotkey.keyMask = static_cast<uint8_t>(1u << (s.hotkey.scanCode & 7));
    area.hotkey.keyStateAddress = static_cast<uint16_t>(0x052A + (s.hotkey.scanCode >> 3));

    b.fkeyHook.seg = segment_;
    b.multiplexId = copyId;
    b.residentPsp = static_cast<uint16_t>(segment_ - 0x10);
    b.convServiceId = 0;
    b.windowsActive = flagOff;
    const Regs inDos = dosCall(0x34);
    b.inDosPtr = platform::FarAddress{inDos.bx, inDos.es};
    b.critErrPtr = platform::FarAddress{static_cast<uint16_t>(inDos.bx - 1), inDos.es};
    hook(segment_);
}

inline void ResidentCopy::hook(uint16_t segment) {
    segment_ = segment;
    ResidentBlock& b = block();
    for (HookEntry& e : b.hooks.group2) hookThroughDos(e, segment_);
    sim::Machine& m = sim::Machine::current();
    platform::disableInterrupts();
    b.hooks.savedMask = platform::inPort(0x02);
    platform::outPort(0x02, static_cast<uint8_t>(b.hooks.savedMask | 0x04));
    for (HookEntry& e : b.hooks.group1) {
        e.saved = platform::toFarAddress(m.vector(e.number));
        m.setVector(e.number, FarPtr{segment_, e.handler});
    }
    platform::outPort(0x02, static_cast<uint8_t>(b.hooks.savedMask & ~0x04));
    platform::enableInterrupts();
    platform::outPort(0x64, 0);
}

inline void ResidentCopy::unhook() {
    ResidentBlock& b = block();
    sim::Machine& m = sim::Machine::current();
    platform::disableInterrupts();
    platform::outPort(0x02, static_cast<uint8_t>(platform::inPort(0x02) | 0x04));
    for (const HookEntry& e : b.hooks.group1) m.setVector(e.number, platform::toFarPtr(e.saved));
    platform::outPort(0x02, b.hooks.savedMask);
    platform::enableInterrupts();
    for (const HookEntry& e : b.hooks.group2) restoreThroughDos(e);
}

inline Regs ResidentCopy::call(uint8_t function, Regs r) const {
    r.setAh(copyId);
    r.setAl(function);
    platform::intr(0x2F, r);
    return r;
}

} // namespace residenttest
