// The PC-98 in a window: the machine runs in real time at the A> prompt (TOKIPOP.EXE on drive A:), the
// host keyboard is its keyboard, closing the window ends it (saving the machine when --state was given).
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/window/window.h"
#include "sim/script/session.h"

namespace {

using namespace sim::script;

const char* const usageText =
    "usage: pc98window [--scale N] [--state FILE] [--drive DIR] [boot options]\n"
    "options:\n"
    "  --scale N           each PC-98 dot N x N dots of the window (default, and at\n"
    "                      most: the most that fit the display)\n";

const char* const keysText =
    "Keys: what a key types on the host it types on the PC-98 (\" : \\ @ as on the host's keyboard); Shift,\n"
    "Ctrl (CTRL), Alt (GRPH), the function, editing and cursor keys are the PC-98's by place, and with\n"
    "Ctrl or Alt held the letters are keys held: holding Ctrl+Alt+Q holds the hotkey CTRL+GRPH+Q; the\n"
    "right Alt types the layout's AltGr symbols. Pause is STOP, Page Up/Down ROLL DOWN/UP, End HELP,\n"
    "F11/F12 vf1/vf2. Type DOS commands at the A> prompt.\n"
    "Closing the window lets go of every key held, waits for the prompt and ends the machine; with --state\n"
    "it is saved.\n";

// --scale is the window's own option; the rest are the front ends' common ones.
int takeScale(std::vector<char*>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string a = arguments[i];
        std::string value;
        size_t taken = 1;
        if (a == "--scale" && i + 1 < arguments.size()) {
            value = arguments[i + 1];
            taken = 2;
        } else if (a.starts_with("--scale=")) {
            value = a.substr(8);
        } else {
            continue;
        }
        arguments.erase(arguments.begin() + long(i), arguments.begin() + long(i + taken));
        if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(value) < 1)
            return -1;
        return std::stoi(value);
    }
    return 0;
}

// SDL falls back on its drivers without a screen when it finds no display; they count only when asked for
// by name (SDL_VIDEODRIVER), as the tests do.
bool displayFound() {
    const std::string driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return (driver != "offscreen" && driver != "dummy") || (asked && driver == asked);
}

// Without a runtime folder (and no socket or absolute path handed down) no Wayland compositor can be reached,
// and SDL's try of its Wayland driver would only have the Wayland library complain on standard error: SDL is
// told to look for X11 alone, unless a video driver was asked for by name.
void skipUnreachableWayland() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const bool absolute = display != nullptr && display[0] == '/';
    if (set("SDL_VIDEODRIVER") || set("XDG_RUNTIME_DIR") || set("WAYLAND_SOCKET") || absolute) return;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
}

} // namespace

int main(int argc, char** argv) {
    const std::string usage = std::string(usageText) + optionsUsage + "\n" + keysText;
    std::vector<char*> arguments(argv, argv + argc);
    window::Settings settings;
    settings.scale = takeScale(arguments);
    if (settings.scale < 0) {
        std::cerr << "pc98window: the scale is a whole number from 1 to 99\n" << usage;
        return exitCode::usage;
    }
    const bool help = arguments.size() == 2 &&
                      (std::strcmp(arguments[1], "--help") == 0 || std::strcmp(arguments[1], "-h") == 0);
    const sim::render::Font* font = nullptr;
    if (!help) {
        try {
            font = &sim::render::Font::standard();
        } catch (const sim::render::FontError& e) {
            std::cerr << "pc98window: " << e.what() << "; the text console (console) needs no fonts\n";
            return exitCode::unavailable;
        }
        skipUnreachableWayland();
        const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
        if (!started || !displayFound()) {
            std::cerr << "pc98window: no display ("
                      << (started ? "SDL found no X11 or Wayland display" : SDL_GetError())
                      << "); the text console (console) needs none\n";
            SDL_Quit();
            return exitCode::unavailable;
        }
    }
    const int code = runFrontEnd(
        "pc98window", int(arguments.size()), arguments.data(), false, usage,
        [&](sim::System& system, const Options&) {
            const window::ScaleChoice scale = window::chooseScale(settings.scale);
            if (!scale.note.empty()) std::cerr << "pc98window: " << scale.note << "\n";
            settings.scale = scale.scale;
            try {
                window::Window shown(system, *font, settings);
                std::cout << "pc98window: the machine runs; close the window to end it\n" << std::flush;
                shown.run();
            } catch (const window::DisplayError& e) {
                throw Stop{exitCode::unavailable, e.what()};
            } catch (const window::NotAtPrompt& e) {
                throw Stop{exitCode::timeLimit, std::string(e.what()) + "; the machine is not saved"};
            }
            return 0;
        });
    if (!help) SDL_Quit();
    return code;
}
