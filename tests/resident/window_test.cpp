// The pop-up window on the machine: where it goes, the frame and colours, the screen under it kept and put
// back cell for cell, the cursor state, the character-conversion service, settings changed in place.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

#include "config/form.h"
#include "resident/support.h"

using namespace residenttest;

namespace {

// Screen area in text cells. The right and bottom bounds are exclusive: left 59 with width 20
// covers columns 59 to 78.
struct Rect {
    int top, left, width, height;
    bool contains(int row, int column) const {
        return row >= top && row < top + height && column >= left && column < left + width;
    }
};

Rect windowOf(uint8_t form, int top, int left) {
    const DisplayForm& f = programForm(form);
    return {top, left, f.width, f.height};
}

// Calls the CRT BIOS through the INT 18h vector, so the copy's handler sees the call just as it
// would from a program.
void crtBios(uint8_t function) {
    Regs r;
    r.setAh(function);
    platform::intr(0x18, r);
}

// A screen where every cell differs in its character and its attribute (the odd attribute bytes take no
// writes: they stay FFh).
void fillScreen(sim::Machine& m) {
    for (uint16_t i = 0; i < 80 * 25; ++i) {
        const uint16_t offset = static_cast<uint16_t>(2 * i);
        // The characters repeat every 90 cells while a row has 80, so a cell also differs from the
        // one above it. All codes are single-byte, 21h to 7Ah.
        m.writeWord(FarPtr{sim::textSegment, offset}, static_cast<uint16_t>('!' + i % 90));
        // The factor 0107h is odd, so the 2000 attribute words stay distinct even after wrapping
        // at 16 bits. A cell put back in the wrong place therefore shows.
        m.writeWord(FarPtr{sim::attrSegment, offset}, static_cast<uint16_t>((i * 0x0107 + 0x21) & 0xFFFF));
    }
}

// Every cell outside the window (the given cells excepted) as it was.
void expectOutsideUnchanged(const Screen& now, const Screen& before, const Rect& w,
                            const std::set<std::pair<int, int>>& except = {}) {
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            if (w.contains(row, column) || except.count({row, column})) continue;
            // A fatal assertion leaves only this helper: the first wrong cell is reported instead
            // of up to 2000, and the calling test goes on.
            ASSERT_EQ(now.cell(row, column), before.cell(row, column)) << row << "," << column;
            // Compares the whole attribute slot, not just the low byte that attr() returns.
            ASSERT_EQ(now.attrs[row * 80 + column], before.attrs[row * 80 + column]) << row << "," << column;
        }
}

} // namespace

