// The host keyboard as a PC-98 keyboard. A key that types a character types on the PC-98 what it types on
// the host, whatever the host's layout: the text the host reports for it becomes the PC-98 key stroke of
// each character, SHIFT pressed or let go around it as the PC-98's JIS layout needs (on a US keyboard " and
// : arrive as " and :). With Ctrl or the left Alt held (CTRL, GRPH) such a key is a key again, held as long
// as on the host: a letter by the letter it bears (Ctrl+Alt+Q holds CTRL+GRPH+Q on any layout), another by
// its place. The right Alt is GRPH too, but AltGr on many layouts: with it alone, a key that types its own
// character is held with GRPH, one that types another (AltGr+Q: @ on a German keyboard) types that. The
// keys without a character of their own (SHIFT, CTRL, GRPH, the function, editing and cursor keys, the
// numeric pad) are the PC-98's key at their place, held as on the host. Keys held are let go together when
// the window loses the keyboard.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/core/machine.h"
#include "sim/script/steps.h"

namespace window {

// The PC-98 key at a host key's place, or nothing for a key the PC-98 has not.
std::optional<uint8_t> pc98KeyOf(SDL_Scancode host);

// What the host keyboard holds and types on the PC-98. Two host keys may share a PC-98 key (both Ctrl keys
// are CTRL): it is pressed with the first and released with the last.
class HeldKeys {
  public:
    // A host key pressed (repeat: the host's own repeat of a key held; the machine repeats by itself);
    // symbol is the key's keycode in the host's layout.
    void press(sim::Machine& machine, SDL_Scancode host, SDL_Keycode symbol = SDLK_UNKNOWN,
               bool repeat = false);
    void release(sim::Machine& machine, SDL_Scancode host);
    // The text the key pressed last typed on the host (UTF-8), typed on the PC-98; text that no key pressed
    // for its character brought (the numeric pad's, one typed with CTRL or GRPH held) is not.
    void type(sim::Machine& machine, std::string_view text);
    // Lets go of every key the machine holds: the host's, and those held in a state it was saved with.
    void releaseAll(sim::Machine& machine);

  private:
    static constexpr uint8_t none = 0xFF; // no PC-98 key: its codes are 00h-7Fh
    struct Typing {                       // a key pressed whose text is the PC-98's
        SDL_Scancode host;
        SDL_Keycode symbol;
        bool repeat;
    };
    unsigned holders(uint8_t key) const;
    bool combining() const;
    void hold(sim::Machine& machine, SDL_Scancode host, uint8_t key, bool repeat);
    void tap(sim::Machine& machine, sim::script::Keystroke stroke);

    std::array<uint8_t, SDL_NUM_SCANCODES> down_ = [] {
        std::array<uint8_t, SDL_NUM_SCANCODES> keys;
        keys.fill(none);
        return keys;
    }();                           // the PC-98 key each host key holds
    std::optional<Typing> typing_; // the key pressed last, when it types a character
};

} // namespace window
