#include "sim/render/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <string>

#include "sim/dos/sjis.h"

namespace sim::render {

namespace {

constexpr const char* halfWidthFile = "shnm8x16r.pcf.gz";
constexpr const char* jisFile = "shnmk16.pcf.gz";
constexpr unsigned jisRowLength = 94;

unsigned jisIndex(unsigned first, unsigned second) {
    return (first - 0x21) * jisRowLength + (second - 0x21);
}

struct LibraryCloser {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryCloser>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

std::string problem(const std::filesystem::path& file, const std::string& what) {
    return "cannot " + what + " the font " + file.string() + " (package xfonts-shinonome)";
}

// The font's bitmaps one by one, in the code order of its own encoding (JIS X 0201 or JIS X 0208), each
// placed on the font's 16-row baseline.
template <typename Take>
void readGlyphs(FT_Library library, const std::filesystem::path& file, unsigned width, Take take) {
    FT_Face raw = nullptr;
    if (FT_New_Face(library, file.c_str(), 0, &raw) != 0) throw FontError(problem(file, "open"));
    const Face face(raw);
    if (face->num_fixed_sizes < 1 || face->num_charmaps < 1 || FT_Select_Size(raw, 0) != 0 ||
        FT_Set_Charmap(raw, face->charmaps[0]) != 0 || face->available_sizes[0].height != glyphHeight ||
        face->available_sizes[0].width != int(width))
        throw FontError(problem(file, "use") + ": not a " + std::to_string(width) + " x 16 bitmap font");
    const long ascent = face->size->metrics.ascender >> 6;
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(raw, &index); index != 0;
         code = FT_Get_Next_Char(raw, code, &index)) {
        if (FT_Load_Glyph(raw, index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) != 0)
            continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        Glyph glyph{};
        const long top = ascent - face->glyph->bitmap_top;
        for (unsigned y = 0; y < bitmap.rows; ++y) {
            const long row = top + long(y);
            if (row < 0 || row >= glyphHeight) continue;
            for (unsigned x = 0; x < bitmap.width; ++x) {
                const long column = face->glyph->bitmap_left + long(x);
                if (column < 0 || column >= 16) continue;
                if (bitmap.buffer[y * unsigned(bitmap.pitch) + x / 8] & (0x80 >> (x % 8)))
                    glyph[row] = static_cast<uint16_t>(glyph[row] | (0x8000 >> column));
            }
        }
        take(code, glyph);
    }
}

} // namespace

const std::filesystem::path Font::standardFolder = "/usr/share/fonts/X11/misc";

Font::Font(const std::filesystem::path& folder) : jis_(jisRowLength * jisRowLength) {
    FT_Library raw = nullptr;
    if (FT_Init_FreeType(&raw) != 0) throw FontError("FreeType cannot start");
    const Library library(raw);
    readGlyphs(raw, folder / halfWidthFile, 8, [&](FT_ULong code, const Glyph& g) {
        if (code < halfWidth_.size()) halfWidth_[code] = g;
    });
    readGlyphs(raw, folder / jisFile, 16, [&](FT_ULong code, const Glyph& g) {
        const unsigned first = code >> 8, second = code & 0xFF;
        if (first >= 0x21 && first <= 0x7E && second >= 0x21 && second <= 0x7E)
            jis_[jisIndex(first, second)] = g;
    });
    deriveLineCharacters();
}

const Font& Font::standard() {
    static std::unique_ptr<Font> font;
    if (!font) font = std::make_unique<Font>(standardFolder);
    return *font;
}

// The PC-98's own half-width line characters (95h-9Fh) are not in JIS X 0201. They are cut from the JIS
// X 0208 line characters, 8 dots around the vertical stroke, so that they join each other and the
// double-width ones on both axes; a round corner is the square one without the dot where its strokes meet.
void Font::deriveLineCharacters() {
    struct Line {
        uint8_t code;
        uint8_t jisSecond; // in row 28h: 21h ─, 22h │, 23h ┌, 24h ┐, 25h ┘, 26h └
        bool round;
    };
    static constexpr Line lines[] = {
        {0x95, 0x21, false}, {0x96, 0x22, false}, {0x98, 0x23, false}, {0x99, 0x24, false},
        {0x9A, 0x26, false}, {0x9B, 0x25, false}, {0x9C, 0x23, true},  {0x9D, 0x24, true},
        {0x9E, 0x26, true},  {0x9F, 0x25, true},
    };
    const Glyph& vertical = jis_[jisIndex(0x28, 0x22)];
    const Glyph& horizontal = jis_[jisIndex(0x28, 0x21)];
    int strokeColumn = 0; // from the left, in the 16-dot glyph
    while (strokeColumn < 15 && (vertical[0] & (0x8000 >> strokeColumn)) == 0) ++strokeColumn;
    int strokeRow = 0;
    while (strokeRow < glyphHeight - 1 && horizontal[strokeRow] == 0) ++strokeRow;
    const int shift = std::max(0, strokeColumn - 3); // the vertical stroke lands on the cell's fourth dot
    for (const Line& line : lines) {
        const Glyph& wide = jis_[jisIndex(0x28, line.jisSecond)];
        Glyph& narrow = halfWidth_[line.code];
        for (int y = 0; y < glyphHeight; ++y) narrow[y] = static_cast<uint16_t>((wide[y] << shift) & 0xFF00);
        if (line.round)
            narrow[strokeRow] =
                static_cast<uint16_t>(narrow[strokeRow] & ~(0x8000 >> (strokeColumn - shift)));
    }
}

const Glyph& Font::glyph(uint16_t cell) const {
    static const Glyph blank{};
    if (!sjis::isDoubleWidth(cell)) return halfWidth_[cell & 0xFF];
    const unsigned first = (cell & 0x7Fu) + 0x20, second = cell >> 8;
    if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E) return blank;
    return jis_[jisIndex(first, second)];
}

} // namespace sim::render
