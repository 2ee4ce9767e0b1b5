// The real timer program (TIMER.COM) on the machine's interval timer, alone and beside TOKIPOP.EXE with the
// real hook program above or below it: its count of interrupts follows virtual time at either input clock,
// also while the clock window is open over it; and from inside its own timer interrupt it sees the screen
// as the machine shows it with the window open, the window going on intact and the screen coming back cell
// for cell at the close.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "install/session.h"

using namespace installtest;

namespace {

constexpr uint8_t keyQ = 0x10, keyA = 0x1D;
constexpr uint64_t timerPeriod = 10 * sim::ms; // TIMER's 100 interrupts a second, at either clock
constexpr unsigned snapTick = 50;              // TIMER S copies the screen at this interrupt

// What is resident when TIMER runs, installed in this order.
struct Resident {
    const char* name;
    std::vector<std::string> commands;
    bool tokipop;
};
const Resident residents[] = {
    {"nothing resident", {}, false},
    {"TOKIPOP", {"TOKIPOP"}, true},
    {"RHOOK 09 below TOKIPOP", {"RHOOK 09", "TOKIPOP"}, true},
    {"RHOOK 09 above TOKIPOP", {"TOKIPOP", "RHOOK 09"}, true},
    {"RHOOK 08 below TOKIPOP: the timer's chain through a real hook", {"RHOOK 08", "TOKIPOP"}, true},
};

struct Step {
    uint64_t at;
    std::function<void()> action;
};
using Steps = std::shared_ptr<std::vector<Step>>;

// Runs the steps at their virtual times, one alarm after another (the machine keeps one alarm).
void runSteps(sim::Machine& m, Steps steps, size_t next = 0) {
    if (next >= steps->size()) return;
    m.setAlarm((*steps)[next].at, [&m, steps, next] {
        const std::function<void()> action = (*steps)[next].action;
        action();
        runSteps(m, steps, next + 1);
    });
}
// A step added while the steps run, in its place by time (after the one running).
void addStep(const Steps& steps, Step step) {
    const auto place = std::upper_bound(steps->begin(), steps->end(), step.at,
                                        [](uint64_t at, const Step& s) { return at < s.at; });
    steps->insert(place, std::move(step));
}

void pressHotkey(sim::Machine& m) {
    for (uint8_t k : {sim::scan::ctrl, sim::scan::grph, keyQ}) m.pressKey(k);
}
void releaseHotkey(sim::Machine& m) {
    for (uint8_t k : {keyQ, sim::scan::grph, sim::scan::ctrl}) m.releaseKey(k);
}

bool sameRow(const Screen& a, const Screen& b, int row) {
    const auto from = static_cast<size_t>(row * 80);
    return std::equal(&a.chars[from], &a.chars[from + 80], &b.chars[from]) &&
           std::equal(&a.attrs[from], &a.attrs[from + 80], &b.attrs[from]);
}

struct TimerSession : Session {
    explicit TimerSession(const Resident& setup, const sim::BootConfig& config = {}) : Session(config) {
        for (const char* program : {"RHOOK.COM", "TIMER.COM"})
            std::filesystem::copy_file(std::filesystem::path(TOKIPOP_BUILD_DIR) / "programs" / program,
                                       drive().path() / program);
        for (const std::string& command : setup.commands)
            EXPECT_TRUE(exec(command).stayedResident) << command;
        exec("CLS"); // so that nothing scrolls while the program runs
    }
    // The count TIMER printed.
    static unsigned countOf(const sim::RunResult& r) {
        EXPECT_EQ(r.out.substr(0, 18), "TIMER: interrupts ") << r.out;
        return static_cast<unsigned>(std::stoul(r.out.substr(18, 4), nullptr, 16));
    }
};

} // namespace

