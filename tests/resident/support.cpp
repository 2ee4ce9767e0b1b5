/*
 * Boots a simulated machine, places a resident copy in it and runs scripted steps against it on
 * virtual time. Test routines are bodies in a shared table, entered from the machine through fixed
 * native ids. The run methods pass time in slices and call runDue between them; while a window is
 * open, the INT 21h hook calls it instead, and the function-key hook logs each opening and closing
 * in popups. Since making a Fixture empties the shared table, only one can be in use at a time.
 */
#include "resident/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unistd.h>
#include <utility>

#include "config/form.h"
#include "sim/dos/sjis.h"

namespace residenttest {

namespace {

// ---- test routines: a fixed set of native ids, each running the body given to it for this scenario

constexpr sim::NativeId firstRoutineId = 0x0E00;
constexpr size_t routineSlots = 32;
std::array<std::function<void(Regs&)>, routineSlots> bodies;
size_t bodiesUsed = 0;

// A registered native is a plain function without captures, so each id gets its own instance,
// which looks up its body when called. Id 0x0E00 + i runs bodies[i].
template <size_t i>
void runBody(Regs& r) {
    bodies[i](r);
}

template <size_t... i>
void registerRoutines(std::index_sequence<i...>) {
    (sim::registerNative(static_cast<sim::NativeId>(firstRoutineId + i), runBody<i>, "resident test routine"),
     ...);
}

// Drops what the bodies captured and restarts the numbering, so each scenario has all 32 slots.
void forgetRoutines() {
    for (auto& body : bodies) body = nullptr;
    bodiesUsed = 0;
}

std::filesystem::path driveA() {
    // The process id in the name keeps test processes that run side by side out of each other's
    // drive directory.
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("tokipop-resident-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

} // namespace

sim::NativeId routineId(std::function<void(Regs&)> body) {
    if (bodiesUsed == routineSlots) throw std::runtime_error("too many test routines in one scenario");
    bodies[bodiesUsed] = std::move(body);
    return static_cast<sim::NativeId>(firstRoutineId + bodiesUsed++);
}

FarPtr routineInRom(sim::Machine& m, std::function<void(Regs&)> body, sim::ThunkReturn back) {
    return m.romEntry(routineId(std::move(body)), back);
}

void hookVector(sim::Machine& m, uint8_t n, std::function<void(Regs&, FarPtr previous)> body) {
    // The old vector is read before it is replaced and kept by value. Chaining is left to body: if
    // it does not call previous, the earlier handler is not reached.
    const FarPtr previous = m.vector(n);
    m.setVector(n, routineInRom(m, [body = std::move(body), previous](Regs& r) { body(r, previous); }));
}

// ---- the screen

Screen Screen::read(sim::Machine& m) {
    Screen s;
    for (uint16_t i = 0; i < s.chars.size(); ++i) {
        s.chars[i] = m.readWord(FarPtr{sim::textSegment, static_cast<uint16_t>(2 * i)});
        // The whole word is kept, so comparing two screens also covers the upper byte of each
        // attribute slot.
        s.attrs[i] = m.readWord(FarPtr{sim::attrSegment, static_cast<uint16_t>(2 * i)});
    }
    return s;
}

std::string Screen::text(int row, int column, int count) const {
    return sim::sjis::rowToUtf8(&chars[row * 80 + column], static_cast<size_t>(count));
}

void putCell(sim::Machine& m, int row, int column, uint16_t word, uint8_t attr) {
    // Each cell takes a word in both segments: row 1, column 2 is at 2 * 82 = 164.
    const uint16_t offset = static_cast<uint16_t>(2 * (row * 80 + column));
    m.writeWord(FarPtr{sim::textSegment, offset}, word);
    m.writeByte(FarPtr{sim::attrSegment, offset}, attr);
}

void putText(sim::Machine& m, int row, int column, const std::string& utf8, uint8_t attr) {
    const std::string bytes = sim::sjis::fromUtf8(utf8);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        if (!sim::sjis::isLeadByte(lead)) {
            putCell(m, row, column++, lead, attr);
            continue;
        }
        // A double-byte character uses up two bytes and fills two cells, the right one derived
        // from the left.
        const uint16_t left = sim::sjis::leftCell(lead, static_cast<uint8_t>(bytes[++i]));
        putCell(m, row, column++, left, attr);
        putCell(m, row, column++, sim::sjis::rightCell(left), attr);
    }
}

// ---- the fixture

Fixture::Fixture(Setup setup) {
    registerRoutines(std::make_index_sequence<routineSlots>{});
    forgetRoutines();
    system_ = std::make_unique<sim::System>(setup.config, driveA());
    sim::Machine& m = machine();

    // Every time read of a running pop-up's update loop: count the pass, keep the screen the first pass
    // left, and run what the script has due.
    hookVector(m, 0x21, [this](Regs& r, FarPtr previous) {
        // AH = 2Ch is the DOS call that reads the time. This hook is in place before the copy
        // exists, hence the test of copy_.
        if (r.ah() == 0x2C && copy_ && copy_->block().popupBusy != 0) {
            // The second read comes when the first pass has finished drawing, so the screen is
            // kept then, before a due step can change anything. closedAt == 0 means the window is
            // still open.
            if (!popups.empty() && popups.back().closedAt == 0 && ++popups.back().passes == 2)
                popups.back().shown = Screen::read(machine());
            runDue();
        }
        platform::chainInterrupt(previous, r);
    });

    if (setup.beforeCopy) setup.beforeCopy(m);
    copy_ = std::make_unique<ResidentCopy>(setup.settings);

    // The function-key line hook, a far procedure, records each window's opening and closing.
    block().fkeyHook = platform::toFarAddress(routineInRom(
        m,
        [this](Regs& r) {
            sim::Machine& mc = machine();
            const FarPtr sp = mc.stack();
            // The far call leaves its return address in the 4 bytes at SS:SP, so the words pushed
            // before it are at +4 and +6. A second word of 0 announces an opening, any other a
            // closing.
            EXPECT_EQ(mc.readWord(platform::offsetBy(sp, 4)), 0x21) << "the function-key line function";
            const uint16_t value = mc.readWord(platform::offsetBy(sp, 6));
            if (value == 0) {
                Popup& p = popups.emplace_back();
                p.openedAt = mc.now();
                p.stack = sp;
                p.interruptsEnabled = mc.interruptsEnabled();
                r.ax = fkeyOpenResult;
                return;
            }
            if (!popups.empty()) {
                popups.back().closedAt = mc.now();
                popups.back().closeValue = value;
            }
            r.ax = value;
        },
        sim::ThunkReturn::far));
    // Taken after booting and placing the copy, so script times do not include the setup.
    start_ = m.now();
    m.setDeadline(start_ + static_cast<uint64_t>(deadlineMs * sim::ms));
}

Fixture::~Fixture() {
    // The copy lies in the machine's memory, so it goes first. The bodies go last, when nothing
    // can enter them any more.
    copy_.reset();
    system_.reset();
    forgetRoutines();
}

void Fixture::reload() {
    const std::filesystem::path state = driveA() / "resident.state";
    // The bodies stay in their slots, so thunks in the loaded memory still find them by id.
    // References to the old system or machine are invalid after this.
    system_->save(state);
    system_.reset();
    system_ = sim::System::load(state, driveA());
    machine().setDeadline(start_ + static_cast<uint64_t>(deadlineMs * sim::ms));
}

void Fixture::at(double ms, std::function<void()> step) {
    const auto when = start_ + static_cast<uint64_t>(ms * sim::ms);
    // Only steps not yet run are searched, and a step goes after those with the same time, so
    // equal times run in the order they were added.
    auto place = std::upper_bound(steps_.begin() + static_cast<std::ptrdiff_t>(nextStep_), steps_.end(), when,
                                  [](uint64_t t, const auto& s) { return t < s.first; });
    steps_.insert(place, {when, std::move(step)});
}

void Fixture::runDue() {
    while (nextStep_ < steps_.size() && machine().now() >= steps_[nextStep_].first) {
        // The step is taken out and counted before it runs, because it may add steps, which can
        // move the vector, or let time pass and enter runDue again.
        auto step = std::move(steps_[nextStep_].second);
        ++nextStep_;
        step();
    }
}

void Fixture::run(double ms, Waiting how) {
    const uint64_t now = machine().now();
    // With steps at 0 and 1510 ms, run(20) ends at 1530 ms. If the last step is already past, the
    // time counts from now.
    const uint64_t lastStep = steps_.empty() ? now : std::max(now, steps_.back().first);
    runUntil(lastStep + static_cast<uint64_t>(ms * sim::ms), how);
}

void Fixture::runFor(double ms, Waiting how) {
    runUntil(machine().now() + static_cast<uint64_t>(ms * sim::ms), how);
}

void Fixture::runUntil(uint64_t end, Waiting how) {
    sim::Machine& m = machine();
    runDue();
    while (m.now() < end) {
        // Slices of at most 1 ms keep steps close to their time. A window opened within a slice
        // may carry the clock past end, which simply ends the loop.
        const uint64_t slice = std::min<uint64_t>(sim::ms, end - m.now());
        if (how == Waiting::atPrompt)
            system_->wait(slice);
        else
            m.idle(slice);
        runDue();
    }
}

double Fixture::msNow() const {
    return static_cast<double>(system_->machine().now() - start_) / sim::ms;
}

const Fixture::Popup& Fixture::popUp(double holdMs) {
    const size_t seen = popups.size();
    const double now = msNow();
    at(now, [this] { pressHotkey(); });
    at(now + holdMs, [this] { releaseHotkey(); });
    run(20);
    EXPECT_EQ(popups.size(), seen + 1) << "one window";
    // Gives the caller a valid, empty record when no window opened. Otherwise the reference points
    // into popups and may not survive the next opening.
    static const Popup none;
    return popups.size() == seen ? none : popups.back();
}

void Fixture::pressHotkey() {
    // The shift keys go down first, so that they are already held when Q arrives.
    machine().pressKey(key::ctrl);
    machine().pressKey(key::grph);
    machine().pressKey(key::q);
}

void Fixture::releaseHotkey() {
    machine().releaseKey(key::q);
    machine().releaseKey(key::grph);
    machine().releaseKey(key::ctrl);
}

void Fixture::typeKey(uint8_t scan) {
    machine().pressKey(scan);
    machine().releaseKey(scan);
}

} // namespace residenttest
