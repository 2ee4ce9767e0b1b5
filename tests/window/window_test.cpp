// The window front end under SDL's offscreen video driver, driven by synthetic key events as a user's
// keyboard sends them: typing at the prompt, holding the hotkey, the window in the frames shown, letting go,
// the focus lost, closing; the host keys as PC-98 keys; integer scaling.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "app/binding/binding.h"
#include "app/window/keys.h"
#include "app/window/window.h"
#include "sim/render/screen.h"
#include "sim/script/steps.h"

extern char** environ;

namespace {

using namespace sim::render;
using window::Window;

struct WindowTest : testing::Test {
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        tokipop::bindToMachine();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    static sim::BootConfig config() {
        sim::BootConfig c;
        c.keyRepeat = false;
        return c;
    }

    sim::System system{config(), TOKIPOP_BUILD_DIR};
};

void send(Uint32 type, SDL_Scancode key) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = key;
    SDL_PushEvent(&e);
}

void type(const std::vector<SDL_Scancode>& keys) {
    for (SDL_Scancode k : keys) send(SDL_KEYDOWN, k), send(SDL_KEYUP, k);
}

void sendWindowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = Uint8(id);
    SDL_PushEvent(&e);
}

void quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

const std::vector<SDL_Scancode> tokipopLine = {SDL_SCANCODE_T, SDL_SCANCODE_O,     SDL_SCANCODE_K,
                                               SDL_SCANCODE_I, SDL_SCANCODE_P,     SDL_SCANCODE_O,
                                               SDL_SCANCODE_P, SDL_SCANCODE_RETURN};
const std::vector<SDL_Scancode> hotkey = {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_Q};

// Runs the window with an action at given frames; the last action should close it.
void runScript(Window& w, std::map<int, std::function<void()>> actions) {
    int frame = 0;
    w.run([&] {
        if (auto it = actions.find(++frame); it != actions.end()) it->second();
    });
}

size_t cyanDots(const std::vector<uint32_t>& now, const std::vector<uint32_t>& before) {
    size_t n = 0;
    for (size_t i = 0; i < now.size(); ++i) n += now[i] != before[i] && now[i] == 0x00FFFF;
    return n;
}

TEST_F(WindowTest, HeldHotkeyShowsTheClockUntilReleased) {
    Window w(system, Font::standard(), {.scale = 1, .realTime = false, .software = true});
    std::vector<uint32_t> plain, held, heldLonger, released;
    runScript(w, {
                     {1, [] { type(tokipopLine); }},
                     {60, [&] { plain = w.shownPixels(); }},
                     {61,
                      [] {
                          for (auto k : hotkey) send(SDL_KEYDOWN, k);
                      }},
                     {90, [&] { held = w.shownPixels(); }},
                     {200, [&] { heldLonger = w.shownPixels(); }},
                     {201,
                      [] {
                          for (auto k : hotkey) send(SDL_KEYUP, k);
                      }},
                     {230, [&] { released = w.shownPixels(); }},
                     {231, quit},
                 });
    ASSERT_EQ(plain.size(), size_t(640 * 400));
    EXPECT_NE(sim::script::screenText(system.machine()).find("A>tokipop"),
              std::string::npos); // typed, echoed
    EXPECT_GT(cyanDots(held, plain), 100u) << "no framed window over the screen";
    EXPECT_GT(cyanDots(heldLonger, plain), 100u) << "the window went away while the keys were held";
    EXPECT_TRUE(released == plain) << "the screen is not restored after the keys were let go";
    EXPECT_EQ(system.exec("VER").exitCode, 0); // back at the prompt
}

TEST_F(WindowTest, FocusLostOrClosingLetsGoOfHeldKeys) {
    system.exec("TOKIPOP");
    for (SDL_WindowEventID lost : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_CLOSE}) {
        Window w(system, Font::standard(), {.scale = 1, .realTime = false, .software = true});
        std::vector<uint32_t> plain, held, after;
        runScript(w, {
                         {2, [&] { plain = w.shownPixels(); }},
                         {3,
                          [] {
                              for (auto k : hotkey) send(SDL_KEYDOWN, k);
                          }},
                         {40, [&] { held = w.shownPixels(); }},
                         {41, [&] { lost == SDL_WINDOWEVENT_CLOSE ? quit() : sendWindowEvent(lost); }},
                         {80, [&] { after = w.shownPixels(), quit(); }},
                     });
        EXPECT_GT(cyanDots(held, plain), 100u);
        for (uint8_t key : {sim::scan::ctrl, sim::scan::grph, uint8_t(0x10)})
            EXPECT_FALSE(system.machine().keyHeld(key)) << int(lost) << " key " << int(key);
        if (lost == SDL_WINDOWEVENT_FOCUS_LOST) {
            EXPECT_TRUE(after == plain) << "pop-up still up";
        }
        // Closed with the hotkey held: run came back with the machine at the prompt and the screen restored.
        Frame f;
        render(screenOf(system.machine()), Font::standard(), f);
        EXPECT_EQ(cyanDots(f.pixels, plain), 0u) << int(lost);
    }
}

