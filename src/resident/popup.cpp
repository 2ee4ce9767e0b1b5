// The pop-up: a framed window laid out by the current form, kept up to date while the hotkey asks for it,
// and the screen under it put back cell for cell. Runs inside the vertical-sync or idle handler, on the
// private stack (or on the resident stack its entry moved to, which the real program's compiled code needs:
// platform::runOnStack), with interrupts enabled.
#include <cstddef>

#include "resident/handler.h"

using platform::FarPtr;
using platform::Regs;

namespace {

constexpr uint16_t textPlane = 0xA000;
constexpr uint16_t attrPlane = 0xA200;
constexpr uint8_t screenColumns = 80;
constexpr uint16_t rowBytes = 2 * screenColumns;
constexpr uint16_t blankCell = 0x0020;
constexpr uint16_t rightHalfBit = 0x0080;

// DOS work bytes: the function-key line is shown; the last row of the scroll area.
constexpr FarPtr fkeyLineShown{0x0060, 0x0111};
constexpr FarPtr lastScrollRow{0x0060, 0x0112};

// The text GDC, and port 5Fh, whose every write is a fixed short bus delay.
constexpr uint16_t gdcStatus = 0x60;
constexpr uint16_t gdcCommandData = 0x62; // commands written, answers read
constexpr uint8_t gdcDataReady = 0x01;
constexpr uint8_t gdcFifoEmpty = 0x04;
constexpr uint8_t gdcReadCursor = 0xE0;
constexpr uint8_t gdcCursorAnswerBytes = 5;
constexpr uint16_t busDelayPort = 0x5F;
// About 2.5 ms: bridges a held hotkey's repeat, a break code and the make code about 1 ms after it.
constexpr uint16_t requestGoneWait = 4096;

constexpr uint8_t crtInterrupt = 0x18;
constexpr uint8_t crtCursorOn = 0x11;
constexpr uint8_t crtCursorOff = 0x12;
constexpr uint8_t dosInterrupt = 0x21;
constexpr uint8_t dosGetDate = 0x2A;
constexpr uint8_t dosGetTime = 0x2C;
constexpr uint8_t multiplexInterrupt = 0x2F;
constexpr uint8_t convertCharacter = 0x38;
constexpr uint8_t fkeyLineFunction = 0x21;
constexpr uint8_t noWeekday = 8;

enum FrameSlot : uint8_t { horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight };

uint8_t windowWidth(const ResidentBlock& b) {
    return static_cast<uint8_t>(b.settings.form.width);
}
uint8_t windowHeight(const ResidentBlock& b) {
    return static_cast<uint8_t>(b.settings.form.height);
}

// Registers for a call the pop-up makes: its data segment is the resident segment.
Regs callRegs(uint16_t segment, uint8_t function) {
    Regs r{};
    r.setAh(function);
    r.ds = segment;
    r.es = segment;
    return r;
}

void crtBios(uint16_t segment, uint8_t function) {
    Regs r = callRegs(segment, function);
    platform::intr(crtInterrupt, r);
}

uint16_t callFkeyHook(const ResidentBlock& b, uint16_t segment, uint16_t value) {
    Regs r = callRegs(segment, 0);
    r.ax = value;
    const uint16_t args[] = {value, fkeyLineFunction};
    return platform::farCallWithArgs(platform::toFarPtr(b.fkeyHook), r, args, 2);
}

uint16_t readCell(uint16_t cell) {
    return platform::peekw(FarPtr{textPlane, cell});
}
bool isLeftHalf(uint16_t word) {
    return (word >> 8) != 0 && (word & rightHalfBit) == 0;
}
bool isRightHalf(uint16_t word) {
    return (word >> 8) != 0 && (word & rightHalfBit) != 0;
}

// ---- placement

uint8_t lowerBy(uint8_t value, uint8_t amount) {
    return value > amount ? static_cast<uint8_t>(value - amount) : 0;
}
uint8_t atMost(uint8_t value, uint8_t limit) {
    return value > limit ? limit : value;
}

uint8_t screenRows() {
    uint8_t rows = static_cast<uint8_t>(platform::peekb(lastScrollRow) + 1);
    if (platform::peekb(fkeyLineShown) != 0) ++rows;
    return rows;
}

void ioRecovery() {
    platform::outPort(busDelayPort, 0);
}

uint8_t gdcIn(uint16_t port) {
    ioRecovery();
    return platform::inPort(port);
}

// The cursor's word address, as the GDC answers command E0h.
uint16_t readTextCursor() {
    platform::disableInterrupts();
    while ((gdcIn(gdcStatus) & gdcFifoEmpty) == 0) {
        platform::enableInterrupts();
        platform::disableInterrupts();
    }
    ioRecovery();
    platform::outPort(gdcCommandData, gdcReadCursor);
    while ((gdcIn(gdcStatus) & gdcDataReady) == 0) {
    }
    uint8_t answer[gdcCursorAnswerBytes];
    for (uint8_t& byte : answer) byte = gdcIn(gdcCommandData);
    platform::enableInterrupts();
    return static_cast<uint16_t>(answer[0] | answer[1] << 8);
}

struct WindowPlace {
    uint8_t top;
    uint8_t left;
};

WindowPlace placeWindow(const ResidentBlock& b, uint8_t rows, uint8_t maxTop) {
    const SettingsArea& s = b.settings;
    const uint8_t maxLeft = static_cast<uint8_t>(screenColumns - windowWidth(b));
    if (b.cursorShown != 0 && s.followCursor != 0) {
        const uint16_t address = readTextCursor();
        // An address past the last row would put the window off the screen: take the last row.
        const uint16_t addressRow = address / screenColumns;
        const uint8_t row =
            addressRow < rows ? static_cast<uint8_t>(addressRow) : static_cast<uint8_t>(rows - 1);
        const uint8_t column = static_cast<uint8_t>(address % screenColumns);
        uint8_t top = static_cast<uint8_t>(row + 1);
        if (top > maxTop) top = static_cast<uint8_t>(row - windowHeight(b));
        return {top, atMost(column, maxLeft)};
    }
    return {lowerBy(atMost(s.line, maxTop), s.lineOffset),
            lowerBy(atMost(s.column, maxLeft), s.columnOffset)};
}

// ---- the screen under the window

void moveBytes(bool toScreen, FarPtr screen, FarPtr saved, uint16_t count) {
    if (toScreen)
        platform::farCopy(screen, saved, count);
    else
        platform::farCopy(saved, screen, count);
}

// Moves the screen under the window into the save areas, or back. A row's character cells include the
// neighbour on each side that exists, so that a double-width character cut by the frame comes back whole.
void exchangeScreen(const ResidentBlock& b, uint16_t segment, bool restore) {
    const uint8_t width = windowWidth(b);
    uint16_t charSaved = blockFieldOffset(offsetof(ResidentBlock, charSave));
    uint16_t attrSaved = blockFieldOffset(offsetof(ResidentBlock, attrSave));
    uint16_t rowStart = b.windowOrigin;
    for (uint8_t row = 0; row < windowHeight(b); ++row, rowStart += rowBytes) {
        for (uint8_t column = 0; column < width; ++column, ++attrSaved)
            moveBytes(restore, FarPtr{attrPlane, static_cast<uint16_t>(rowStart + 2 * column)},
                      FarPtr{segment, attrSaved}, 1);
        uint16_t first = rowStart;
        uint8_t cells = width;
        if (b.windowLeft > 0) {
            first = static_cast<uint16_t>(first - 2);
            ++cells;
        }
        if (b.windowEnd < screenColumns) ++cells;
        moveBytes(restore, FarPtr{textPlane, first}, FarPtr{segment, charSaved},
                  static_cast<uint16_t>(2 * cells));
        charSaved = static_cast<uint16_t>(charSaved + 2 * cells);
    }
}

// A double-width character of which the window covers one half shows as a blank while the window is open.
void repairLeftEdge(const ResidentBlock& b, uint16_t rowStart) {
    const uint16_t cell = static_cast<uint16_t>(rowStart - 2);
    if (b.windowLeft > 0 && isLeftHalf(readCell(cell))) platform::pokew(FarPtr{textPlane, cell}, blankCell);
}

void repairRightEdge(const ResidentBlock& b, uint16_t rowStart) {
    const uint16_t cell = static_cast<uint16_t>(rowStart + 2 * windowWidth(b));
    if (b.windowEnd < screenColumns && isRightHalf(readCell(cell)))
        platform::pokew(FarPtr{textPlane, cell}, blankCell);
}

void putCells(uint16_t& cell, uint16_t word, uint8_t count) {
    while (count-- > 0) putCell(cell, word);
}

void drawFrameRow(const ResidentBlock& b, uint16_t rowStart, FrameSlot leftCorner, FrameSlot rightCorner) {
    const SettingsArea& s = b.settings;
    const uint8_t width = windowWidth(b);
    paintCells(rowStart, width, s.frameAttr);
    repairLeftEdge(b, rowStart);
    uint16_t cell = rowStart;
    putCell(cell, s.frameChars[leftCorner]);
    putCells(cell, s.frameChars[horizontal], static_cast<uint8_t>(width - 2));
    putCell(cell, s.frameChars[rightCorner]);
    repairRightEdge(b, rowStart);
}

const char* drawInteriorRow(const ResidentBlock& b, uint16_t rowStart, const char* text) {
    const SettingsArea& s = b.settings;
    const uint8_t inner = static_cast<uint8_t>(windowWidth(b) - 2);
    paintCells(rowStart, 1, s.frameAttr);
    paintCells(static_cast<uint16_t>(rowStart + 2), inner, s.textAttr);
    paintCells(static_cast<uint16_t>(rowStart + 2 + 2 * inner), 1, s.frameAttr);
    repairLeftEdge(b, rowStart);
    uint16_t cell = rowStart;
    putCell(cell, s.frameChars[vertical]);
    text = writeText(b, cell, text, inner);
    putCell(cell, s.frameChars[vertical]);
    repairRightEdge(b, rowStart);
    return text;
}

void drawWindow(const ResidentBlock& b) {
    const uint8_t height = windowHeight(b);
    uint16_t rowStart = b.windowOrigin;
    drawFrameRow(b, rowStart, topLeft, topRight);
    const char* text = b.settings.form.templateText;
    for (uint8_t row = 1; row + 1 < height; ++row) {
        rowStart = static_cast<uint16_t>(rowStart + rowBytes);
        text = drawInteriorRow(b, rowStart, text);
    }
    drawFrameRow(b, static_cast<uint16_t>(rowStart + rowBytes), bottomLeft, bottomRight);
}

void openWindow(ResidentBlock& b, uint16_t segment) {
    crtBios(segment, crtCursorOff);
    const uint8_t rows = screenRows();
    const uint8_t maxTop = static_cast<uint8_t>(rows - windowHeight(b));
    const WindowPlace place = placeWindow(b, rows, maxTop);
    b.windowLeft = place.left;
    b.windowEnd = static_cast<uint8_t>(place.left + windowWidth(b));
    b.windowOrigin = static_cast<uint16_t>(2 * (screenColumns * place.top + place.left));
    exchangeScreen(b, segment, false);
    drawWindow(b);
}

void closeWindow(const ResidentBlock& b, uint16_t segment) {
    exchangeScreen(b, segment, true);
    if (b.cursorShown != 0) crtBios(segment, crtCursorOn);
}

// ---- the update loop

// A request that drops and comes back within the short wait, as a held hotkey's repeat does, keeps the
// window open.
bool requestStands(const ResidentBlock& b) {
    if (sharedFlag(b.popupRequest) != 0) return true;
    for (uint16_t i = 0; i < requestGoneWait; ++i) platform::outPort(busDelayPort, 0);
    return sharedFlag(b.popupRequest) != 0;
}

void updateWindow(ResidentBlock& b, uint16_t segment) {
    uint8_t weekdayDrawn = noWeekday;
    do {
        Regs time = callRegs(segment, dosGetTime);
        platform::intr(dosInterrupt, time);
        writeTime(b, time.ch(), time.cl(), time.dh());
        Regs date = callRegs(segment, dosGetDate);
        platform::intr(dosInterrupt, date);
        if (date.al() != weekdayDrawn) {
            weekdayDrawn = date.al();
            writeDate(b, segment, date.cx, date.dh(), date.dl(), date.al());
        }
    } while (requestStands(b));
}

struct Popup {
    ResidentBlock& b;
    uint16_t segment;
};

// The window from opening to closing, on the pop-up's stack, with interrupts enabled.
void showWindow(void* popup) {
    ResidentBlock& b = static_cast<Popup*>(popup)->b;
    const uint16_t segment = static_cast<Popup*>(popup)->segment;
    platform::enableInterrupts();
    platform::clearDirection();
    hookThroughDos(b.stopKeyHook, segment);
    b.fkeyState = callFkeyHook(b, segment, 0);
    openWindow(b, segment);
    updateWindow(b, segment);
    closeWindow(b, segment);
    callFkeyHook(b, segment, b.fkeyState);
    restoreThroughDos(b.stopKeyHook);
}

} // namespace

