#include "sim/script/terminal.h"

#include <utility>

#include "sim/dos/sjis.h"

namespace sim::script {

namespace {

using dos::EscapeReader;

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
    reader_.reset();
    return std::exchange(coloured_, false) ? "\x1b[0m" : "";
}

void TerminalView::put(uint8_t b, std::string& out) {
    const EscapeReader::Item item = reader_.read(b);
    switch (item.kind) {
    case EscapeReader::Kind::inside:
        return;
    case EscapeReader::Kind::character:
        out += item.lead == 0 ? sjis::singleCellText(item.byte)
                              : sjis::doubleCellText(sjis::leftCell(item.lead, item.byte));
        return;
    case EscapeReader::Kind::control:
        if (item.byte != 0x07) out += static_cast<char>(item.byte); // BEL: the machine has no speaker
        return;
    case EscapeReader::Kind::escape:
        // ESC E and ESC D begin a new line; ESC M, ESC * and the ones the console does not know show nothing
        if (item.byte == 'E') out += "\r\n";
        if (item.byte == 'D') out += '\n';
        return;
    case EscapeReader::Kind::sequence:
        return colours(reader_.sequence(), out);
    }
}

// Only the colour sequences reach the terminal: the cursor moves, the clearing and the PC-98's own ESC [>
// sequences are the console's business.
void TerminalView::colours(const dos::ControlSequence& sequence, std::string& out) {
    if (sequence.final != 'm' || sequence.extended) return;
    std::string translated;
    for (unsigned p : sequence.parameters()) {
        const std::string own = terminalGraphics(p);
        if (own.empty()) continue;
        translated += (translated.empty() ? "" : ";") + own;
        coloured_ = p != 0;
    }
    if (!translated.empty()) out += "\x1b[" + translated + "m";
}

} // namespace sim::script