TEST(RealTimer, CountsItsInterruptsAsVirtualTimePassesAtEitherClockWindowOpenOrNot) {
    for (const bool eightMhz : {false, true}) {
        for (const Resident& setup : residents) {
            SCOPED_TRACE(std::string(setup.name) + (eightMhz ? ", 1,996,800 Hz" : ", 2,457,600 Hz"));
            sim::BootConfig config;
            config.eightMhzClock = eightMhz;
            TimerSession s(setup, config);
            sim::Machine& m = s.machine();
            const uint8_t mask = m.pic.imr;
            const platform::FarPtr timer = m.vector(0x08);
            const uint64_t start = m.now();
            Screen during, before;
            auto steps = std::make_shared<std::vector<Step>>();
            if (setup.tokipop) // the window open over the program for half a second
                *steps = {{start + 200 * sim::ms,
                           [&] {
                               before = Screen::read(m);
                               pressHotkey(m);
                           }},
                          {start + 600 * sim::ms, [&] { during = Screen::read(m); }},
                          {start + 700 * sim::ms, [&] { releaseHotkey(m); }}};
            steps->push_back({start + 1000 * sim::ms, [&] { m.pressKey(keyA); }});
            steps->push_back({start + 1010 * sim::ms, [&] { m.releaseKey(keyA); }});
            runSteps(m, steps);
            const sim::RunResult r = s.exec("TIMER");

            // The key's make code took 0.52 ms on the serial line; the program stopped at its interrupt.
            const uint64_t keyArrived = start + 1000 * sim::ms + 520 * sim::us;
            const uint64_t counted = keyArrived - m.pit.counters[0].startedAt;
            EXPECT_NEAR(TimerSession::countOf(r), double(counted / timerPeriod), 1);
            EXPECT_EQ(r.exitCode, TimerSession::countOf(r) & 0xFF);
            if (setup.tokipop) {
                EXPECT_NE(during, before) << "the window was open while the program ran";
            }
            EXPECT_EQ(m.pic.imr, mask) << "the program put the mask back";
            EXPECT_EQ(sim::address(m.vector(0x08)), sim::address(timer)) << "and the vector";
        }
    }
}

TEST(RealTimer, SeesTheWindowFromInsideItsTimerInterruptAndTheWindowGoesOn) {
    for (const Resident& setup : residents) {
        if (!setup.tokipop) continue;
        SCOPED_TRACE(setup.name);
        TimerSession s(setup);
        sim::Machine& m = s.machine();
        const uint64_t start = m.now();
        Screen before, atSnapshot, later;
        auto steps = std::make_shared<std::vector<Step>>();
        *steps = {{start + 100 * sim::ms,
                   [&] {
                       before = Screen::read(m);
                       pressHotkey(m);
                       // The moment of the snapshot, from the counter the program started: the screen is
                       // read there just before the interrupt is taken.
                       const uint64_t snapAt = m.pit.counters[0].startedAt + snapTick * timerPeriod;
                       addStep(steps, {snapAt, [&] { atSnapshot = Screen::read(m); }});
                   }},
                  {start + 1700 * sim::ms, [&] { later = Screen::read(m); }},
                  {start + 1800 * sim::ms, [&] { releaseHotkey(m); }}};
        runSteps(m, steps);
        const sim::RunResult r = s.exec("TIMER S");
        EXPECT_GE(TimerSession::countOf(r), 150u);

        std::ifstream file(s.drive().path() / "SNAP.BIN", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ASSERT_EQ(bytes.size(), sizeof(Screen::chars) + sizeof(Screen::attrs));
        Screen snapshot;
        std::memcpy(snapshot.chars.data(), bytes.data(), sizeof snapshot.chars);
        std::memcpy(snapshot.attrs.data(), bytes.data() + sizeof snapshot.chars, sizeof snapshot.attrs);

        EXPECT_NE(snapshot, before) << "the window was up at the snapshot";
        EXPECT_EQ(snapshot, atSnapshot) << "the program saw the screen the machine showed then";
        EXPECT_NE(later, before) << "the window was still up after the nested interrupt returned";
        EXPECT_NE(later, atSnapshot) << "and its clock went on";
        // Closed cell for cell: the rows the window covered are back as they were, but for the prompt DOS
        // shows after the program in the row below its report.
        const Screen after = Screen::read(m);
        int windowRows = 0;
        for (int row = 0; row < 25; ++row) {
            if (sameRow(later, before, row)) continue;
            ++windowRows;
            if (after.row(row) != "A>") {
                EXPECT_TRUE(sameRow(after, before, row)) << after.row(row);
            }
        }
        EXPECT_GE(windowRows, 3);
    }
}
