// The host keyboard as a PC-98 keyboard: each host key by its place on the keyboard, Alt as GRPH; keys held
// on the host are held on the machine, and let go together when the window loses the keyboard.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <optional>

#include "sim/core/machine.h"

namespace window {

// The PC-98 key at a host key's place, or nothing for a key the PC-98 has not.
std::optional<uint8_t> pc98KeyOf(SDL_Scancode host);

// Which PC-98 keys the host holds down. Two host keys may share a PC-98 key (both Ctrl keys are CTRL): it
// is pressed with the first and released with the last.
class HeldKeys {
  public:
    void press(sim::Machine& machine, SDL_Scancode host);
    void release(sim::Machine& machine, SDL_Scancode host);
    void releaseAll(sim::Machine& machine);

  private:
    unsigned holders(uint8_t key) const;
    std::array<bool, SDL_NUM_SCANCODES> down_{};
};

} // namespace window
