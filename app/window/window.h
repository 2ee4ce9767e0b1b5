// The PC-98 in a window: the text screen scaled by a whole number, the machine running in real time at the
// prompt with TOKIPOP.EXE on drive A:, the host keyboard as the PC-98's.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window/keys.h"
#include "sim/render/screen.h"
#include "sim/system.h"

namespace window {

// No window can be opened (no display); the message says why.
struct DisplayError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Closing the window did not bring the machine back to the prompt (a program still runs): its state is
// not worth saving.
struct NotAtPrompt : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The scale of the window: the one asked for (0: none) where the display's usable area (0 x 0: not known)
// takes it, else the most that fits, with a note saying so.
struct ScaleChoice {
    int scale = 1;
    std::string note; // empty when the scale is as asked
};
ScaleChoice chooseScale(int asked, int usableWidth, int usableHeight);
// The scale asked for, or the most that fits the first display's usable area; SDL's video must be started.
ScaleChoice chooseScale(int asked);

// The window's title: what drive A: holds (its host folder) and the machine's running time.
std::string titleOf(const std::filesystem::path& driveA, uint64_t now);

struct Settings {
    int scale = 0;         // dots of the window a PC-98 dot wide and high; 0: the most that fit the display
    bool realTime = true;  // virtual time paced to the host's clock (off: as fast as the machine runs)
    bool software = false; // SDL's software renderer, whose pixels can be read back
};

class Window {
  public:
    // Opens the window; SDL's video must have been started. Throws DisplayError.
    Window(sim::System& system, const sim::render::Font& font, Settings settings);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Runs the machine until the window is closed, typed command lines carried out at the prompt. On closing,
    // the keys are let go and the machine comes back to the prompt before run returns (throws NotAtPrompt
    // when it does not within 10 s of virtual time). afterFrame is called after each frame is shown.
    void run(const std::function<void()>& afterFrame = {});

    // The window's contents as last shown, 0x00RRGGBB, scale x 640 by scale x 400 dots.
    std::vector<uint32_t> shownPixels();
    int scale() const { return scale_; }
    std::string title() const;
    uint64_t framesShown() const { return framesShown_; }

  private:
    struct Closed {}; // unwinds the prompt's wait when the window has been closed

    void destroy();
    void frame();
    void handle(const SDL_Event& event);
    void show(bool force);
    void pace();
    void updateTitle();

    sim::System& system_;
    sim::Machine& machine_;
    const sim::render::Font& font_;
    Settings settings_;
    int scale_ = 1;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    HeldKeys keys_;
    sim::render::Screen shown_;
    sim::render::Frame frame_;
    bool exposed_ = true;   // the window needs drawing again though the screen is the same
    bool closing_ = false;  // the window was closed; waiting for the prompt
    uint64_t closedAt_ = 0; // virtual time of closing
    uint64_t framesShown_ = 0;
    uint64_t titleSecond_ = ~uint64_t(0);
    std::chrono::steady_clock::time_point realStart_;
    uint64_t virtualStart_ = 0;
    const std::function<void()>* afterFrame_ = nullptr;
};

} // namespace window
