// What the host's terminal shows of the bytes a program writes to the PC-98's console: the text the PC-98
// shows, in its colours, without the console's own cursor and screen sequences.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/dos/escapes.h"

namespace sim::script {

// Reads a program's output as the DOS console reads it (Shift-JIS, control characters, ESC sequences) and
// writes it for a UTF-8 terminal:
// - characters as the screen shows them (a byte the console draws as a cell that shows nothing, such as
//   FEh, is a blank), BS, TAB, CR and LF as they are, BEL not at all (the machine has no speaker);
// - the colour sequences ESC [...m as the terminal's sequences that show the same (the PC-98's 40-47 is its
//   colour in reverse video);
// - the sequences that move the cursor, clear, switch the cursor or the function-key line on or off, left
//   out; ESC E and ESC D, which begin a new line, as CR LF and LF.
// A sequence or a double-byte character may come split across writes: it is written once it is whole.
class TerminalView {
  public:
    // The terminal's text for the next bytes written.
    std::string take(std::string_view bytes);
    // What the terminal needs once the output ends: its own colours back if the PC-98's were changed.
    std::string finish();

  private:
    void put(uint8_t b, std::string& out);
    void colours(const dos::ControlSequence& sequence, std::string& out);

    dos::EscapeReader reader_; // the console's reading of the same bytes
    bool coloured_ = false;    // the terminal's colours differ from its own
};

} // namespace sim::script
