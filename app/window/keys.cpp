#include "app/window/keys.h"

#include <cctype>
#include <string>

namespace window {

namespace {

struct Place {
    SDL_Scancode host;
    uint8_t pc98;
};

// The PC-98 keyboard laid over a host keyboard: the main block key by key, by place (the JIS-layout
// symbols of the PC-98 where the host has its own), the editing and cursor keys, the numeric pad, the
// function keys; Pause is STOP, Print Screen COPY, Page Up and Down ROLL DOWN and ROLL UP, End HELP.
constexpr Place places[] = {
    {SDL_SCANCODE_ESCAPE, 0x00},
    {SDL_SCANCODE_1, 0x01},
    {SDL_SCANCODE_2, 0x02},
    {SDL_SCANCODE_3, 0x03},
    {SDL_SCANCODE_4, 0x04},
    {SDL_SCANCODE_5, 0x05},
    {SDL_SCANCODE_6, 0x06},
    {SDL_SCANCODE_7, 0x07},
    {SDL_SCANCODE_8, 0x08},
    {SDL_SCANCODE_9, 0x09},
    {SDL_SCANCODE_0, 0x0A},
    {SDL_SCANCODE_MINUS, 0x0B},
    {SDL_SCANCODE_EQUALS, 0x0C},         // ^
    {SDL_SCANCODE_INTERNATIONAL3, 0x0D}, // yen
    {SDL_SCANCODE_BACKSLASH, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},  // @
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, // [
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_KP_ENTER, 0x1C},
    {SDL_SCANCODE_A, 0x1D},
    {SDL_SCANCODE_S, 0x1E},
    {SDL_SCANCODE_D, 0x1F},
    {SDL_SCANCODE_F, 0x20},
    {SDL_SCANCODE_G, 0x21},
    {SDL_SCANCODE_H, 0x22},
    {SDL_SCANCODE_J, 0x23},
    {SDL_SCANCODE_K, 0x24},
    {SDL_SCANCODE_L, 0x25},
    {SDL_SCANCODE_SEMICOLON, 0x26},
    {SDL_SCANCODE_APOSTROPHE, 0x27}, // :
    {SDL_SCANCODE_NONUSHASH, 0x28},  // ]
    {SDL_SCANCODE_Z, 0x29},
    {SDL_SCANCODE_X, 0x2A},
    {SDL_SCANCODE_C, 0x2B},
    {SDL_SCANCODE_V, 0x2C},
    {SDL_SCANCODE_B, 0x2D},
    {SDL_SCANCODE_N, 0x2E},
    {SDL_SCANCODE_M, 0x2F},
    {SDL_SCANCODE_COMMA, 0x30},
    {SDL_SCANCODE_PERIOD, 0x31},
    {SDL_SCANCODE_SLASH, 0x32},
    {SDL_SCANCODE_INTERNATIONAL1, 0x33}, // _
    {SDL_SCANCODE_SPACE, 0x34},
    {SDL_SCANCODE_INTERNATIONAL5, 0x35}, // XFER
    {SDL_SCANCODE_PAGEDOWN, 0x36},
    {SDL_SCANCODE_PAGEUP, 0x37},
    {SDL_SCANCODE_INSERT, 0x38},
    {SDL_SCANCODE_DELETE, 0x39},
    {SDL_SCANCODE_UP, 0x3A},
    {SDL_SCANCODE_LEFT, 0x3B},
    {SDL_SCANCODE_RIGHT, 0x3C},
    {SDL_SCANCODE_DOWN, 0x3D},
    {SDL_SCANCODE_HOME, 0x3E},
    {SDL_SCANCODE_END, 0x3F},
    {SDL_SCANCODE_KP_MINUS, 0x40},
    {SDL_SCANCODE_KP_DIVIDE, 0x41},
    {SDL_SCANCODE_KP_7, 0x42},
    {SDL_SCANCODE_KP_8, 0x43},
    {SDL_SCANCODE_KP_9, 0x44},
    {SDL_SCANCODE_KP_MULTIPLY, 0x45},
    {SDL_SCANCODE_KP_4, 0x46},
    {SDL_SCANCODE_KP_5, 0x47},
    {SDL_SCANCODE_KP_6, 0x48},
    {SDL_SCANCODE_KP_PLUS, 0x49},
    {SDL_SCANCODE_KP_1, 0x4A},
    {SDL_SCANCODE_KP_2, 0x4B},
    {SDL_SCANCODE_KP_3, 0x4C},
    {SDL_SCANCODE_KP_EQUALS, 0x4D},
    {SDL_SCANCODE_KP_0, 0x4E},
    {SDL_SCANCODE_KP_COMMA, 0x4F},
    {SDL_SCANCODE_KP_PERIOD, 0x50},
    {SDL_SCANCODE_INTERNATIONAL4, 0x51}, // NFER
    {SDL_SCANCODE_F11, 0x52},            // vf1
    {SDL_SCANCODE_F12, 0x53},            // vf2
    {SDL_SCANCODE_PAUSE, 0x60},
    {SDL_SCANCODE_PRINTSCREEN, 0x61},
    {SDL_SCANCODE_F1, 0x62},
    {SDL_SCANCODE_F2, 0x63},
    {SDL_SCANCODE_F3, 0x64},
    {SDL_SCANCODE_F4, 0x65},
    {SDL_SCANCODE_F5, 0x66},
    {SDL_SCANCODE_F6, 0x67},
    {SDL_SCANCODE_F7, 0x68},
    {SDL_SCANCODE_F8, 0x69},
    {SDL_SCANCODE_F9, 0x6A},
    {SDL_SCANCODE_F10, 0x6B},
    {SDL_SCANCODE_LSHIFT, sim::scan::shift},
    {SDL_SCANCODE_RSHIFT, sim::scan::shift},
    {SDL_SCANCODE_CAPSLOCK, sim::scan::caps},
    {SDL_SCANCODE_LANG3, sim::scan::kana},
    {SDL_SCANCODE_LALT, sim::scan::grph},
    {SDL_SCANCODE_RALT, sim::scan::grph},
    {SDL_SCANCODE_LCTRL, sim::scan::ctrl},
    {SDL_SCANCODE_RCTRL, sim::scan::ctrl},
};

} // namespace