void runPopup(ResidentBlock& b, uint16_t segment) {
    b.popupBusy = flagOn;
    Popup popup{b, segment};
    // The private stack grows down from the first byte of the HookTable.
    const FarPtr privateStackTop{segment, blockFieldOffset(offsetof(ResidentBlock, hooks))};
    platform::runOnStack(privateStackTop, b.savedStack, showWindow, &popup);
    b.popupBusy = flagOff;
}

uint16_t charCell(const ResidentBlock& b, uint8_t c) {
    if (b.convServiceId == 0) return c;
    Regs r{};
    r.setAh(b.convServiceId);
    r.setAl(convertCharacter);
    r.dx = c;
    platform::intr(multiplexInterrupt, r);
    return r.dx;
}

uint16_t sjisCell(uint8_t lead, uint8_t trail) {
    const uint8_t row = static_cast<uint8_t>((lead & 0x3F) * 2);
    uint8_t low = static_cast<uint8_t>(row - 1);
    uint8_t high;
    if (trail >= 0x9F) {
        low = row;
        high = static_cast<uint8_t>(trail - 0x7E);
    } else if (trail >= 0x80) {
        high = static_cast<uint8_t>(trail - 0x20);
    } else {
        high = static_cast<uint8_t>(trail - 0x1F);
    }
    return static_cast<uint16_t>(high << 8 | low);
}

void putCell(uint16_t& cell, uint16_t word) {
    platform::pokew(FarPtr{textPlane, cell}, word);
    cell = static_cast<uint16_t>(cell + 2);
}

const char* writeText(const ResidentBlock& b, uint16_t& cell, const char* text, uint8_t count) {
    int left = count;
    while (left > 0) {
        const uint8_t lead = static_cast<uint8_t>(*text++);
        if (lead <= 0x7F) {
            putCell(cell, charCell(b, lead));
            --left;
            continue;
        }
        const uint16_t word = sjisCell(lead, static_cast<uint8_t>(*text++));
        putCell(cell, word);
        putCell(cell, static_cast<uint16_t>(word | rightHalfBit));
        left -= 2;
    }
    return text;
}

void paintCells(uint16_t cell, uint8_t count, uint8_t attr) {
    for (; count > 0; --count, cell = static_cast<uint16_t>(cell + 2))
        platform::pokeb(FarPtr{attrPlane, cell}, attr);
}
