// printFormatted: a small formatter that writes each literal run and each converted field to a DOS handle
// as soon as it is complete, with no output buffer. The host build's; the real program has it in assembly
// (runtime/printf.S, called through platform/real/printcall.cpp), and the two print alike.
#include "runtime/printf.h"

#include <cstring>

#include "runtime/chars.h"
#include "runtime/dos.h"

namespace {

bool isDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
bool isOneOf(uint8_t c, const char* set) {
    return c != 0 && std::strchr(set, c) != nullptr;
}

struct Output {
    uint16_t handle;
    uint16_t count;

    void bytes(const void* from, uint32_t n) {
        count = static_cast<uint16_t>(count + writeHandle(handle, from, static_cast<uint16_t>(n)));
    }
    // Runs of one padding character, written from a 16-byte block.
    void padding(char c, uint32_t n) {
        char block[16];
        std::memset(block, c, sizeof block);
        while (n > 0) {
            uint32_t piece = n < sizeof block ? n : sizeof block;
            bytes(block, piece);
            n -= piece;
        }
    }
};

// The arguments in order; one missing reads as 0 or as a null string.
struct Arguments {
    const FormatArg* list;
    uint8_t count;
    uint8_t next = 0;

    const FormatArg* take() { return next < count ? &list[next++] : nullptr; }
    uint16_t word() {
        const FormatArg* a = take();
        return a != nullptr && a->kind == FormatArg::word ? a->value : 0;
    }
};

struct Spec {
    bool leftJustify = false;
    bool zeroPad = false;
    bool alternate = false;
    uint32_t width = 0;
    bool hasPrecision = false;
    uint32_t precision = 0;
};

// Up to five digits; a value past FFFFh counts as FFFFh, as in the real program's 16-bit arithmetic.
uint32_t readNumber(const uint8_t*& p) {
    uint32_t value = 0;
    for (int digits = 0; digits < 5 && isDigit(*p); ++digits) value = value * 10 + (*p++ - '0');
    return value < 0xFFFF ? value : 0xFFFF;
}

uint32_t positive(int64_t n) {
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// Reads flags, width, precision and the size letter; p is left on the conversion letter.
Spec readSpec(const uint8_t*& p, Arguments& args) {
    Spec s;
    for (;; ++p) {
        if (*p == '-') {
            s.leftJustify = true;
            s.zeroPad = false;
        } else if (*p == '+' || *p == ' ') {
            s.zeroPad = false;
        } else if (*p == '0') {
            s.zeroPad = true;
        } else if (*p == '#') {
            s.alternate = true;
            s.zeroPad = false;
        } else {
            break;
        }
    }
    if (*p == '*') {
        s.width = args.word();
        ++p;
    } else {
        s.width = readNumber(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            s.hasPrecision = true;
            s.precision = args.word();
            ++p;
        } else if (isDigit(*p)) {
            s.hasPrecision = true;
            s.precision = readNumber(p);
        }
    }
    if (isOneOf(*p, "FNhlL")) ++p; // only F matters, and only to "s", which looks at its argument's kind
    return s;
}

// The layout shared by the numeric conversions and "c": prefix, zeros, the field's bytes, blanks.
void layOut(Output& out, const Spec& s, const char* prefix, const char* field, uint32_t len) {
    uint32_t pre = static_cast<uint32_t>(std::strlen(prefix));
    uint32_t prec = s.hasPrecision ? s.precision : 1;
    if (s.leftJustify) {
        uint32_t zeros = positive(int64_t(prec) - len);
        out.bytes(prefix, pre);
        out.padding('0', zeros);
        out.bytes(field, len);
        out.padding(' ', positive(int64_t(s.width) - (zeros + len + pre)));
    } else if (s.zeroPad) {
        out.bytes(prefix, pre);
        out.padding('0', positive(int64_t(prec > s.width ? prec : s.width) - (len + pre)));
        out.bytes(field, len);
    } else {
        out.padding(' ', positive(int64_t(s.width) - ((prec > len ? prec : len) + pre)));
        out.bytes(prefix, pre);
        out.padding('0', positive(int64_t(prec) - len));
        out.bytes(field, len);
    }
}

void convertNumber(Output& out, const Spec& s, uint8_t letter, uint16_t value) {
    const char* digitSet = letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    uint16_t base = letter == 'u' ? 10 : 16;
    char digits[5];
    uint8_t len = 0;
    do {
        digits[sizeof digits - 1 - len++] = digitSet[value % base];
        value = static_cast<uint16_t>(value / base);
    } while (value != 0);
    const char* prefix = "";
    if (s.alternate && letter == 'x') prefix = "0x";
    if (s.alternate && letter == 'X') prefix = "0X";
    layOut(out, s, prefix, digits + sizeof digits - len, len);
}

void convertChar(Output& out, Spec s, uint16_t value) {
    char field[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    s.hasPrecision = false; // always 1
    layOut(out, s, "", field, isLeadByte(static_cast<uint8_t>(field[0])) ? 2 : 1);
}

uint16_t farLength(platform::FarPtr p) {
    uint16_t n = 0;
    while (n < 0xFFFF && platform::peekb(platform::offsetBy(p, n)) != 0) ++n;
    return n;
}

void convertString(Output& out, const Spec& s, const FormatArg* arg) {
    bool far = arg != nullptr && arg->kind == FormatArg::farText;
    bool isNull = arg == nullptr || (far ? (arg->far.seg == 0 && arg->far.off == 0) : arg->text == nullptr);
    if (isNull) return;
    uint32_t n = far ? farLength(arg->far) : std::strlen(arg->text);
    if (s.hasPrecision && s.precision < n) n = s.precision;
    auto text = [&] {
        if (far) {
            out.count = static_cast<uint16_t>(out.count +
                                              writeHandleFar(out.handle, arg->far, static_cast<uint16_t>(n)));
        } else {
            out.bytes(arg->text, n);
        }
    };
    uint32_t fill = positive(int64_t(s.width) - n);
    if (s.leftJustify) {
        text();
        out.padding(' ', fill);
    } else {
        out.padding(s.zeroPad ? '0' : ' ', fill);
        text();
    }
}

} // namespace

uint16_t printFormattedArgs(uint16_t handle, const char* format, const FormatArg* list, uint8_t count) {
    Output out{handle, 0};
    if (format == nullptr) return 0;
    Arguments args{list, count};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(format);
    const uint8_t* run = p; // the pending run: literal bytes not yet written
    auto writeRun = [&](const uint8_t* end) { out.bytes(run, static_cast<uint32_t>(end - run)); };
    for (;;) {
        uint8_t c = *p;
        if (c == 0) {
            writeRun(p);
            return out.count;
        }
        if (isLeadByte(c)) {
            if (p[1] == 0) { // a lead byte without its second byte ends the format
                writeRun(p);
                return out.count;
            }
            p += 2;
        } else if (c == '\\' && (p[1] == 'n' || p[1] == 't')) {
            writeRun(p);
            out.bytes(p[1] == 'n' ? "\r\n" : "\t", p[1] == 'n' ? 2 : 1);
            p += 2;
            run = p;
        } else if (c == '\\' && p[1] == '\\') {
            writeRun(p + 1);
            p += 2;
            run = p;
        } else if (c == '%') {
            writeRun(p);
            const uint8_t* q = p + 1;
            Spec s = readSpec(q, args);
            uint8_t letter = *q;
            if (letter == 0) { // cut off inside a conversion: its bytes print as they stand
                run = p + 1;
                writeRun(q);
                return out.count;
            }
            if (letter == 'u' || letter == 'x' || letter == 'X') {
                convertNumber(out, s, letter, args.word());
            } else if (letter == 'c') {
                convertChar(out, s, args.word());
            } else if (letter == 's') {
                convertString(out, s, args.take());
            } else if (isOneOf(letter, "dioeEfgGnp")) {
                args.word(); // not carried out: such a conversion prints nothing and uses up one argument
            } else {
                // Not a conversion: what followed the "%" becomes literal text. A lead byte goes back to the
                // scan so that its second byte stays with it.
                run = p + 1;
                p = isLeadByte(letter) ? q : q + 1;
                continue;
            }
            p = q + 1;
            run = p;
        } else {
            ++p;
        }
    }
}