TEST(Window, PlacedAtTheFixedPlaceOrBesideTheCursor) {
    struct Case {
        const char* name;
        uint8_t rows;
        bool fkeyLine;
        uint8_t form, follow, line, lineOffset, column, columnOffset;
        bool cursorOn;
        uint16_t cursorAddress;
        int top, left;
    };
    const Case cases[] = {
        {"defaults: two rows above the lowest, one column left of the rightmost, above the function-key line",
         25, true, 1, 0x00, 99, 2, 99, 1, true, 0, 19, 59},
        {"defaults on a 20-row screen", 20, true, 1, 0x00, 99, 2, 99, 1, true, 0, 14, 59},
        {"defaults with the function-key line hidden", 25, false, 1, 0x00, 99, 2, 99, 1, true, 0, 19, 59},
        {"below the cursor, pushed left to fit", 25, false, 1, 0xFF, 0, 0, 0, 0, true, 10 * 80 + 70, 11, 60},
        {"above a cursor in the last row", 25, false, 1, 0xFF, 0, 0, 0, 0, true, 24 * 80 + 5, 20, 5},
        {"just fits below the cursor: its bottom frame in the last row", 25, false, 1, 0xFF, 0, 0, 0, 0, true,
         20 * 80 + 5, 21, 5},
        {"one row lower it does not fit: above", 25, false, 1, 0xFF, 0, 0, 0, 0, true, 21 * 80 + 5, 17, 5},
        {"just fits below on a 20-row screen, over the function-key line", 20, true, 1, 0xFF, 0, 0, 0, 0,
         true, 15 * 80 + 5, 16, 5},
        {"one row lower on a 20-row screen: above", 20, true, 1, 0xFF, 0, 0, 0, 0, true, 16 * 80 + 5, 12, 5},
        {"just fits below on 25 rows with the function-key line", 25, true, 1, 0xFF, 0, 0, 0, 0, true,
         20 * 80 + 5, 21, 5},
        {"a cursor past the last row counts as in the last row", 25, false, 1, 0xFF, 0, 0, 0, 0, true,
         40 * 80 + 5, 20, 5},
        {"an address far past the screen, FFFFh (row 819): the last row", 25, false, 1, 0xFF, 0, 0, 0, 0,
         true, 0xFFFF, 20, 15},
        {"cursor off: the fixed place", 25, false, 1, 0xFF, 99, 2, 99, 1, false, 10 * 80 + 70, 19, 59},
        {"over the function-key line", 25, true, 5, 0x00, 99, 0, 0, 0, true, 0, 22, 0},
        {"column 70 with the widest form", 25, false, 10, 0x00, 5, 0, 70, 0, true, 0, 5, 41},
        {"column offset larger than the column", 25, false, 10, 0x00, 5, 0, 70, 50, true, 0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture::Setup setup;
        setup.config.rows = c.rows;
        setup.config.fkeyLine = c.fkeyLine;
        setup.settings.form = c.form;
        setup.settings.followCursor = c.follow;
        setup.settings.line = c.line;
        setup.settings.lineOffset = c.lineOffset;
        setup.settings.column = c.column;
        setup.settings.columnOffset = c.columnOffset;
        Fixture f(setup);
        crtBios(c.cursorOn ? 0x11 : 0x12);
        f.machine().gdc.cursorAddress = c.cursorAddress;
        const Screen before = Screen::read(f.machine());

        const Screen shown = f.popUp().shown;
        const Rect w = windowOf(c.form, c.top, c.left);
        EXPECT_EQ(shown.cell(w.top, w.left), 0x9C);
        EXPECT_EQ(shown.cell(w.top, w.left + w.width - 1), 0x9D);
        EXPECT_EQ(shown.cell(w.top + w.height - 1, w.left), 0x9E);
        EXPECT_EQ(shown.cell(w.top + w.height - 1, w.left + w.width - 1), 0x9F);
        expectOutsideUnchanged(shown, before, w);
        // The cursor comes back as it was, on or off.
        EXPECT_EQ(f.machine().gdc.cursorShown, c.cursorOn);
        EXPECT_EQ(f.block().cursorShown, c.cursorOn ? 0xFF : 0x00);
        EXPECT_TRUE(Screen::read(f.machine()) == before);
    }
}

// Checks every frame cell's character and every window cell's attribute, for each frame type. The
// two attributes differ, so a frame cell drawn in the interior's colour, or the reverse, is
// noticed.
TEST(Window, FrameSetAndColoursOfFrameAndInterior) {
    // Order of the six codes: horizontal edge, vertical edge, then the corners top left, top
    // right, bottom left, bottom right. Type 's' is all blanks, but its cells must still carry the
    // frame attribute.
    const std::pair<uint8_t, std::array<uint16_t, 6>> frames[] = {
        {'f', {0x95, 0x96, 0x98, 0x99, 0x9A, 0x9B}},
        {'r', {0x95, 0x96, 0x9C, 0x9D, 0x9E, 0x9F}},
        {'s', {0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
    };
    for (const auto& [type, cells] : frames) {
        SCOPED_TRACE(static_cast<char>(type));
        Fixture::Setup setup;
        setup.settings.frameType = type;
        setup.settings.frameAttr = 0x45;
        setup.settings.textAttr = 0x85;
        Fixture f(setup);
        f.system().setClock(1993, 1, 5, 9, 7, 3); // a Tuesday: no weekday colour
        const Screen s = f.popUp().shown;
        const Rect w = windowOf(1, 19, 59);
        const int bottom = w.top + w.height - 1, right = w.left + w.width - 1;
        for (int column = w.left; column <= right; ++column) {
            const bool corner = column == w.left || column == right;
            EXPECT_EQ(s.cell(w.top, column), corner ? cells[column == w.left ? 2 : 3] : cells[0]);
            EXPECT_EQ(s.cell(bottom, column), corner ? cells[column == w.left ? 4 : 5] : cells[0]);
        }
        for (int row = w.top; row <= bottom; ++row)
            for (int column = w.left; column <= right; ++column) {
                const bool frame = row == w.top || row == bottom || column == w.left || column == right;
                EXPECT_EQ(s.attr(row, column), frame ? 0x45 : 0x85) << row << "," << column;
                // The corners and horizontal edges were compared above; only the two sides remain.
                if (frame && row != w.top && row != bottom) {
                    EXPECT_EQ(s.cell(row, column), cells[1]);
                }
            }
    }
}

// A double-width character takes two cells, so a window edge can cover just one half. The half
// left outside must be blank while the window is open, and both halves must return when it closes.
TEST(Window, ScreenUnderTheWindowComesBackCellForCellWithCutDoubleWidthCharacters) {
    struct Case {
        const char* name;
        uint8_t form, column;
        int left; // where the window lands
    };
    // Line 5 without offset puts the window's top frame in row 5.
    const Case cases[] = {
        {"neighbours on both sides", 1, 20, 20},
        {"widest form with both neighbours: the save areas are full", 10, 20, 20},
        {"against the left edge", 1, 0, 0},
        {"against the right edge", 1, 99, 60},
        {"right neighbour in the last column", 1, 59, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture::Setup setup;
        setup.settings.form = c.form;
        setup.settings.line = 5;
        setup.settings.lineOffset = 0;
        setup.settings.column = c.column;
        setup.settings.columnOffset = 0;
        Fixture f(setup);
        sim::Machine& m = f.machine();
        fillScreen(m);
        const Rect w = windowOf(c.form, 5, c.left);
        const int right = w.left + w.width; // first column right of the window
        // Double-width characters cut by each edge in each row the window covers, and whole ones beside.
        std::set<std::pair<int, int>> cut;
        for (int row = w.top; row < w.top + w.height; ++row) {
            if (w.left >= 1) {
                // The left half lies just outside the window and the right half under its first
                // column. With the window at column 20, the character fills columns 19 and 20, and
                // cell 19 has to turn blank.
                putText(m, row, w.left - 1, "日", 0x41);
                cut.insert({row, w.left - 1});
            }
            // A window that ends at column 79 has no neighbour on the right. With left 59 and
            // width 20, right is 79, the last column that can still hold a cut half.
            if (right <= 79) {
                putText(m, row, right - 1, "月", 0x61);
                cut.insert({row, right});
            }
            // This one ends in column left - 2, directly beside the cut character, and must stay
            // untouched while the window is open.
            if (w.left >= 3) putText(m, row, w.left - 3, "年", 0x81);
        }
        const Screen before = Screen::read(m);

        const Screen shown = f.popUp().shown;
        for (const auto& [row, column] : cut)
            EXPECT_EQ(shown.cell(row, column), 0x0020) << row << "," << column;
        // The cut cells are excepted here because they are blanked on purpose; the full comparison
        // below covers them again after closing.
        expectOutsideUnchanged(shown, before, w, cut);
        EXPECT_TRUE(Screen::read(m) == before);
    }
}

TEST(Window, ConversionServiceGetsEverySingleByteCharacterButNotTheFrame) {
    constexpr uint8_t serviceId = 0xD3;
    std::string asked;
    Fixture::Setup setup;
    setup.settings.form = 7; // a template with kanji, which are not the service's
    setup.beforeCopy = [&asked](sim::Machine& m) {
        // Hooked before the copy is placed, so the copy's own INT 2Fh handler chains to it. The
        // character comes in DX and the answer goes back in DX.
        hookVector(m, 0x2F, [&asked](Regs& r, FarPtr previous) {
            if (r.ah() != serviceId || r.al() != 0x38) return platform::chainInterrupt(previous, r);
            asked += static_cast<char>(r.dx);
            r.dx = static_cast<uint16_t>(0x0100 | r.dx);
        });
    };
    Fixture f(setup);
    f.block().convServiceId = serviceId;
    f.system().setClock(1993, 1, 5, 9, 7, 3);
    const Screen s = f.popUp().shown;
    const Rect w = windowOf(7, 19, 54);
    EXPECT_EQ(s.cell(w.top + 1, w.left), 0x96) << "frame cells are stored as they are";
    // The second interior row, template and time: every cell came from the service.
    const std::string time = "        09:07:03       ";
    for (int i = 0; i < w.width - 2; ++i)
        EXPECT_EQ(s.cell(w.top + 2, w.left + 1 + i), 0x0100 | static_cast<uint8_t>(time[i])) << i;
    // Row 1 keeps its kanji as Shift-JIS cells; the digits went through the service.
    EXPECT_EQ(s.cell(w.top + 1, w.left + 2), 0x0100 | '1');
    // The kanji's JIS code is 472Fh. Text VRAM holds it with 20h taken from the first byte and the
    // bytes swapped: 47h - 20h = 27h in the low byte, 2Fh in the high byte.
    EXPECT_EQ(s.cell(w.top + 1, w.left + 6), 0x2F27) << "年";
    EXPECT_NE(asked.find("1993"), std::string::npos);
    // The digits arrive as one run without the colons, so the template's characters are sent
    // separately from the time.
    EXPECT_NE(asked.find("090703"), std::string::npos);
}

TEST(Window, SettingsWrittenThroughTheSettingsPointerTakeEffectAtTheNextPopup) {
    Fixture f;
    const Regs area = f.copy().call(0x11);
    uint8_t* settings = f.machine().at(FarPtr{area.es, area.di});
    settings[1] = 3;     // line
    settings[2] = 0;     // lineOffset
    settings[3] = 4;     // column
    settings[4] = 0;     // columnOffset
    settings[18] = 0x21; // textAttr
    std::memcpy(settings + 27, &programForm(5), sizeof(DisplayForm));
    const uint8_t hotkeyA[] = {key::a, 0x20, 0x2D, 0x05, 0x18, 0x19}; // scan code, key mask and byte, shifts
    std::memcpy(settings + 89 + 2, hotkeyA, sizeof hotkeyA);

    f.pressHotkey();
    f.run(40);
    f.releaseHotkey();
    f.run(10);
    EXPECT_TRUE(f.popups.empty()) << "Q is no longer the hotkey";
    EXPECT_GE(f.keyCount(), 1);

    f.at(60, [&] {
        f.machine().pressKey(key::ctrl);
        f.machine().pressKey(key::grph);
        f.machine().pressKey(key::a);
    });
    f.at(100, [&] {
        f.machine().releaseKey(key::a);
        f.machine().releaseKey(key::grph);
        f.machine().releaseKey(key::ctrl);
    });
    f.run(20);
    ASSERT_EQ(f.popups.size(), 1u);
    const Screen& s = f.popups[0].shown;
    EXPECT_EQ(s.cell(3, 4), 0x9C);
    EXPECT_EQ(s.cell(5, 4 + 11), 0x9F) << "form 5 is 12 x 3";
    EXPECT_EQ(s.attr(4, 5), 0x21);
}

TEST(Window, ShiftJisCharactersOfATemplateWrittenThroughTheSettingsPointer) {
    // Each lead byte at both ends of its two ranges with a second byte at each end of the three ranges a
    // second byte falls in. The JIS codes are worked out by hand from the Shift-JIS rule: lead 81h-9Fh
    // gives the rows 21h-5Eh and lead E0h-FCh the rows from 5Fh on, two rows a lead byte, the second row
    // for a second byte of 9Fh or more. FCh reaches rows 97h-98h, past the JIS table, where the user's
    // own characters lie. 8140h (the full-width space) and 889Fh (亜) are anchors known by heart.
    struct Case {
        uint8_t lead, trail;
        uint16_t jis;
    };
    const Case cases[] = {
        {0x81, 0x40, 0x2121}, {0x88, 0x9F, 0x3021}, {0x81, 0x7E, 0x215F}, {0x81, 0x80, 0x2160},
        {0x81, 0x9E, 0x217E}, {0x81, 0x9F, 0x2221}, {0x81, 0xFC, 0x227E}, {0x9F, 0x7E, 0x5D5F},
        {0x9F, 0x80, 0x5D60}, {0x9F, 0x9E, 0x5D7E}, {0x9F, 0x9F, 0x5E21}, {0x9F, 0xFC, 0x5E7E},
        {0xE0, 0x7E, 0x5F5F}, {0xE0, 0x80, 0x5F60}, {0xE0, 0x9E, 0x5F7E}, {0xE0, 0x9F, 0x6021},
        {0xE0, 0xFC, 0x607E}, {0xFC, 0x7E, 0x975F}, {0xFC, 0x80, 0x9760}, {0xFC, 0x9E, 0x977E},
        {0xFC, 0x9F, 0x9821}, {0xFC, 0xFC, 0x987E},
    };
    // Form 7's window (25 x 4) with no field shown, so that the template stands alone: two interior rows
    // of 23 cells, eleven characters and a space each.
    DisplayForm form = programForm(7);
    std::memset(&form.yearPos, 0, offsetof(DisplayForm, templateText) - offsetof(DisplayForm, yearPos));
    constexpr int perRow = 11;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const size_t at = i / perRow * (2 * perRow + 1) + i % perRow * 2;
        form.templateText[at] = static_cast<char>(cases[i].lead);
        form.templateText[at + 1] = static_cast<char>(cases[i].trail);
    }
    form.templateText[2 * perRow] = form.templateText[4 * perRow + 1] = ' ';
    Fixture f;
    const Regs area = f.copy().call(0x11);
    std::memcpy(f.machine().at(FarPtr{area.es, area.di}) + 27, &form, sizeof form);

    const Screen s = f.popUp().shown;
    const Rect w = windowOf(7, 19, 54);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << std::hex << int{c.lead} << " " << int{c.trail});
        const int row = w.top + 1 + static_cast<int>(i / perRow),
                  column = w.left + 1 + static_cast<int>(i % perRow * 2);
        const uint16_t left = static_cast<uint16_t>((c.jis & 0xFF) << 8 | ((c.jis >> 8) - 0x20));
        EXPECT_EQ(s.cell(row, column), left);
        EXPECT_EQ(s.cell(row, column + 1), left | 0x80);
    }
    EXPECT_EQ(s.cell(w.top + 1, w.left + w.width - 2), 0x20);
    EXPECT_EQ(s.cell(w.top + 2, w.left + w.width - 2), 0x20);
}
