// The steps the front ends drive the machine with: key names, typing, durations, clock times, and the text
// forms of the screen. pc98sim takes them as arguments, the interactive console as lines.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/machine.h"
#include "sim/script/terminal.h"
#include "sim/script/timeline.h"

namespace sim {
class System;
struct RunResult;
} // namespace sim

namespace sim::script {

// A step that is not written as the front end expects: the usage text applies.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A step that is well formed but names what does not exist: an unknown key, a character the keyboard
// cannot type, an impossible date, a command line too long for DOS.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The scan code of a key name (A-Z, 0-9, the symbol keys by their character, F1-F15, ESC, BS, TAB,
// RETURN, SPACE, STOP, SHIFT, CTRL, GRPH, CAPS, KANA, UP, DOWN, LEFT, RIGHT, HOME, INS, DEL); letters
// in any case.
uint8_t scanCodeOf(std::string_view name);
// Key names joined by "+", as scan codes in the order written.
std::vector<uint8_t> parseKeys(std::string_view keys);
// The keys as a hotkey is written: the shift keys first (SHIFT, CTRL, GRPH, CAPS, KANA), then the others
// in the order of their codes, e.g. CTRL+GRPH+Q.
std::string keyNames(const std::vector<uint8_t>& scans);

// A key stroke that types one character.
struct Keystroke {
    uint8_t scan = 0;
    bool shift = false;
};
Keystroke keystrokeOf(char c);

// "250ms", "2s", "1.5s", "100us".
uint64_t parseDuration(std::string_view text);

struct ClockTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// "YYYY-MM-DDTHH:MM:SS", a date DOS can hold (1980-2099).
ClockTime parseClockTime(std::string_view text);

// The text screen as UTF-8, one line per row, trailing blanks removed.
std::string screenText(Machine& machine);
// The text screen for a terminal, every cell in its colour (ANSI sequences), one line per row.
std::string colouredScreenText(Machine& machine);
// The attribute byte of every cell: a line per row of 80 upper-case hex pairs separated by blanks.
std::string attributeText(Machine& machine);

struct Step {
    enum class Kind : uint8_t {
        exec,
        time,
        press,
        release,
        type,
        wait,
        screen,
        attrs,
        windowsStart,
        windowsEnd,
        png
    };
    Kind kind = Kind::screen;
    std::string text;          // exec: the command line in Shift-JIS; type: the characters; png: the file
    std::vector<uint8_t> keys; // press, release
    uint64_t duration = 0;     // wait
    ClockTime clock;           // time
    // "after DURATION STEP": the step is carried out DURATION after it is given, wherever the machine is then
    // (while a program runs, inside a pop-up); any step but exec, wait and windows.
    std::optional<uint64_t> delay;
    std::string source; // the step as written
};
// The virtual time a key step needs to take effect: its codes reach the machine over the keyboard's serial
// line and what runs answers them (the prompt echoes, a pop-up opens or closes); 0 for a step that is no key
// step.
uint64_t settleTimeOf(const Step& step);

// One step as written: a keyword, then after one blank its argument ("exec VER", "wait 2s", "screen",
// "after 500ms press CTRL+GRPH+Q").
Step parseStep(std::string_view text);

// An exec the runner refused: keys hold a routine open above the prompt (a pop-up whose hotkey is held), so
// the machine would not come back to its prompt for it. Nothing of it ran.
struct ExecRefused : std::runtime_error {
    ExecRefused(Step exec, std::vector<uint8_t> held);
    // What the user is told: the command, the keys held and how to let them go, release written as the
    // front end takes it (the step "release CTRL+GRPH+Q", ":release CTRL+GRPH+Q" on the console).
    std::string explained(std::string_view release) const;
    Step exec;
    std::vector<uint8_t> keys;
};

// The front end's input ended while an exec waited for the keys it gives (Hooks::keysWanted): the program is
// stopped where it waited, and what it printed so far has gone out.
struct InputEnded : std::runtime_error {
    InputEnded() : std::runtime_error("the input ended while a program waited for keys") {}
};

// Runs steps on a machine as a script in virtual time, each exec under a limit. A wait ends at its time even
// when the machine is inside a routine then (a pop-up open while its hotkey is held): the steps after it run
// right there, so the script can look at the screen and release the keys; an exec among them waits until the
// machine is back at the prompt, unless keys hold the routine open and no release of them given with a delay
// is to come: then the exec is refused (ExecRefused). A step given with a delay is carried out at its time,
// whatever runs then (a press during an exec pops the clock up over the program); steps given before take no
// virtual time, so one given just before an exec counts from the start of the exec. The script does not end
// before the last of them.
class Runner {
  public:
    // Gives the next step, or nothing at the end of the script.
    using NextStep = std::function<std::optional<Step>()>;
    // What a front end does where the runner's defaults do not suit it.
    struct Hooks {
        // Shows a screen or attrs step; by default its text goes to out.
        std::function<void(const Step&)> look;
        // Takes an exec refused; by default runAll throws the ExecRefused. A hook that returns lets the
        // steps go on where the machine is.
        std::function<void(const ExecRefused&)> refused;
        // A front end that types for the program (the console): whenever an exec waits for keys with none
        // buffered, or keys given here still hold a routine open over it, this gives the next step to carry
        // out right there, any but exec; a wait lets the program run on for its time, and nothing (the end of
        // the input) stops the exec with InputEnded. Each step given restarts the exec's limit. Without it
        // the exec waits on until its limit.
        std::function<std::optional<Step>()> keysWanted = nullptr;
    };