TEST_F(WindowTest, ClosedWhileAProgramRunsOnIsNotAtThePrompt) {
    Window w(system, Font::standard(), {.scale = 1, .realTime = false, .software = true});
    // Z:KEYS 30000 reads keys for 30 s of virtual time, longer than closing waits for the prompt.
    const std::vector<SDL_Scancode> line = {
        SDL_SCANCODE_Z, SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_K,     SDL_SCANCODE_E, SDL_SCANCODE_Y,
        SDL_SCANCODE_S, SDL_SCANCODE_SPACE,      SDL_SCANCODE_3,     SDL_SCANCODE_0, SDL_SCANCODE_0,
        SDL_SCANCODE_0, SDL_SCANCODE_0,          SDL_SCANCODE_RETURN};
    EXPECT_THROW(runScript(w, {{1, [&] { type(line); }}, {20, quit}}), window::NotAtPrompt);
    EXPECT_NE(sim::script::screenText(system.machine()).find("A>z:keys 30000"), std::string::npos);
}

TEST_F(WindowTest, ScaledDotsAreSquaresOfTheScreen) {
    system.exec("VER");
    Window w(system, Font::standard(), {.scale = 2, .realTime = false, .software = true});
    std::vector<uint32_t> shown;
    runScript(w, {{2, [&] { shown = w.shownPixels(), quit(); }}});
    ASSERT_EQ(shown.size(), size_t(1280 * 800));
    Frame f;
    render(screenOf(system.machine()), Font::standard(), f);
    size_t wrong = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1280; ++x) wrong += shown[size_t(y) * 1280 + size_t(x)] != f.at(x / 2, y / 2);
    EXPECT_EQ(wrong, 0u);
}

TEST(Keys, HostKeysByPlaceAndSharedKeys) {
    const std::pair<SDL_Scancode, int> cases[] = {
        {SDL_SCANCODE_Q, 0x10},         {SDL_SCANCODE_A, 0x1D},      {SDL_SCANCODE_Z, 0x29},
        {SDL_SCANCODE_1, 0x01},         {SDL_SCANCODE_0, 0x0A},      {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_ESCAPE, 0x00}, {SDL_SCANCODE_SPACE, 0x34},
        {SDL_SCANCODE_UP, 0x3A},        {SDL_SCANCODE_DOWN, 0x3D},   {SDL_SCANCODE_F1, 0x62},
        {SDL_SCANCODE_F10, 0x6B},       {SDL_SCANCODE_LALT, 0x73},   {SDL_SCANCODE_RALT, 0x73},
        {SDL_SCANCODE_LCTRL, 0x74},     {SDL_SCANCODE_LSHIFT, 0x70}, {SDL_SCANCODE_PERIOD, 0x31},
        {SDL_SCANCODE_APPLICATION, -1},
    };
    for (const auto& [host, pc98] : cases) {
        const auto key = window::pc98KeyOf(host);
        EXPECT_EQ(key ? int(*key) : -1, pc98) << SDL_GetScancodeName(host);
    }
    for (int host = 0; host < SDL_NUM_SCANCODES; ++host) {
        if (const auto key = window::pc98KeyOf(SDL_Scancode(host))) {
            EXPECT_TRUE(sim::isKnownScanCode(*key)) << SDL_GetScancodeName(SDL_Scancode(host));
        }
    }

    sim::Machine machine(sim::BootConfig{});
    window::HeldKeys keys;
    keys.press(machine, SDL_SCANCODE_LCTRL);
    keys.press(machine, SDL_SCANCODE_RCTRL);
    keys.release(machine, SDL_SCANCODE_LCTRL);
    EXPECT_TRUE(machine.keyHeld(sim::scan::ctrl)) << "let go while the other Ctrl is held";
    keys.release(machine, SDL_SCANCODE_RCTRL);
    EXPECT_FALSE(machine.keyHeld(sim::scan::ctrl));
    keys.press(machine, SDL_SCANCODE_Q);
    keys.press(machine, SDL_SCANCODE_LALT);
    keys.releaseAll(machine);
    EXPECT_FALSE(machine.keyHeld(0x10));
    EXPECT_FALSE(machine.keyHeld(sim::scan::grph));
}

// pc98window as a user starts it, ended as a window manager or a terminal ends it (SDL turns SIGTERM into
// the same request as the window's close button): the machine it booted is saved to --state.
TEST(Pc98window, ClosedWindowSavesTheMachine) {
    const std::filesystem::path state =
        std::filesystem::temp_directory_path() / ("pc98window-" + std::to_string(getpid()) + ".state");
    std::filesystem::remove(state);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = std::string(TOKIPOP_BUILD_DIR) + "/pc98window";
    const std::string stateArgument = "--state=" + state.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(stateArgument.c_str()), nullptr};
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // SDL's software renderer, as in the tests above: no GL driver loaded, whose leaks the address
    // sanitizer of a sanitized build would report at the end.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Its first line says the window is open (a minute at most, so that a hang cannot keep the test).
    std::string said;
    char c;
    pollfd ready{out[0], POLLIN, 0};
    while (said.find('\n') == std::string::npos && poll(&ready, 1, 60000) == 1 && read(out[0], &c, 1) == 1)
        said += c;
    EXPECT_NE(said.find("the machine runs"), std::string::npos) << said;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NO_THROW(sim::System::load(state, TOKIPOP_BUILD_DIR));
    std::filesystem::remove(state);
}

} // namespace
