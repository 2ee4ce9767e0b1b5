// Scenario support for the resident clock: a booted machine with a resident copy placed and hooked by hand
// (as the installer would), test routines that stand in for other programs, and a script of key presses and
// checks that runs on virtual time, also while a window is open.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/default.h"
#include "resident/copy.h"
#include "resident/residentblock.h"
#include "sim/system.h"

namespace residenttest {

// Scan codes of the keys the scenarios press.
namespace key {
inline constexpr uint8_t q = 0x10, a = 0x1D, b = 0x2D;
inline constexpr uint8_t shift = 0x70, caps = 0x71, kana = 0x72, grph = 0x73, ctrl = 0x74, stop = 0x60;
} // namespace key

// A test routine that the machine can enter: a thunk for body, placed in the ROM area or where asked.
// Bodies live until the next Fixture is made.
FarPtr routineInRom(sim::Machine& m, std::function<void(Regs&)> body,
                    sim::ThunkReturn back = sim::ThunkReturn::interrupt);
sim::NativeId routineId(std::function<void(Regs&)> body);

// Points vector n at a test routine that is handed the vector it replaced.
void hookVector(sim::Machine& m, uint8_t n, std::function<void(Regs&, FarPtr previous)> body);

// Text VRAM: characters and the full attribute slots.
struct Screen {
    std::array<uint16_t, 80 * 25> chars{};
    std::array<uint16_t, 80 * 25> attrs{};
    static Screen read(sim::Machine& m);
    uint16_t cell(int row, int column) const { return chars[row * 80 + column]; }
    uint8_t attr(int row, int column) const { return static_cast<uint8_t>(attrs[row * 80 + column]); }
    // The cells as the screen shows them, in UTF-8, trailing blanks removed.
    std::string text(int row, int column, int count) const;
    bool operator==(const Screen&) const = default;
};
void putCell(sim::Machine& m, int row, int column, uint16_t word, uint8_t attr);
// Writes a text of Shift-JIS characters given in UTF-8 at a row and column, each cell with attr.
void putText(sim::Machine& m, int row, int column, const std::string& utf8, uint8_t attr);

struct FixtureSetup {
    SettingsRecord settings = defaultSettings();
    sim::BootConfig config{};
    // Runs before the copy is placed: what it hooks, the copy's handlers chain to.
    std::function<void(sim::Machine&)> beforeCopy;
};

// One booted machine with DOS and a resident copy, a watch on the pop-up, and a script on virtual time.
class Fixture {
  public:
    using Setup = FixtureSetup;
    Fixture() : Fixture(Setup{}) {}
    explicit Fixture(Setup setup);
    ~Fixture();
    sim::System& system() { return *system_; }
    sim::Machine& machine() { return system_->machine(); }
    ResidentCopy& copy() { return *copy_; }
    ResidentBlock& block() { return copy_->block(); }
    // Saves the whole machine to a state file and goes on with the machine loaded from it.
    void reload();

    // Scripted steps, each at a time in ms after start(); run as virtual time passes, inside a pop-up too
    // (at each time read of its update loop).
    void at(double ms, std::function<void()> step);
    // Lets the machine run until the script's last step and ms more have passed: halted between
    // interrupts, or with DOS waiting for input at the prompt (calling the idle interrupt).
    enum class Waiting { halted, atPrompt };
    void run(double ms = 0, Waiting how = Waiting::halted);
    // Lets the machine run for ms from now, the script's due steps included.
    void runFor(double ms, Waiting how = Waiting::halted);
    uint64_t startTime() const { return start_; }

    // Pop-ups seen through the function-key line hook (called at each open and close).
    struct Popup {
        uint64_t openedAt = 0, closedAt = 0;
        uint16_t closeValue = 0;
        FarPtr stack{}; // SS:SP and the interrupt flag as the pop-up called the hook
        bool interruptsEnabled = false;
        Screen shown;        // the screen after the first pass of the update loop
        unsigned passes = 0; // passes of the update loop
    };
    std::vector<Popup> popups;
    static constexpr uint16_t fkeyOpenResult = 0x5A3C;

    // Opens the window once, the hotkey held for holdMs; the last pop-up seen.
    const Popup& popUp(double holdMs = 40);
    double msNow() const;

    void pressHotkey();
    void releaseHotkey();
    uint8_t keyCount() { return machine().readByte(sim::bda::keyCount); }
    void typeKey(uint8_t scan);

    // A scenario that runs past this much virtual time has hung: the machine stops it.
    static constexpr double deadlineMs = 20000;

  private:
    void runDue();
    void runUntil(uint64_t end, Waiting how);
    std::unique_ptr<sim::System> system_;
    std::unique_ptr<ResidentCopy> copy_;
    std::vector<std::pair<uint64_t, std::function<void()>>> steps_;
    size_t nextStep_ = 0;
    uint64_t start_ = 0;
};

} // namespace residenttest
