// The window front end under SDL's offscreen video driver, driven by synthetic key events as a user's
// keyboard sends them: typing at the prompt, holding the hotkey, the window in the frames shown, letting go,
// the focus lost, closing; the host keys as PC-98 keys; integer scaling.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

void sendText(const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    text.copy(e.text.text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
}

// The key of a US keyboard that types a character, and whether with Shift (RETURN for \r).
struct UsKey {
    SDL_Scancode key;
    bool shift;
};
UsKey usKeyOf(char c) {
    static const std::string plain = "`1234567890-=[]\\;',./", shifted = "~!@#$%^&*()_+{}|:\"<>?";
    static const SDL_Scancode places[] = {
        SDL_SCANCODE_GRAVE,     SDL_SCANCODE_1,           SDL_SCANCODE_2,
        SDL_SCANCODE_3,         SDL_SCANCODE_4,           SDL_SCANCODE_5,
        SDL_SCANCODE_6,         SDL_SCANCODE_7,           SDL_SCANCODE_8,
        SDL_SCANCODE_9,         SDL_SCANCODE_0,           SDL_SCANCODE_MINUS,
        SDL_SCANCODE_EQUALS,    SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET,
        SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_SEMICOLON,   SDL_SCANCODE_APOSTROPHE,
        SDL_SCANCODE_COMMA,     SDL_SCANCODE_PERIOD,      SDL_SCANCODE_SLASH,
    };
    if (c == '\r') return {SDL_SCANCODE_RETURN, false};
    if (c == ' ') return {SDL_SCANCODE_SPACE, false};
    if (c >= 'a' && c <= 'z') return {SDL_Scancode(SDL_SCANCODE_A + (c - 'a')), false};
    if (c >= 'A' && c <= 'Z') return {SDL_Scancode(SDL_SCANCODE_A + (c - 'A')), true};
    if (size_t i = plain.find(c); i != std::string::npos) return {places[i], false};
    return {places[shifted.find(c)], true};
}

// Typing on a US keyboard as SDL reports it: Shift down where needed, the key down, the text it types,
// the key up.
void type(const std::string& text) {
    for (char c : text) {
        const UsKey k = usKeyOf(c);
        if (k.shift) send(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT);
        send(SDL_KEYDOWN, k.key);
        if (c != '\r') sendText(std::string(1, c));
        send(SDL_KEYUP, k.key);
        if (k.shift) send(SDL_KEYUP, SDL_SCANCODE_LSHIFT);
    }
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

const std::string tokipopLine = "tokipop\r";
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
    EXPECT_THROW(runScript(w, {{1, [&] { type("z:keys 30000\r"); }}, {20, quit}}), window::NotAtPrompt);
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

// Host key events handed to the keys as the window hands them on.
struct HostEvent {
    enum Kind { down, text, up } kind;
    SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
    SDL_Keycode symbol = SDLK_UNKNOWN;
    std::string typed;
};
using Events = std::vector<HostEvent>;
HostEvent keyDown(SDL_Scancode key, SDL_Keycode symbol = SDLK_UNKNOWN) {
    return {HostEvent::down, key, symbol, ""};
}
HostEvent typing(const std::string& typed) {
    return {HostEvent::text, SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, typed};
}
HostEvent keyUp(SDL_Scancode key) {
    return {HostEvent::up, key, SDLK_UNKNOWN, ""};
}

Events usTyping(const std::string& text) {
    Events events;
    for (char c : text) {
        const UsKey k = usKeyOf(c);
        if (k.shift) events.push_back(keyDown(SDL_SCANCODE_LSHIFT));
        events.push_back(keyDown(k.key));
        events.push_back(typing(std::string(1, c)));
        events.push_back(keyUp(k.key));
        if (k.shift) events.push_back(keyUp(SDL_SCANCODE_LSHIFT));
    }
    return events;
}

void hand(window::HeldKeys& keys, sim::Machine& machine, const Events& events) {
    for (const HostEvent& e : events) {
        if (e.kind == HostEvent::down) keys.press(machine, e.key, e.symbol);
        if (e.kind == HostEvent::text) keys.type(machine, e.typed);
        if (e.kind == HostEvent::up) keys.release(machine, e.key);
    }
}

// What is typed on the host arrives at the prompt as typed, whatever key of whatever layout typed it.
TEST(Keys, TypedTextArrivesAtThePromptAsTyped) {
    std::string everyCharacter;
    for (char c = '!'; c <= '~'; ++c) everyCharacter += c;
    const std::pair<Events, std::string> cases[] = {
        {usTyping("TOKIPOP CTRL+GRPH+'T'"), "TOKIPOP CTRL+GRPH+'T'"},
        {usTyping("DIR A:\\"), "DIR A:\\"},
        {usTyping(everyCharacter.substr(0, 47)), everyCharacter.substr(0, 47)},
        {usTyping(everyCharacter.substr(47)), everyCharacter.substr(47)},
        // the key at the US Q of a French keyboard types a
        {{keyDown(SDL_SCANCODE_Q, SDLK_a), typing("a"), keyUp(SDL_SCANCODE_Q)}, "a"},
        // AltGr+Q of a German keyboard types @, with no GRPH
        {{keyDown(SDL_SCANCODE_RALT, SDLK_RALT), keyDown(SDL_SCANCODE_Q, SDLK_q), typing("@"),
          keyUp(SDL_SCANCODE_Q), keyUp(SDL_SCANCODE_RALT)},
         "@"},
        // the numeric pad's key by its place, its text not again; the yen key of a Japanese keyboard
        {{keyDown(SDL_SCANCODE_KP_1), typing("1"), keyUp(SDL_SCANCODE_KP_1)}, "1"},
        {{keyDown(SDL_SCANCODE_INTERNATIONAL3), typing("\xC2\xA5"), keyUp(SDL_SCANCODE_INTERNATIONAL3)},
         "\\"},
        // a character no PC-98 key types is left out
        {{keyDown(SDL_SCANCODE_2), typing("\xC3\xA9"), keyUp(SDL_SCANCODE_2)}, ""},
    };
    sim::BootConfig config;
    config.keyRepeat = false;
    sim::System system(config, TOKIPOP_BUILD_DIR);
    for (const auto& [events, line] : cases) {
        window::HeldKeys keys;
        hand(keys, system.machine(), events);
        system.wait(500 * sim::ms);
        EXPECT_EQ(system.console().takeLineBegun(), line);
        for (uint8_t key : {sim::scan::shift, sim::scan::grph, sim::scan::ctrl})
            EXPECT_FALSE(system.machine().keyHeld(key)) << line;
    }
}

// With Ctrl or Alt held a letter is held by the letter it bears, another key by its place, as long as the
// host holds it; the text that comes with it is not typed.
TEST(Keys, WithCtrlOrAltHeldKeysAreHeld) {
    struct Case {
        const char* what;
        SDL_Scancode modifier, key;
        SDL_Keycode symbol;
        const char* text; // what the host reports the key typed
        std::vector<uint8_t> held;
    };
    const Case cases[] = {
        {"Ctrl+Alt+Q", SDL_SCANCODE_LALT, SDL_SCANCODE_Q, SDLK_q, "q", {0x74, 0x73, 0x10}},
        {"French Ctrl+Alt+Q", SDL_SCANCODE_LALT, SDL_SCANCODE_A, SDLK_q, "q", {0x74, 0x73, 0x10}},
        {"Ctrl+'", SDL_SCANCODE_LCTRL, SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, "", {0x74, 0x27}},
        {"right Ctrl+Q", SDL_SCANCODE_RCTRL, SDL_SCANCODE_Q, SDLK_q, "", {0x74, 0x10}},
        {"right Alt+Q typing q", SDL_SCANCODE_RALT, SDL_SCANCODE_Q, SDLK_q, "q", {0x73, 0x10}},
    };
    for (const Case& c : cases) {
        sim::Machine machine{sim::BootConfig{}};
        window::HeldKeys keys;
        if (c.modifier == SDL_SCANCODE_LALT) keys.press(machine, SDL_SCANCODE_LCTRL);
        keys.press(machine, c.modifier);
        keys.press(machine, c.key, c.symbol);
        keys.type(machine, c.text);
        keys.press(machine, c.key, c.symbol, true); // the host's repeat
        keys.type(machine, c.text);
        std::vector<uint8_t> expected = c.held;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(machine.keysHeld(), expected) << c.what;
        keys.release(machine, c.key);
        EXPECT_FALSE(machine.keyHeld(c.held.back())) << c.what;
        keys.releaseAll(machine);
        for (uint8_t key = 0; key < 0x80; ++key) EXPECT_FALSE(machine.keyHeld(key)) << c.what << int(key);
    }
}

TEST(WindowSettings, ScaleLoweredToTheDisplay) {
    struct Case {
        int asked, width, height, scale;
        bool noted;
    };
    const Case cases[] = {
        {0, 1920, 1080, 2, false}, {2, 1920, 1080, 2, false}, {3, 1920, 1080, 2, true},
        {9, 1024, 768, 1, true},   {0, 600, 300, 1, false},   {1, 600, 300, 1, false},
        {5, 0, 0, 5, false}, // the display's size unknown: as asked
        {0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        const auto choice = window::chooseScale(c.asked, c.width, c.height);
        EXPECT_EQ(choice.scale, c.scale) << c.asked << " " << c.width << "x" << c.height;
        EXPECT_EQ(!choice.note.empty(), c.noted) << choice.note;
    }
    const std::string note = window::chooseScale(3, 1920, 1080).note;
    EXPECT_NE(note.find("--scale 3"), std::string::npos) << note;
    EXPECT_NE(note.find("scaled by 2"), std::string::npos) << note;
}

TEST(WindowSettings, TitleNamesDriveAAndTheRunningTime) {
    EXPECT_EQ(window::titleOf("/home/user/pc98/../drive-a", 3723 * sim::second + 999 * sim::ms),
              "PC-98 - A: /home/user/drive-a - running 1:02:03");
    const std::string relative = window::titleOf("drive-a", 0);
    EXPECT_EQ(relative,
              "PC-98 - A: " + (std::filesystem::current_path() / "drive-a").string() + " - running 0:00:00");
}

TEST_F(WindowTest, TitleShowsTheMachinesDrive) {
    Window w(system, Font::standard(), {.scale = 1, .realTime = false, .software = true});
    std::string title;
    runScript(w, {{2, [&] { title = w.title(), quit(); }}});
    EXPECT_EQ(title, window::titleOf(TOKIPOP_BUILD_DIR, 0)); // in the machine's first second
}

// A machine saved by pc98sim with the hotkey held, the clock open: closing the window lets go of those
// keys too, the clock closes, the machine is back at the prompt and can be saved.
TEST_F(WindowTest, ClosingLetsGoOfKeysHeldInTheLoadedState) {
    const std::filesystem::path state =
        std::filesystem::temp_directory_path() / ("window-held-" + std::to_string(getpid()) + ".state");
    {
        sim::System saved{config(), TOKIPOP_BUILD_DIR};
        std::vector<sim::script::Step> steps;
        for (const char* step : {"exec TOKIPOP", "press CTRL+GRPH+Q", "wait 500ms"})
            steps.push_back(sim::script::parseStep(step));
        sim::script::Runner runner(saved, 60 * sim::second, false, true);
        size_t next = 0;
        std::ostringstream out;
        runner.runAll(
            [&]() -> std::optional<sim::script::Step> {
                if (next == steps.size()) return std::nullopt;
                return steps[next++];
            },
            out, out);
        saved.save(state);
    }
    auto loaded = sim::System::load(state, TOKIPOP_BUILD_DIR);
    ASSERT_TRUE(loaded->machine().keyHeld(sim::scan::ctrl));
    ASSERT_NE(sim::script::screenText(loaded->machine()).find("╭"), std::string::npos) << "no clock open";
    {
        Window w(*loaded, Font::standard(), {.scale = 1, .realTime = false, .software = true});
        runScript(w, {{5, quit}});
    }
    for (uint8_t key : {sim::scan::ctrl, sim::scan::grph, uint8_t(0x10)})
        EXPECT_FALSE(loaded->machine().keyHeld(key)) << int(key);
    EXPECT_TRUE(loaded->atPrompt());
    EXPECT_EQ(sim::script::screenText(loaded->machine()).find("╭"), std::string::npos) << "the clock stays";
    EXPECT_NO_THROW(loaded->save(state));
    EXPECT_EQ(loaded->exec("VER").exitCode, 0);
    std::filesystem::remove(state);
}

// pc98window as a user starts it with the arguments, ended as a window manager or a terminal ends it (SDL
// turns SIGTERM into the same request as the window's close button) once it says the window is open.
struct Ended {
    std::string out, err;
    int status = 0;
};
// The environment for a child: ours, with the variables given set (or, when empty, removed).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!changes.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) env.push_back(name + "=" + value);
    return env;
}

pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& env,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv, envp;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()), 0) << command[0];
    return pid;
}

