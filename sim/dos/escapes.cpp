/*
 * Sorts a byte stream into characters, controls, escapes and control sequences with a small state
 * machine that keeps its place between calls. Plain text is handled first, and once ESC arrives
 * the bytes go to readEscaped until the escape ends or is dropped. The final byte of a control
 * sequence has its collected parameters parsed into numbers, which the next completed sequence
 * overwrites.
 */
#include "sim/dos/escapes.h"

#include <algorithm>
#include <utility>

#include "sim/dos/sjis.h"

namespace sim::dos {

namespace {

enum : uint8_t { plainText = 0, afterEscape = 1, inSequence = 2 };

constexpr uint8_t escape = 0x1B;
constexpr unsigned largestNumber = 9999;

bool isControl(uint8_t b) {
    return b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D;
}
bool isTrailByte(uint8_t b) {
    return b >= 0x40 && b != 0x7F;
}

} // namespace

EscapeReader::Item EscapeReader::read(uint8_t b) {
    if (state_ != plainText) return readEscaped(b);
    if (lead_ != 0) {
        // The lead byte is cleared before the test, so neither outcome leaves it behind: 82h A0h
        // gives one character, 82h 0Ah gives just the LF.
        const uint8_t lead = std::exchange(lead_, uint8_t(0));
        if (isTrailByte(b)) return {Kind::character, b, lead};
        // not a trail byte: the lead byte is dropped and this byte stands for itself
    }
    if (isControl(b)) return {Kind::control, b};
    if (b == escape) {
        state_ = afterEscape;
        return {};
    }
    if (sjis::isLeadByte(b)) {
        lead_ = b;
        return {};
    }
    return {Kind::character, b};
}

EscapeReader::Item EscapeReader::readEscaped(uint8_t b) {
    if (state_ == afterEscape) {
        if (b != '[') {
            state_ = plainText;
            return {Kind::escape, b};
        }
        state_ = inSequence;
        parameters_.clear();
        return {};
    }
    // Tested before the length limit, so a sequence with exactly 32 parameter bytes can still end.
    if (b >= 0x40 && b <= 0x7E) {
        state_ = plainText;
        parseSequence(b);
        return {Kind::sequence, b};
    }
    if (b < 0x20 || b > 0x3F || parameters_.size() >= ControlSequence::longest)
        state_ = plainText; // not a control sequence after all: dropped
    else
        parameters_ += static_cast<char>(b);
    return {};
}

// The numbers are digits separated by ";"; the other parameter bytes ("<", "=", ">", "?", ...) stand for
// nothing but the ">" that begins the PC-98's own sequences.
void EscapeReader::parseSequence(uint8_t final) {
    sequence_.final = final;
    sequence_.extended = parameters_.starts_with('>');
    sequence_.count = 0;
    unsigned value = 0;
    for (char c : parameters_) {
        if (c >= '0' && c <= '9') {
            // Capping at each digit keeps a long run of digits from overflowing: 99999 stays at
            // 9999.
            value = std::min(value * 10 + unsigned(c - '0'), largestNumber);
        } else if (c == ';') {
            sequence_.values[sequence_.count++] = static_cast<uint16_t>(value);
            value = 0;
        }
    }
    // The last number has no ";" after it, so "5;12" stores 5 in the loop and 12 here. At most 32
    // separators give 33 numbers, just filling the array.
    sequence_.values[sequence_.count++] = static_cast<uint16_t>(value);
}

void EscapeReader::reset() {
    lead_ = 0;
    state_ = plainText;
    parameters_.clear();
}

void EscapeReader::serialize(Serializer& s) {
    s(lead_);
    s(state_);
    s(parameters_);
    // Longer loaded parameters could hold more separators than the number array has room for.
    if (s.loading() && (state_ > inSequence || parameters_.size() > ControlSequence::longest))
        throw StateError("the console is inside no escape sequence it can read");
}

} // namespace sim::dos
