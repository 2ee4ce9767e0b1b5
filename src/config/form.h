// The ten window layouts of the pop-up clock.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t formTemplateSize = 46;

// One window layout. A position byte is 80 x interior row + window column; 0 = the field is not shown.
struct [[gnu::packed]] DisplayForm {
    uint8_t formNumber;
    uint16_t width;  // cells, both frame columns included
    uint16_t height; // rows, both frame rows included
    uint8_t yearPos;
    uint8_t monthPos;
    uint8_t monthNamePos;
    uint8_t dayPos;
    uint8_t weekdayPos;
    uint8_t kanjiWeekdayPos;
    uint8_t hourPos;
    uint8_t minutePos;
    uint8_t secondPos;
    uint8_t ampmPos;
    uint8_t kanjiAmpmPos;
    char templateText[formTemplateSize]; // interior rows, Shift-JIS, padded with 00h
};
static_assert(sizeof(DisplayForm) == 62);
static_assert(offsetof(DisplayForm, yearPos) == 5);
static_assert(offsetof(DisplayForm, templateText) == 16);

inline constexpr uint8_t formCount = 10;
// What the resident save areas hold: the characters and the attributes of the cells under the window.
inline constexpr uint16_t formCharCellLimit =
    123; // height x (width + 2): a double-width cell cut at either edge
inline constexpr uint16_t formAttrCellLimit = 117; // height x width
// The ten records lie in config/form.S (displayForms), form n at index n - 1.