// SDL's video without a screen, and its software renderer as in the tests above: no GL driver loaded, whose
// leaks the address sanitizer of a sanitized build would report at the end.
const std::map<std::string, std::string> offscreen = {{"SDL_VIDEODRIVER", "offscreen"},
                                                      {"SDL_RENDER_DRIVER", "software"},
                                                      {"SDL_FRAMEBUFFER_ACCELERATION", "0"}};

// pc98window as a user starts it with the arguments, ended as a window manager or a terminal ends it (SDL
// turns SIGTERM into the same request as the window's close button) once it says the window is open and
// whileOpen has been carried out.
Ended startAndClose(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = offscreen,
                    const std::function<void()>& whileOpen = {}) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> command{std::string(TOKIPOP_BUILD_DIR) + "/pc98window"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(command, environmentWith(environment), &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    // Its first line says the window is open (a minute at most, so that a hang cannot keep the test).
    Ended ended;
    char c;
    pollfd ready{out[0], POLLIN, 0};
    while (ended.out.find('\n') == std::string::npos && poll(&ready, 1, 60000) == 1 &&
           read(out[0], &c, 1) == 1)
        ended.out += c;
    if (whileOpen) whileOpen();
    kill(pid, SIGTERM);
    waitpid(pid, &ended.status, 0);
    while (read(out[0], &c, 1) == 1) ended.out += c;
    while (read(err[0], &c, 1) == 1) ended.err += c;
    close(out[0]);
    close(err[0]);
    return ended;
}

// The machine it booted is saved to --state.
TEST(Pc98window, ClosedWindowSavesTheMachine) {
    const std::filesystem::path state =
        std::filesystem::temp_directory_path() / ("pc98window-" + std::to_string(getpid()) + ".state");
    std::filesystem::remove(state);
    const Ended ended = startAndClose({"--state=" + state.string()});
    EXPECT_NE(ended.out.find("the machine runs"), std::string::npos) << ended.out;
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << ended.status << ended.err;
    EXPECT_NO_THROW(sim::System::load(state, TOKIPOP_BUILD_DIR));
    std::filesystem::remove(state);
}

// A scale the display cannot take is lowered to the most it takes (SDL's display without a screen is
// 1024 x 768), and the user is told.
TEST(Pc98window, ScaleBeyondTheDisplayIsLoweredWithANote) {
    const Ended ended = startAndClose({"--scale", "9"});
    EXPECT_NE(ended.out.find("the machine runs"), std::string::npos) << ended.out << ended.err;
    EXPECT_NE(ended.err.find("--scale 9 (5760 x 3600) does not fit the display's 1024 x 768; the window is "
                             "scaled by 1"),
              std::string::npos)
        << ended.err;
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << ended.status;
}

bool onPath(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
        if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// An X server without a screen (Xvfb) for one test, on a display it picks itself; its keyboard is a US one.
struct VirtualDisplay {
    VirtualDisplay() {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        pid = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp"},
                    environmentWith({}), &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        std::string number;
        char c;
        pollfd wait{ready[0], POLLIN, 0};
        while (poll(&wait, 1, 30000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        name = ":" + number;
    }
    ~VirtualDisplay() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    // Runs xdotool with the arguments on this display, to its end.
    void xdotool(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        int status = 0;
        waitpid(spawn(command, environmentWith({{"DISPLAY", name}})), &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    pid_t pid = 0;
    std::string name;
};

// The window on an X server, typed at through X's own key events on a US keyboard: the command lines of
// the manual arrive as typed, the hotkey given on one of them is held with Ctrl+Alt, and the window closed
// with it held lets go of it, waits for the prompt and saves the machine.
TEST(Pc98windowX11, TypedOnAUsKeyboardAsWrittenAndClosedWithTheHotkeyHeld) {
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "no Xvfb or xdotool (scripts/setup.sh)";
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pc98window-x11-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "drive");
    std::filesystem::copy(std::filesystem::path(TOKIPOP_BUILD_DIR) / "drive-a", folder / "drive");
    const VirtualDisplay display;
    ASSERT_NE(display.name, ":");
    const std::string state = (folder / "pc98.state").string();
    const std::map<std::string, std::string> x11 = {{"DISPLAY", display.name},
                                                    {"SDL_VIDEODRIVER", ""},
                                                    {"WAYLAND_DISPLAY", ""},
                                                    {"SDL_RENDER_DRIVER", "software"},
                                                    {"SDL_FRAMEBUFFER_ACCELERATION", "0"}};
    const auto typeAtTheWindow = [&] {
        display.xdotool({"search", "--sync", "--name", "PC-98", "windowfocus", "--sync", "%1"});
        // "type" takes the rest of its command line as the text: a line a call, the machine let run after
        for (const char* line : {"TOKIPOP CTRL+GRPH+'T'", "DIR A:\\"}) {
            display.xdotool({"type", "--delay", "30", line});
            display.xdotool({"key", "Return", "sleep", "1.5"});
        }
        display.xdotool({"keydown", "ctrl+alt+t", "sleep", "1"});
    };
    const Ended ended =
        startAndClose({"--drive", (folder / "drive").string(), "--state", state}, x11, typeAtTheWindow);
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << ended.status << ended.err;
    const auto saved = sim::System::load(state, folder / "drive");
    const std::string screen = sim::script::screenText(saved->machine());
    for (const char* shown :
         {"ホットキー : CTRL+GRPH+'T'", "A>DIR A:\\", "Directory of A:\\", "TOKIPOP  EXE"})
        EXPECT_NE(screen.find(shown), std::string::npos) << shown << " not in\n" << screen;
    EXPECT_EQ(screen.find("╭"), std::string::npos) << "the clock is still open\n" << screen;
    for (uint8_t key = 0; key < 0x80; ++key) EXPECT_FALSE(saved->machine().keyHeld(key)) << int(key);
    EXPECT_TRUE(saved->atPrompt());
    std::filesystem::remove_all(folder);
}

} // namespace
