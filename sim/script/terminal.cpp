#include "sim/script/terminal.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "sim/dos/sjis.h"

namespace sim::script {

namespace {

enum : uint8_t { text = 0, afterEscape = 1, inSequence = 2 };

constexpr uint8_t escape = 0x1B;
constexpr size_t longestSequence = 32; // as the console reads them: a longer one is dropped

// The numbers of a control sequence's parameter bytes as the console reads them: digits, separated by ";",
// other parameter bytes passed over; none at all when the sequence has no digit and no ";".
std::vector<unsigned> parameters(std::string_view sequence) {
    std::vector<unsigned> numbers;
    unsigned value = 0;
    bool any = false;
    for (char c : sequence) {
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + unsigned(c - '0'), 9999u);
            any = true;
        } else if (c == ';') {
            numbers.push_back(value);
            value = 0;
        }
    }
    if (any || !numbers.empty()) numbers.push_back(value);
    return numbers;
}

// A parameter of ESC [...m as the terminal's: the PC-98's 30-37 are the same colours as the terminal's,
// its 40-47 that colour in reverse video; 0, 4, 5 and 7 mean the same; the rest the console passes over.
std::string terminalGraphics(unsigned p) {
    if (p == 0 || p == 4 || p == 5 || p == 7 || (p >= 30 && p <= 37)) return std::to_string(p);
    if (p >= 40 && p <= 47) return std::to_string(p - 10) + ";7";
    return {};
}

} // namespace

std::string TerminalView::take(std::string_view bytes) {
    std::string out;
    for (char c : bytes) put(static_cast<uint8_t>(c), out);
    return out;
}

std::string TerminalView::finish() {
    lead_ = 0;
    state_ = text;
    sequence_.clear();
    return std::exchange(coloured_, false) ? "\x1b[0m" : "";
}

void TerminalView::put(uint8_t b, std::string& out) {
    if (state_ != text) return escapeByte(b, out);
    if (lead_ != 0) {
        const uint8_t lead = std::exchange(lead_, uint8_t(0));
        if (b >= 0x40 && b != 0x7F) {
            out += sjis::doubleCellText(sjis::leftCell(lead, b));
            return;
        }
        // not a trail byte: the console drops the lead byte, and this byte stands for itself
    }
    switch (b) {
    case 0x07: // BEL
        return;
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0D:
        out += static_cast<char>(b);
        return;
    case escape:
        state_ = afterEscape;
        return;
    default:
        break;
    }
    if (sjis::isLeadByte(b))
        lead_ = b;
    else
        out += sjis::singleCellText(b);
}

void TerminalView::escapeByte(uint8_t b, std::string& out) {
    if (state_ == afterEscape) {
        state_ = text;
        if (b == '[') {
            state_ = inSequence;
            sequence_.clear();
        } else if (b == 'E') {
            out += "\r\n";
        } else if (b == 'D') {
            out += '\n';
        }
        // ESC M, ESC * and the ones the console does not know show nothing
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        state_ = text;
        controlSequence(b, out);
    } else if (b < 0x20 || b > 0x3F || sequence_.size() >= longestSequence) {
        state_ = text; // not a control sequence after all: the console drops it
    } else {
        sequence_ += static_cast<char>(b);
    }
}

// Only the colour sequences reach the terminal: the cursor moves, the clearing and the PC-98's own ESC [>
// sequences are the console's business.
void TerminalView::controlSequence(uint8_t final, std::string& out) {
    if (final != 'm' || sequence_.starts_with('>')) return;
    std::vector<unsigned> numbers = parameters(sequence_);
    if (numbers.empty()) numbers.push_back(0);
    std::string translated;
    for (unsigned p : numbers) {
        const std::string own = terminalGraphics(p);
        if (own.empty()) continue;
        translated += (translated.empty() ? "" : ";") + own;
        coloured_ = p != 0;
    }
    if (!translated.empty()) out += "\x1b[" + translated + "m";
}

} // namespace sim::script