std::optional<uint8_t> pc98KeyOf(SDL_Scancode host) {
    for (const Place& p : places)
        if (p.host == host) return p.pc98;
    return std::nullopt;
}

namespace {

// The PC-98 keys of the main block that type a character (the space bar aside: a blank on every layout).
bool typesCharacter(uint8_t key) {
    return (key >= 0x01 && key <= 0x0D) || (key >= 0x10 && key <= 0x1B) || (key >= 0x1D && key <= 0x33);
}

// The PC-98 letter key of a host key by the letter it bears in the host's layout.
std::optional<uint8_t> letterKeyOf(SDL_Keycode symbol) {
    if (symbol < SDLK_a || symbol > SDLK_z) return std::nullopt;
    return sim::script::keystrokeOf(static_cast<char>(symbol)).scan;
}

// The characters of UTF-8 text that a PC-98 key types, as the keyboard's codes: ASCII, and the yen sign of
// a Japanese host keyboard, which the PC-98 types as 5Ch. Others are left out.
std::string typeable(std::string_view text) {
    std::string codes;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            codes += static_cast<char>(b);
        } else if (text.substr(i, 2) == "\xC2\xA5") {
            codes += '\\';
            ++i;
        }
    }
    return codes;
}

} // namespace

unsigned HeldKeys::holders(uint8_t key) const {
    unsigned n = 0;
    for (uint8_t held : down_) n += held == key;
    return n;
}

// Ctrl or the left Alt held: the character keys are keys held. The right Alt is AltGr on many layouts, the
// host's own key for symbols, so with it alone the text decides (see type).
bool HeldKeys::combining() const {
    return down_[SDL_SCANCODE_LCTRL] != none || down_[SDL_SCANCODE_RCTRL] != none ||
           down_[SDL_SCANCODE_LALT] != none;
}

void HeldKeys::press(sim::Machine& machine, SDL_Scancode host, SDL_Keycode symbol, bool repeat) {
    typing_.reset();
    auto key = pc98KeyOf(host);
    // A host key in no PC-98 place (the US ` key, the ISO key beside the left Shift) types its text too.
    if (!key || typesCharacter(*key)) {
        if (!combining()) {
            typing_ = Typing{host, symbol, repeat}; // its text follows
            return;
        }
        if (!key) return;
        key = letterKeyOf(symbol).value_or(*key);
    }
    hold(machine, host, *key, repeat);
}

void HeldKeys::hold(sim::Machine& machine, SDL_Scancode host, uint8_t key, bool repeat) {
    if (repeat || down_[host] != none) return;
    down_[host] = key;
    if (holders(key) == 1) machine.pressKey(key);
}

void HeldKeys::release(sim::Machine& machine, SDL_Scancode host) {
    const uint8_t key = down_[host];
    if (key == none) return;
    down_[host] = none;
    if (holders(key) == 0) machine.releaseKey(key);
}

void HeldKeys::type(sim::Machine& machine, std::string_view text) {
    if (!typing_) return;
    // The right Alt with a key typing its own character is an Alt, not AltGr: the key is held with GRPH.
    const bool ownCharacter = text.size() == 1 && typing_->symbol < 0x80 &&
                              std::tolower(static_cast<unsigned char>(text[0])) == typing_->symbol;
    if (down_[SDL_SCANCODE_RALT] != none && ownCharacter) {
        if (const auto key = pc98KeyOf(typing_->host))
            hold(machine, typing_->host, letterKeyOf(typing_->symbol).value_or(*key), typing_->repeat);
        return;
    }
    for (char c : typeable(text)) {
        try {
            tap(machine, sim::script::keystrokeOf(c));
        } catch (const sim::script::InputError&) {
            // a character no PC-98 key types
        }
    }
}

// One key stroke with SHIFT as the PC-98 needs it for the character and no GRPH (the AltGr that typed it),
// the SHIFT and GRPH the host holds put back after.
void HeldKeys::tap(sim::Machine& machine, sim::script::Keystroke stroke) {
    const bool graph = machine.keyHeld(sim::scan::grph);
    const bool change = stroke.shift != machine.keyHeld(sim::scan::shift);
    if (graph) machine.releaseKey(sim::scan::grph);
    if (change) stroke.shift ? machine.pressKey(sim::scan::shift) : machine.releaseKey(sim::scan::shift);
    machine.pressKey(stroke.scan);
    machine.releaseKey(stroke.scan);
    if (change) stroke.shift ? machine.releaseKey(sim::scan::shift) : machine.pressKey(sim::scan::shift);
    if (graph) machine.pressKey(sim::scan::grph);
}

void HeldKeys::releaseAll(sim::Machine& machine) {
    typing_.reset();
    down_.fill(none);
    for (uint8_t key : machine.keysHeld()) machine.releaseKey(key);
}

} // namespace window
