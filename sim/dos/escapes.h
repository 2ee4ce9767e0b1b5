// The PC-98 console's reading of the bytes a program writes to it: Shift-JIS characters, control characters
// and escape sequences, one byte at a time, so that a character or a sequence may come split across writes.
// The console draws what it reads; the host terminal's view shows it; both read through this one reader, so
// they never disagree about where a character or a sequence begins and ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sim/core/serializer.h"

namespace sim::dos {

// A control sequence once it is whole: ESC "[" parameters final, or ESC "[>" parameters final, the PC-98's
// own switches.
struct ControlSequence {
    // The parameter bytes hold at most longest of them; as many ";" give one number more.
    static constexpr size_t longest = 32;

    uint8_t final = 0;
    bool extended = false; // ESC "[>"
    // The numbers, each at most 9999; other parameter bytes are passed over. A sequence without numbers has
    // one number, 0, which every sequence of the console takes as its default.
    std::span<const uint16_t> parameters() const { return {values.data(), count}; }
    // The i-th number, or fallback where it is 0 or missing.
    unsigned parameter(size_t i, unsigned fallback) const {
        return i < count && values[i] != 0 ? values[i] : fallback;
    }

    std::array<uint16_t, longest + 1> values{};
    size_t count = 0;
};

class EscapeReader {
  public:
    // What a byte completes.
    enum class Kind : uint8_t {
        inside,    // nothing yet: a lead byte waits for its trail, a sequence goes on, or a broken one is
                   // dropped
        character, // a character to draw: one byte, or a lead byte and its trail
        control,   // BEL, BS, TAB, LF or CR
        escape,    // ESC and one byte other than "[" (ESC M, ESC E, ESC D, ESC *, or one the console ignores)
        sequence,  // a control sequence (sequence())
    };
    struct Item {
        Kind kind = Kind::inside;
        uint8_t byte = 0; // character: its byte, or the trail byte; control: the byte; escape, sequence: the
                          // final byte
        uint8_t lead = 0; // character: the lead byte of a double-byte one, 0 for a single byte
    };

    // Reads the next byte. A lead byte followed by a byte that cannot be its trail is dropped, and that byte
    // stands for itself. A control sequence broken by a byte that has no place in one, or grown past its
    // longest, is dropped with that byte.
    Item read(uint8_t b);
    // The control sequence the last Kind::sequence completed.
    const ControlSequence& sequence() const { return sequence_; }
    // Forgets a lead byte still waiting for its trail (a key taken back before its character was whole).
    void dropLeadByte() { lead_ = 0; }
    // Back to plain text: nothing waits.
    void reset();

    void serialize(Serializer& s);

  private:
    Item readEscaped(uint8_t b);
    void parseSequence(uint8_t final);

    uint8_t lead_ = 0;       // a Shift-JIS lead byte waiting for its trail byte, or 0
    uint8_t state_ = 0;      // 0 text, 1 after ESC, 2 in ESC "[" ...
    std::string parameters_; // the parameter bytes of the control sequence being read
    ControlSequence sequence_;
};

} // namespace sim::dos
