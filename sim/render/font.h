// The PC-98's character generator for the host: the 8 x 16 half-width set (JIS X 0201) and the 16 x 16 JIS
// X 0208 set of the Shinonome fonts (package xfonts-shinonome), read from their PCF files by FreeType.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace sim::render {

// A font file is missing or cannot be read; the message names the file and the package.
struct FontError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// 16 rows of dots, bit 15 the leftmost dot; a half-width glyph lies in bits 15-8.
using Glyph = std::array<uint16_t, 16>;

inline constexpr int glyphHeight = 16;

class Font {
  public:
    // Where Debian installs the fonts.
    static const std::filesystem::path standardFolder;
    // The font files in folder. Throws FontError.
    explicit Font(const std::filesystem::path& folder);
    // The fonts of the standard folder, loaded on first use. Throws FontError (again at every call while
    // the fonts are missing).
    static const Font& standard();

    // The glyph of a text VRAM cell (either half of a double-width character: its whole 16 x 16 glyph).
    // Codes without a glyph in the fonts show blank.
    const Glyph& glyph(uint16_t cell) const;

  private:
    void deriveLineCharacters();

    std::array<Glyph, 256> halfWidth_{};
    std::vector<Glyph> jis_; // 94 x 94, by (first byte - 21h) x 94 + (second byte - 21h)
};

} // namespace sim::render