    // saved: the machine is saved afterwards, so after the last step it must stop where a loaded state goes
    // on: between two instructions of real code above the prompt, or back at the prompt (within the exec
    // limit). Otherwise it may be left inside a routine and discarded.
    Runner(System& system, uint64_t execLimit, bool raw, bool saved);
    // Carries out the steps; exec output goes to out and err (as a terminal shows it unless raw: see
    // TerminalView), screen and attrs to out.
    // Throws TimeLimitReached when an exec, or the way back to the prompt, runs past the limit, MachineFault
    // when the machine faults.
    void runAll(const NextStep& next, std::ostream& out, std::ostream& err);
    // The exit code of the last exec, 0 before any.
    int lastExitCode() const { return lastExitCode_; }
    // What the machine was doing when the limit ran out.
    const std::string& activity() const { return activity_; }
    // The timeline the steps' times are kept on; a front end may run its own routines on it.
    Timeline& timeline() { return timeline_; }
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // The steps given to the runner but not carried out (those given with a delay and not yet due, an exec
    // that waits for the prompt), as written, in the order given.
    std::vector<std::string> stepsNotRun() const;

  private:
    struct LeftInsideRoutine {}; // unwinds a machine left inside a routine after the last step

    void beginWait(uint64_t duration);
    bool settleBefore(const Step& step);
    void waitEnded();
    void stepsInside();
    void holdExec(Step step);
    void refuseHeldExec();
    bool heldForGood(const std::vector<uint8_t>& keys) const;
    void schedule(const Step& step);
    bool waitForScheduled();
    void stopInside();
    void runAtPrompt(const Step& step);
    void runAnywhere(const Step& step);
    void exec(const Step& step);
    void pollForKeys();
    bool wantsKeys();
    void stepForKeys(const Step& step);
    void writeOutput(const RunResult& result);
    void look(const Step& step);
    void type(std::string_view text);
    void windowsBroadcast(uint16_t function);
    void guardWayBack(const std::string& what);

    System& system_;
    Timeline timeline_;
    uint64_t execLimit_;
    bool raw_;
    TerminalView outView_, errView_; // the exec output's, unless raw
    bool saved_;
    const NextStep* next_ = nullptr;
    std::ostream* out_ = nullptr;
    std::ostream* err_ = nullptr;
    uint64_t waitEnd_ = 0; // the end of the wait in progress, 0 when none
    Hooks hooks_;
    std::optional<Step> held_; // an exec that waits for the prompt
    uint64_t heldCheck_ = 0;   // the timeline's routine that refuses it while keys hold a routine open
    std::map<uint64_t, Step> scheduled_; // the steps given with a delay and not yet due, by number
    uint64_t scheduledCount_ = 0;
    uint64_t keysSettle_ = 0;     // the time the keys given since time last passed still need
    std::optional<Step> looking_; // a look at the screen that waits for the keys to take effect
    uint64_t keysPoll_ = 0;       // the timeline's routine that looks whether the exec waits for keys
    bool pressedForKeys_ = false; // keys were pressed for the exec that waits for them
    bool ended_ = false;          // the script has no more steps
    int lastExitCode_ = 0;
    std::string activity_;
};

} // namespace sim::script
