#include "sim/dos/sjis.h"

#include <iconv.h>

#include <cerrno>

namespace sim::sjis {

namespace {

constexpr const char* replacement = "\xEF\xBF\xBD"; // U+FFFD

// One iconv descriptor per direction, opened on first use and kept: opening one costs more than
// converting a whole screen.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of in, or returns false and leaves in its position at the byte that failed.
    bool convert(std::string_view& in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        bool ok = true;
        while (srcLeft > 0) {
            char buffer[256];
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, dst);
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                ok = false;
                break;
            }
        }
        in.remove_prefix(in.size() - srcLeft);
        return ok;
    }

  private:
    iconv_t cd_;
};

Converter& toUtf8Converter() {
    thread_local Converter c("UTF-8", "CP932");
    return c;
}

Converter& fromUtf8Converter() {
    thread_local Converter c("CP932", "UTF-8");
    return c;
}

void appendCodePoint(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendPair(std::string& out, uint8_t lead, uint8_t trail) {
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    std::string_view in(pair, 2);
    std::string converted;
    if (toUtf8Converter().convert(in, converted))
        out += converted;
    else
        out += replacement;
}

// What the character generator draws for a single-width code that is no ASCII or katakana character: the
// PC-98 line characters 95h-9Fh (where Shift-JIS has lead bytes), and for 01h-1Fh the graphic set that the
// half-width font holds there. 0: the cell shows blank.
uint32_t graphicCharacter(uint8_t code) {
    static constexpr uint16_t low[0x20] = {
        0,      0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, // ◆▒␉␌␍␊°
        0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, // ±␤␋┘┐┌└┼
        0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, // ⎺⎻─⎼⎽├┤┴
        0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7, // ┬│≤≥π≠£·
    };
    static constexpr uint16_t lines[11] = {
        0x2500, 0x2502, 0,      0x250C, 0x2510, 0x2514, // ─│ ┌┐└  (95h-9Ah)
        0x2518, 0x256D, 0x256E, 0x2570, 0x256F,         // ┘╭╮╰╯  (9Bh-9Fh)
    };
    if (code < 0x20) return low[code];
    if (code >= 0x95 && code <= 0x9F) return lines[code - 0x95];
    return 0;
}

} // namespace

std::string singleCellText(uint8_t code) {
    std::string out;
    if (code >= 0x20 && code <= 0x7E)
        out += static_cast<char>(code);
    else if (isHalfWidthKana(code))
        appendCodePoint(out, 0xFF61 + (code - 0xA1));
    else if (uint32_t shown = graphicCharacter(code))
        appendCodePoint(out, shown);
    else
        out += ' ';
    return out;
}

std::string doubleCellText(uint16_t left) {
    // Beyond the rows and cells of JIS X 0208 the character generator has nothing to draw.
    const unsigned row = (left & 0x7Fu) + 0x20, cell = left >> 8;
    if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return "  ";
    const auto bytes = bytesOfCell(left);
    const char pair[2] = {static_cast<char>(bytes[0]), static_cast<char>(bytes[1])};
    std::string_view in(pair, 2);
    std::string converted;
    return toUtf8Converter().convert(in, converted) ? converted : std::string("  ");
}

uint16_t leftCell(uint8_t lead, uint8_t trail) {
    const unsigned r = (lead & 0x3Fu) * 2;
    unsigned low, high;
    if (trail >= 0x9F) {
        low = r;
        high = trail - 0x7Eu;
    } else if (trail >= 0x80) {
        low = r - 1;
        high = trail - 0x20u;
    } else {
        low = r - 1;
        high = trail - 0x1Fu;
    }
    return static_cast<uint16_t>(((high & 0xFF) << 8) | (low & 0x7F));
}

std::array<uint8_t, 2> bytesOfCell(uint16_t cell) {
    const unsigned j1 = (cell & 0x7Fu) + 0x20, j2 = cell >> 8;
    const unsigned lead = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    unsigned trail;
    if (j1 & 1)
        trail = j2 + (j2 >= 0x60 ? 0x20 : 0x1F);
    else
        trail = j2 + 0x7E;
    return {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
}

std::string toUtf8(std::string_view sjis) {
    std::string out;
    out.reserve(sjis.size());
    for (size_t i = 0; i < sjis.size(); ++i) {
        const auto b = static_cast<uint8_t>(sjis[i]);
        if (b < 0x80)
            out += static_cast<char>(b);
        else if (isHalfWidthKana(b))
            appendCodePoint(out, 0xFF61 + (b - 0xA1));
        else if (isLeadByte(b) && i + 1 < sjis.size())
            appendPair(out, b, static_cast<uint8_t>(sjis[++i]));
        else
            out += replacement;
    }
    return out;
}

std::string fromUtf8(std::string_view utf8) {
    std::string out;
    std::string_view rest = utf8;
    if (fromUtf8Converter().convert(rest, out)) return out;
    size_t length = 1;
    while (length < rest.size() && length < 4 && (static_cast<uint8_t>(rest[length]) & 0xC0) == 0x80)
        ++length;
    throw ConversionError("\"" + std::string(rest.substr(0, length)) + "\" has no Shift-JIS form");
}

std::string rowToUtf8(const uint16_t* cells, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t cell = cells[i];
        if (!isDoubleWidth(cell)) {
            out += singleCellText(static_cast<uint8_t>(cell));
        } else if (!isRightHalf(cell)) {
            out += doubleCellText(cell);
        } else if (i == 0 || rightCell(cells[i - 1]) != cell || isRightHalf(cells[i - 1])) {
            out += ' '; // a right half without its left half: the left one was overwritten
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

} // namespace sim::sjis
