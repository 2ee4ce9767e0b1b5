#include "app/window/window.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/dos/kernel.h"

namespace window {

namespace {

using Clock = std::chrono::steady_clock;
using namespace sim::render;

// The host may fall this far behind virtual time before the pacing gives up catching up.
constexpr auto lagLimit = std::chrono::milliseconds(250);
constexpr uint64_t closingLimit = 10 * sim::second;
constexpr uint64_t closingLook = 1 * sim::ms;
// The machine waits at its prompt for as long as the window is open, one slice after another.
constexpr uint64_t idleSlice = 3600 * sim::second;

std::string clockOf(uint64_t now) {
    const uint64_t second = now / sim::second;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(second / 3600),
                  static_cast<unsigned long long>(second / 60 % 60),
                  static_cast<unsigned long long>(second % 60));
    return text;
}

} // namespace

ScaleChoice chooseScale(int asked, int usableWidth, int usableHeight) {
    if (usableWidth <= 0 || usableHeight <= 0) return {std::max(asked, 1), ""};
    const int fitting = std::max(1, std::min(usableWidth / screenWidth, usableHeight / screenHeight));
    if (asked <= 0) return {fitting, ""};
    if (asked <= fitting) return {asked, ""};
    return {fitting, "--scale " + std::to_string(asked) + " (" + std::to_string(screenWidth * asked) + " x " +
                         std::to_string(screenHeight * asked) + ") does not fit the display's " +
                         std::to_string(usableWidth) + " x " + std::to_string(usableHeight) +
                         "; the window is scaled by " + std::to_string(fitting)};
}

ScaleChoice chooseScale(int asked) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
    return chooseScale(asked, usable.w, usable.h);
}

std::string titleOf(const std::filesystem::path& driveA, uint64_t now) {
    return "PC-98 - A: " + std::filesystem::absolute(driveA).lexically_normal().string() + " - running " +
           clockOf(now);
}

Window::Window(sim::System& system, const Font& font, Settings settings)
    : system_(system), machine_(system.machine()), font_(font), settings_(settings) {
    scale_ = settings.scale > 0 ? settings.scale : chooseScale(0).scale;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0"); // nearest: every dot a crisp square
    // The software renderer draws into the window's own surface, not through a GL texture (whose driver
    // would be loaded for nothing).
    if (settings.software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    window_ = SDL_CreateWindow("PC-98", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screenWidth * scale_,
                               screenHeight * scale_, SDL_WINDOW_RESIZABLE);
    if (window_) {
        renderer_ = SDL_CreateRenderer(window_, -1, settings.software ? SDL_RENDERER_SOFTWARE : 0);
        if (!renderer_ && !settings.software)
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer_) {
        SDL_RenderSetLogicalSize(renderer_, screenWidth, screenHeight);
        SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     screenWidth, screenHeight);
    }
    if (!texture_) {
        const std::string why = SDL_GetError();
        destroy();
        throw DisplayError("cannot open a window: " + why);
    }
    SDL_SetWindowMinimumSize(window_, screenWidth, screenHeight);
    SDL_StartTextInput(); // the characters typed come as text, in the host's layout
}

Window::~Window() {
    destroy();
}

void Window::destroy() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

void Window::run(const std::function<void()>& afterFrame) {
    afterFrame_ = &afterFrame;
    realStart_ = Clock::now();
    virtualStart_ = machine_.now();
    closing_ = false;
    show(true);
    machine_.setAlarm(machine_.now() + sim::framePeriod, [this] { frame(); });
    struct Ended { // however run ends, the frames stop
        Window& w;
        ~Ended() { w.machine_.setAlarm(0, nullptr); }
    } ended{*this};
    try {
        for (;;) system_.wait(idleSlice); // the prompt runs the lines typed
    } catch (const Closed&) {
    }
}

// One frame of the display, wherever the machine is: the host's events become key presses and releases,
// the screen is shown when it changed, and the host sleeps until the frame's time has come.
void Window::frame() {
    for (SDL_Event event; SDL_PollEvent(&event);) handle(event);
    show(false);
    updateTitle();
    if (*afterFrame_) (*afterFrame_)();
    for (SDL_Event event; SDL_PollEvent(&event);) handle(event); // what the observer sent
    if (closing_) {
        if (system_.atPrompt()) throw Closed{};
        if (machine_.now() - closedAt_ > closingLimit)
            throw NotAtPrompt("the window was closed, but the machine did not come back to the prompt");
    } else {
        pace();
    }
    // A frame lasts as long as the vertical sync's period, so frames come at the same moment of every vsync
    // interrupt; while closing, the machine is looked at every millisecond, so that one look finds it at
    // the prompt and not inside the interrupt.
    machine_.setAlarm(machine_.now() + (closing_ ? closingLook : sim::framePeriod), [this] { frame(); });
}

void Window::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        keys_.press(machine_, event.key.keysym.scancode, event.key.keysym.sym, event.key.repeat != 0);
        break;
    case SDL_TEXTINPUT:
        keys_.type(machine_, event.text.text);
        break;
    case SDL_KEYUP:
        keys_.release(machine_, event.key.keysym.scancode);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keys_.releaseAll(machine_);
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            exposed_ = true;
        break;
    case SDL_QUIT:
        if (!closing_) {
            closing_ = true;
            closedAt_ = machine_.now();
            keys_.releaseAll(machine_);
            SDL_SetWindowTitle(window_, "PC-98 - closing");
        }
        break;
    default:
        break;
    }
}

void Window::show(bool force) {
    const Screen screen = screenOf(machine_);
    if (!force && !exposed_ && screen == shown_) return;
    shown_ = screen;
    exposed_ = false;
    render(screen, font_, frame_);
    SDL_UpdateTexture(texture_, nullptr, frame_.pixels.data(), screenWidth * int(sizeof(uint32_t)));
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    ++framesShown_;
}

// Sleeps until the host's clock has caught up with virtual time, taking events as they come; a host that
// fell far behind (a machine busier than real time) starts again from now.
void Window::pace() {
    if (!settings_.realTime) return;
    const auto due = realStart_ + std::chrono::nanoseconds(machine_.now() - virtualStart_);
    if (Clock::now() > due + lagLimit) {
        realStart_ = Clock::now();
        virtualStart_ = machine_.now();
        return;
    }
    for (auto left = due - Clock::now(); left > Clock::duration::zero(); left = due - Clock::now()) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, int(ms))) handle(event);
    }
}

void Window::updateTitle() {
    const uint64_t second = machine_.now() / sim::second;
    if (second == titleSecond_ || closing_) return;
    titleSecond_ = second;
    SDL_SetWindowTitle(window_, titleOf(system_.kernel().driveA(), machine_.now()).c_str());
}

std::string Window::title() const {
    return SDL_GetWindowTitle(window_);
}

std::vector<uint32_t> Window::shownPixels() {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(),
                         width * int(sizeof(uint32_t)));
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

} // namespace window
