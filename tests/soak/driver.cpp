#include "soak/driver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "blockview.h"
#include "config/form.h"
#include "resident/residentblock.h"
#include "screen.h"
#include "sim/dos/kernel.h"
#include "sim/dos/sjis.h"
#include "sim/script/steps.h"
#include "sim/system.h"

namespace soak {

namespace {

namespace fs = std::filesystem;
using platform::FarPtr;
using platform::Regs;
using sim::script::Step;

// A promise the program broke, in words.
struct Broken {
    std::string what;
};

[[noreturn]] void broken(const std::string& what) {
    throw Broken{what};
}

// Draws from the seed with plain modulo arithmetic, so that one seed gives one run on every library.
class Random {
  public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    uint64_t below(uint64_t n) { return engine_() % n; }
    uint64_t between(uint64_t low, uint64_t high) { return low + below(high - low + 1); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[below(v.size())];
    }

  private:
    std::mt19937_64 engine_;
};

std::string hex(unsigned v, int digits) {
    static const char figures[] = "0123456789ABCDEF";
    std::string s;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) s += figures[(v >> shift) & 15];
    return s + "h";
}

// ---------------------------------------------------------------- what the machine shows

using Screen = TextScreen;

// The first cell where two screens differ, in words; empty when none does outside the skipped cells.
std::string firstDifference(const Screen& was, const Screen& is, const std::function<bool(int, int)>& skip) {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            if (skip && skip(r, c)) continue;
            const int i = r * 80 + c;
            if (was.chars[i] == is.chars[i] && was.attrs[i] == is.attrs[i]) continue;
            return "row " + std::to_string(r) + " column " + std::to_string(c) + " was \"" + was.row(r) +
                   "\" and is \"" + is.row(r) + "\"";
        }
    return "";
}

// The copy as a later run finds it: the installation check over the IDs C0h-FFh, then functions 01h, 02h
// and 11h.
struct Copy {
    uint16_t segment = 0;
    uint8_t enabled = 0;
    SettingsArea settings{};
};

std::optional<Copy> findCopy(sim::Machine& m) {
    static const char signature[] = "TOKIPOPX002";
    for (unsigned id = 0xC0; id <= 0xFF; ++id) {
        Regs r;
        r.ax = static_cast<uint16_t>(id << 8);
        m.interrupt(0x2F, r);
        if (r.al() != 0xFF || std::memcmp(m.at(FarPtr{r.es, r.di}), signature, sizeof signature) != 0)
            continue;
        Copy copy;
        auto call = [&](uint8_t function) {
            Regs q;
            q.ax = static_cast<uint16_t>(id << 8 | function);
            m.interrupt(0x2F, q);
            return q;
        };
        copy.segment = call(0x01).es;
        copy.enabled = call(0x02).al();
        const Regs area = call(0x11);
        std::memcpy(&copy.settings, m.at(FarPtr{area.es, area.di}), sizeof copy.settings);
        return copy;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- the window as the clock must draw it

struct CellGrid {
    int width = 0, rows = 0;
    std::vector<uint16_t> cells; // interior rows, interior cells
    void put(int pos, uint16_t cell, int offset = 0) {
        const int row = pos / 80, column = pos % 80 - 1 + offset;
        if (row < rows && column >= 0 && column < width) cells[row * width + column] = cell;
    }
    void putText(int pos, const std::string& ascii) {
        for (size_t i = 0; i < ascii.size(); ++i)
            put(pos, static_cast<uint8_t>(ascii[i]), static_cast<int>(i));
    }
    void putKanji(int pos, const std::string& utf8) {
        const std::string b = sim::sjis::fromUtf8(utf8);
        const uint16_t left = sim::sjis::leftCell(static_cast<uint8_t>(b[0]), static_cast<uint8_t>(b[1]));
        put(pos, left);
        put(pos, sim::sjis::rightCell(left), 1);
    }
};

std::string twoDigits(int v) {
    return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

// The interior of the window for a form at a date and time: the template with the fields written over it.
CellGrid expectedInterior(const DisplayForm& form, const sim::dos::Kernel::DateTime& t) {
    CellGrid g;
    g.width = form.width - 2;
    g.rows = form.height - 2;
    g.cells.assign(static_cast<size_t>(g.width * g.rows), 0x20);
    size_t at = 0;
    for (int i = 0; i < g.width * g.rows && at < sizeof form.templateText;) {
        const auto b = static_cast<uint8_t>(form.templateText[at++]);
        if (b < 0x80) {
            g.cells[i++] = b;
            continue;
        }
        const uint16_t left = sim::sjis::leftCell(b, static_cast<uint8_t>(form.templateText[at++]));
        g.cells[i++] = left;
        if (i < g.width * g.rows) g.cells[i++] = sim::sjis::rightCell(left);
    }
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kanjiWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};
    const bool twelveHour = form.ampmPos != 0 || form.kanjiAmpmPos != 0;
    if (form.ampmPos != 0) {
        g.putText(form.ampmPos, t.hour < 12 ? "a" : "p");
        g.put(form.ampmPos, 'm', 2);
    } else if (form.kanjiAmpmPos != 0) {
        g.putKanji(form.kanjiAmpmPos, t.hour < 12 ? "前" : "後");
    }
    const int hour = twelveHour ? (t.hour + 11) % 12 + 1 : t.hour;
    if (form.hourPos) g.putText(form.hourPos, twoDigits(hour));
    if (form.minutePos) g.putText(form.minutePos, twoDigits(t.minute));
    if (form.secondPos) g.putText(form.secondPos, twoDigits(t.second));
    if (form.yearPos) g.putText(form.yearPos, twoDigits(t.year / 100) + twoDigits(t.year));
    if (form.monthPos)
        g.putText(form.monthPos, twoDigits(t.month));
    else if (form.monthNamePos)
        g.putText(form.monthNamePos, months[t.month - 1]);
    if (form.dayPos) g.putText(form.dayPos, twoDigits(t.day));
    if (form.weekdayPos)
        g.putText(form.weekdayPos, weekdays[t.weekday]);
    else if (form.kanjiWeekdayPos)
        g.putKanji(form.kanjiWeekdayPos, kanjiWeekdays[t.weekday]);
    return g;
}

std::string gridRow(const CellGrid& g, int r) {
    return sim::sjis::rowToUtf8(&g.cells[static_cast<size_t>(r * g.width)], static_cast<size_t>(g.width));
}

// ---------------------------------------------------------------- the memory chain

// The chain walks to its end; blocks follow each other without a gap or an overlap (main memory, then
// upper memory from its first block); every owner is DOS, free, or a process whose PSP still has its block.
std::string chainProblem(sim::dos::Kernel& kernel, sim::Machine& m) {
    std::vector<sim::dos::MemoryBlock> blocks;
    try {
        blocks = kernel.memoryBlocks();
    } catch (const sim::dos::DosError& e) {
        return std::string("the memory chain does not walk to its end: ") + e.what();
    }
    std::set<uint16_t> livePsps;
    for (const auto& b : blocks)
        if (b.owner == b.mcb + 1 && m.readWord(FarPtr{b.owner, 0}) == 0x20CD) livePsps.insert(b.owner);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto& b = blocks[i];
        if (i + 1 < blocks.size()) {
            const uint32_t end = uint32_t(b.mcb) + b.size + 1;
            const uint16_t next = blocks[i + 1].mcb;
            if (end != next && next != sim::dos::umbFirstMcb)
                return "the block at " + hex(b.mcb, 4) + " (" + hex(b.size, 4) +
                       " paragraphs) is followed by one at " + hex(next, 4);
        }
        if (b.owner > 8 && !livePsps.count(b.owner))
            return "the block at " + hex(b.mcb, 4) + " is owned by " + hex(b.owner, 4) +
                   ", which is no running or resident program";
    }
    return "";
}

// ---------------------------------------------------------------- holiday tables the day may use

const std::vector<std::string> holidayTables = {
    "1 1 15\r\n2 11\r\n3\r\n4 29\r\n5 3 4 5\r\n6\r\n7\r\n8\r\n9 15\r\n10 10\r\n11 3 23\r\n12 23\r\n",
    "1 1\r\n2\r\n3 21\r\n4\r\n5\r\n6\r\n7 20\r\n8\r\n9 23\r\n10\r\n11\r\n12 24 25\r\n",
};

// The instants around which a clock goes wrong: midnight, month ends, 29 February, year ends.
const std::vector<std::string> criticalInstants = {
    "1999-12-31T23:59:57", "2000-02-28T23:59:58", "2000-02-29T23:59:58", "2023-02-28T23:59:58",
    "2024-02-29T23:59:56", "2024-04-30T23:59:58", "2025-01-31T23:59:59", "2026-06-30T23:59:57",
    "2026-12-20T11:59:58", "2026-07-04T00:00:00", "2087-12-31T23:59:58", "1980-01-01T00:00:00",
};

constexpr uint8_t copyVectors[] = {0x09, 0x0A, 0x18, 0x1C, 0x28, 0x2F};
const char* const hotkeyName = "CTRL+GRPH+Q";
constexpr uint64_t execLimit = 60 * sim::second;
// How far the window may lag the clock: the update loop's wait for a dropped request to come back, 4,096
// port writes, takes about 13 ms (a call for each write).
constexpr uint64_t redrawLag = 20 * sim::ms;

// ---------------------------------------------------------------- one day

// What happens between two pc98sim runs: on the host (the drive changed, DOS told to fail), or the machine
// saved and loaded.
struct Pause {
    std::string replayLine; // the shell command or note for the replay, empty for a plain save and load
    std::function<void()> act;
    bool installationFollows = false;
    bool insideWindow = false; // a save and load right where the machine stands, the window open
};

// A step the day hands to the machine, with what to do just before and what to check when it has run; or a
// pause between two runs.
struct Planned {
    std::optional<Step> step;
    std::function<void()> before;
    std::function<void()> after;
    Pause pause;
};

class Day {
  public:
    Day(const Options& options, Random& random, Report& report, uint32_t number)
        : options_(options), random_(random), overProgram_(options.seed * 0x9E3779B97F4A7C15ull + number),
          report_(report) {
        folder_ = options.workFolder / ("day" + std::to_string(number));
        fs::remove_all(folder_);
        drive_ = folder_ / "drive";
        fs::create_directories(drive_);
        fs::create_directories(folder_ / "replay");
        fs::copy_file(options.program, drive_ / "TOKIPOP.EXE");
        if (!options.testPrograms.empty() && fs::is_directory(options.testPrograms))
            for (const auto& entry : fs::directory_iterator(options.testPrograms))
                if (entry.path().extension() == ".COM")
                    fs::copy_file(entry.path(), drive_ / entry.path().filename());
        printKey_ = fs::exists(drive_ / "PRINTKEY.COM");
        keeper_ = fs::exists(drive_ / "KEEPER.COM");
        originalProgram_ = readHost(drive_ / "TOKIPOP.EXE");
        programBytes_ = originalProgram_;
        writeLongText();
        boot_.upperMemory = random_.chance(40);
        boot_.rows = random_.chance(30) ? 20 : 25;
        boot_.fkeyLine = random_.chance(50);
        boot_.keyRepeat = true;
        boot_.dosVersion = 0x0500;
        if (random_.chance(60)) writeHost(drive_ / "HOLIDAY.TBL", random_.pick(holidayTables));
        system_ = std::make_unique<sim::System>(boot_, drive_);
    }

    ~Day() {
        system_.reset();
        if (report_.passed) fs::remove_all(folder_);
    }

    // Plays until the day's share of virtual time has passed or a promise broke.
    void play(uint64_t length) {
        const uint64_t start = machine().now();
        end_ = start + length;
        morning();
        while (session() && machine().now() < end_) {
        }
        report_.virtualTime += machine().now() - start;
    }

  private:
    sim::Machine& machine() { return system_->machine(); }
    sim::dos::Kernel& kernel() { return system_->kernel(); }

    static std::string readHost(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void writeHost(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }

    void writeLongText() {
        std::string text;
        for (int i = 1; i <= 60; ++i)
            text += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.\r\n";
        writeHost(drive_ / "LONG.TXT", text);
    }

    // ---- the plan

    void step(const std::string& source, std::function<void()> after = {},
              std::function<void()> before = {}) {
        plan_.push_back(Planned{sim::script::parseStep(source), std::move(before), std::move(after), {}});
    }
    void pause(Pause p) { plan_.push_back(Planned{std::nullopt, {}, {}, std::move(p)}); }

    // The day starts: the clock is set (the machine booted at the host's time), programs below TOKIPOP are
    // loaded, and the first installation follows.
    void morning() {
        char clock[32];
        std::snprintf(clock, sizeof clock, "time %04d-%02d-%02dT%02d:%02d:%02d",
                      int(random_.between(1985, 2098)), int(random_.between(1, 12)),
                      int(random_.between(1, 28)), int(random_.between(0, 23)), int(random_.between(0, 59)),
                      int(random_.between(0, 59)));
        step(clock);
        if (random_.chance(30))
            hookProgram(random_.pick(std::vector<std::string>{"09", "0A", "2F", "28"}), false);
        if (random_.chance(30)) step("exec KLINE", exitsWith(0));
        installNext();
    }

    // A run of pc98sim: steps until the plan pauses for the host, or the day ends.
    bool session() {
        std::ostringstream out, err;
        out_ = &out;
        err_ = &err;
        sim::script::Runner runner(*system_, execLimit, true, true);
        runner_ = &runner;
        const sim::script::Runner::NextStep next = [&]() -> std::optional<Step> { return nextStep(); };
        replayLine_.clear();
        try {
            runner.runAll(next, out, err);
            if (pending_) runPendingCheck();
        } catch (const Broken& b) {
            return fail(b.what);
        } catch (const sim::MachineFault& e) {
            return fail(std::string("the machine stopped with a fault: ") + e.what());
        } catch (const sim::TimeLimitReached& e) {
            return fail("the machine did not come back within " + std::to_string(execLimit / sim::second) +
                        " s of virtual time (" + runner.activity() + ")");
        }
        closeReplayLine();
        if (plan_.empty() || plan_.front().step) return true;
        Pause p = std::move(plan_.front().pause);
        plan_.pop_front();
        if (p.installationFollows) startReplay();
        if (!p.replayLine.empty()) replay_.push_back(p.replayLine);
        if (p.act) p.act();
        if (!p.installationFollows && p.replayLine.empty()) reload();
        return true;
    }

    // The Runner asks for the next step: the last one is checked, and the plan refilled when empty. At the
    // prompt the plan may pause, so that the host can act between two pc98sim runs.
    std::optional<Step> nextStep() {
        runPendingCheck();
        out_->str("");
        err_->str("");
        if (plan_.empty()) {
            if (system_->atPrompt()) checkAtPrompt();
            if (machine().now() >= end_ && system_->atPrompt()) return std::nullopt;
            planAction();
        }
        if (!plan_.front().step) {
            // A pause waits for the prompt: a wait may end inside an interrupt handler.
            if (!system_->atPrompt() && !plan_.front().pause.insideWindow)
                plan_.push_front(Planned{sim::script::parseStep("wait 1ms"), {}, {}, {}});
            else
                return std::nullopt; // the host acts before the next run
        }
        Planned p = std::move(plan_.front());
        plan_.pop_front();
        if (p.before) p.before();
        pending_ = std::move(p.after);
        ++report_.actions;
        action_ = p.step->source;
        char at[32];
        std::snprintf(at, sizeof at, "%.3f ", double(machine().now()) / double(sim::second));
        report_.trace += at + p.step->source + "\n";
        replayLine_.push_back(p.step->source);
        return p.step;
    }

    void runPendingCheck() {
        if (!pending_) return;
        auto check = std::move(pending_);
        pending_ = nullptr;
        check();
    }

    // ---- promises that hold whenever the machine is at the prompt

    void checkAtPrompt() {
        const std::string chain = chainProblem(kernel(), machine());
        if (!chain.empty()) broken(chain);
        const std::optional<Copy> copy = findCopy(machine());
        if (copy.has_value() != installed_)
            broken(installed_ ? "the resident copy no longer answers its installation check"
                              : "a resident copy answers although none was installed or it was released");
        if (!copy) return;
        copySegment_ = copy->segment;
        const SettingsArea& s = copy->settings;
        const DisplayForm& form = s.form;
        auto differs = [&](const char* what, unsigned is, unsigned should) {
            if (is != should)
                broken(std::string("the resident copy's ") + what + " is " + std::to_string(is) +
                       ", the last setting given was " + std::to_string(should));
        };
        differs("form", form.formNumber, settings_.form);
        differs("line", s.line, settings_.line);
        differs("line offset", s.lineOffset, settings_.lineOffset);
        differs("column", s.column, settings_.column);
        differs("column offset", s.columnOffset, settings_.columnOffset);
        differs("cursor following (FFh on)", s.followCursor, settings_.follow ? 0xFF : 0x00);
        differs("mode (FFh continuous)", s.hotkey.continuous, settings_.continuous ? 0xFF : 0x00);
        differs("hotkey switch (function 02h, FFh on)", copy->enabled, settings_.enabled ? 0xFF : 0x00);
    }

    std::function<void()> exitsWith(int code) {
        return [this, code] {
            if (lastExit() != code)
                broken("\"" + action_ + "\" ended with exit code " + std::to_string(lastExit()) + ", not " +
                       std::to_string(code) + "; it wrote: " + sim::sjis::toUtf8(out_->str() + err_->str()));
        };
    }
    int lastExit() { return runner_->lastExitCode(); }

    // ---- actions

    struct Settings {
        uint8_t form = 1, line = 0, lineOffset = 0, column = 0, columnOffset = 0;
        bool continuous = false, follow = false, enabled = true;
    };

    std::string placeOption(char letter, uint8_t& place, uint8_t& offset) {
        place = static_cast<uint8_t>(random_.below(100));
        offset = random_.chance(30) ? static_cast<uint8_t>(random_.below(100)) : 0;
        std::string o = std::string(" -") + letter + std::to_string(place);
        if (offset != 0) o += "-" + std::to_string(offset);
        return o;
    }

    // The next installation, with settings drawn for it; the replay starts from the machine just before.
    void installNext() {
        pause(Pause{"", [] {}, true});
        Settings s;
        s.form = static_cast<uint8_t>(random_.between(1, formCount));
        s.continuous = random_.chance(40);
        s.follow = random_.chance(30);
        std::string options =
            " -T" + std::to_string(s.form) + (s.continuous ? " -O+" : " -O-") + (s.follow ? " -F+" : " -F-");
        options += placeOption('L', s.line, s.lineOffset);
        options += placeOption('C', s.column, s.columnOffset);
        // Now and then DOS refuses every memory call: the installation either manages without (it needs no
        // block of its own in main memory) or fails with its message and leaves nothing behind.
        const bool memoryRefused = random_.chance(10);
        if (memoryRefused)
            pause(Pause{"# the soak makes DOS refuse INT 21h 48h, 49h, 4Ah and 58h for the next step",
                        [this] { kernel().faults().refuseMemory = true; }});
        step(
            "exec TOKIPOP" + options,
            [this, s, memoryRefused] {
                kernel().faults().refuseMemory = false;
                if (memoryRefused && lastExit() != 0) {
                    if (err_->str().empty())
                        broken("an installation without memory failed without a message");
                    if (vectorTable() != vectorsBefore_)
                        broken(
                            "an installation that failed for want of memory left interrupt vectors changed");
                    return installNext();
                }
                exitsWith(0)();
                if (err_->str().size() != 0)
                    broken("the installation wrote an error: " + sim::sjis::toUtf8(err_->str()));
                checkHolidayLine();
                settings_ = s;
                installed_ = true;
                takenOver_.clear();
                ++report_.installations;
            },
            [this] { vectorsBefore_ = vectorTable(); });
    }

    void checkHolidayLine() {
        const std::string out = sim::sjis::toUtf8(out_->str());
        const std::string table = readHost(drive_ / "HOLIDAY.TBL");
        const bool read = out.find("holiday.tbl を読み込みました") != std::string::npos;
        const bool none = out.find("祝日テーブルがないため") != std::string::npos;
        if (table.empty() ? !none : !read)
            broken(std::string("the installation did not report the holiday.tbl ") +
                   (table.empty() ? "missing" : "it read") + ": " + out);
    }

    std::vector<uint8_t> vectorTable() {
        const uint8_t* ivt = machine().at(FarPtr{0, 0});
        return {ivt, ivt + 0x400};
    }

    void planAction() {
        struct Choice {
            unsigned weight;
            std::function<void()> plan;
        };
        const std::vector<Choice> choices = {
            {20, [this] { idle(); }},
            {14, [this] { command(); }},
            {12, [this] { typing(); }},
            {22, [this] { holdHotkey(); }},
            {6, [this] { changeCopy(); }},
            {3, [this] { releaseAndInstall(); }},
            {3,
             [this] {
                 hookProgram(random_.pick(std::vector<std::string>{"09", "0A", "18", "1C", "28", "2F", "21"}),
                             true);
             }},
            {3, [this] { windows(); }},
            {5, [this] { jumpClock(); }},
            {3, [this] { saveAndLoad(); }},
            {2, [this] { rewriteProgramFile(); }},
            {2, [this] { changeHolidayTable(); }},
        };
        if (!overProgramPlanned_ && installed_ && settings_.enabled && holdHotkeyOverProgram()) return;
        unsigned total = 0;
        for (const Choice& c : choices) total += c.weight;
        unsigned r = static_cast<unsigned>(random_.below(total));
        for (const Choice& c : choices) {
            if (r < c.weight) return c.plan();
            r -= c.weight;
        }
    }

    // Now and then a long pause, but never past the day's end: the soak plays the time it was asked for.
    void idle() {
        const uint64_t ms = random_.chance(20) ? random_.between(10000, 600000) : random_.between(50, 5000);
        const uint64_t left = (end_ - std::min(end_, machine().now())) / sim::ms;
        step("wait " + std::to_string(std::min(ms, std::max<uint64_t>(left, 1))) + "ms");
    }

    void command() {
        static const std::vector<std::string> commands = {
            "DIR", "VER", "MEM", "CLS", "TYPE LONG.TXT", "SET SOAK=day", "ECHO a user's day", "DIR Z:"};
        step("exec " + random_.pick(commands), exitsWith(0));
    }

    // Characters to type; while the hotkey is down only keys without SHIFT, and never the hotkey's own Q,
    // whose release would end the hold.
    std::string someCharacters(size_t n, bool whileHeld) {
        static const std::string held = "abcdefghijklmnoprstuvwxyz0123456789";
        static const std::string any = held + "qABCDEFGHIJKLMNOPQRSTUVWXYZ-=.,/";
        const std::string& from = whileHeld ? held : any;
        std::string s;
        for (size_t i = 0; i < n; ++i) s += from[random_.below(from.size())];
        return s;
    }

    // Keys typed while DOS waits at its prompt are its type-ahead: a command line typed there runs at RETURN.
    // Keys typed just before a program starts are the program's.
    void typing() {
        if (random_.chance(50)) return readKeys();
        static const std::vector<std::string> lines = {"VER", "SET", "ECHO typed at the prompt"};
        step("type " + random_.pick(lines) + "\\r");
        step("wait " + std::to_string(random_.between(100, 600)) + "ms");
    }

    // A key typed outside the hotkey reaches DOS, unless a continuous window takes it as the key that closes
    // it.
    void deliver(const std::string& text) {
        for (char c : text) {
            if (closingKeyDue_) {
                closingKeyDue_ = false;
                continue;
            }
            pendingKeys_ += c;
        }
    }

    // PRINTKEY, real code, waits in the CRT BIOS (through the copy's INT 18h hook) for one key and ends
    // with its character: the first of the keys waiting.
    void readOneKeyInTheBios() {
        step("exec PRINTKEY", [this] {
            const char first = pendingKeys_[0];
            const std::string out = out_->str();
            if (lastExit() != static_cast<uint8_t>(first) || out.empty() || out.back() != first)
                broken(std::string("the first key waiting was '") + first + "', PRINTKEY read '" +
                       (out.empty() ? std::string() : out.substr(out.size() - 1)) + "' (exit code " +
                       std::to_string(lastExit()) + ")");
            pendingKeys_.erase(0, 1);
        });
    }

    // Keys typed as a program starts, which it reads as they come: one for PRINTKEY (a key it leaves would be
    // the prompt's), several for KEYS polling.
    void readKeys() {
        const bool oneKey = printKey_ && random_.chance(30);
        const std::string text = someCharacters(oneKey ? 1 : random_.between(1, 5), false);
        step("type " + text, {}, [this, text] { deliver(text); });
        if (oneKey) return readOneKeyInTheBios();
        step("exec KEYS " + std::to_string(random_.between(50, 1500)), [this] {
            exitsWith(0)();
            if (pendingKeys_ != out_->str())
                broken("the keys typed outside the hotkey were \"" + pendingKeys_ +
                       "\", DOS gave the program \"" + out_->str() + "\"");
            pendingKeys_.clear();
        });
    }

    // The hotkey held for a while, keys typed while it is down, maybe a critical error in the clock's own DOS
    // calls; after the release the window closes (in continuous mode at the next key) and the screen is back
    // as it was.
    void holdHotkey() {
        if (!installed_) return idle();
        if (!settings_.enabled) return holdSwitchedOffHotkey();
        if (overProgram_.chance(5)) holdHotkeyOverProgram();
        const bool criticalError = random_.chance(10);
        if (criticalError) {
            const auto errors = static_cast<uint16_t>(random_.between(1, 3));
            pause(Pause{"# the soak raises a critical error in the next " + std::to_string(errors) +
                            " INT 21h 2Ch calls",
                        [this, errors] {
                            kernel().faults().criticalErrorFunction = 0x2C;
                            kernel().faults().criticalErrors = errors;
                        }});
        }
        step("press " + std::string(hotkeyName), {}, [this] {
            before_ = Screen::read(machine());
            if (settings_.continuous) closingKeyDue_ = true;
        });
        const uint64_t hold = random_.chance(15) ? random_.between(1, 30) : random_.between(50, 6000);
        // Keys typed while the hotkey is down are dropped, but a held key repeats (from 500 ms on) as a break
        // and a make 1 ms apart, and a key that lands in that gap finds the hotkey up and goes through, as
        // on the machine. So keys are typed during a hold only before its repeat starts, or once a key typed
        // earlier in the hold has taken the repeat over (and, released, ended it).
        uint64_t held = 0;
        bool repeatEnded = false;
        while (held < hold) {
            const uint64_t slice = std::min<uint64_t>(hold - held, random_.between(5, 900));
            held += slice;
            const bool saveHere = random_.chance(10);
            // At the prompt the window opens at the next idle call, within milliseconds of the press.
            const bool opened = held >= 50;
            step("wait " + std::to_string(slice) + "ms", [this, saveHere, opened] {
                checkScreenOrWindow(true, opened ? Window::open : Window::either);
                if (saveHere && popupBusy()) saveWhileOpen();
            });
            if (held < hold && (held < 450 || repeatEnded) && random_.chance(25)) {
                step("type " + someCharacters(random_.between(1, 3), true));
                repeatEnded = true;
            }
        }
        step("release " + std::string(hotkeyName));
        if (settings_.continuous) {
            // A continuous window stays open after the release, through shift keys and the hotkey again.
            step("wait " + std::to_string(random_.between(30, 800)) + "ms",
                 [this] { checkScreenOrWindow(true, Window::open); });
            if (random_.chance(30)) {
                const std::string keys = random_.chance(50) ? "SHIFT" : hotkeyName;
                step("press " + keys);
                step("wait " + std::to_string(random_.between(1, 300)) + "ms");
                step("release " + keys);
                step("wait 40ms", [this] { checkScreenOrWindow(true, Window::open); });
            }
            const std::string closer = someCharacters(1, false);
            step("type " + closer, {}, [this, closer] { deliver(closer); });
        }
        step("wait 300ms", [this] {
            if (popupBusy())
                broken("the window is still open 300 ms after the hotkey was released" +
                       std::string(settings_.continuous ? " and a key was typed" : ""));
            const std::string d = firstDifference(before_, Screen::read(machine()), {});
            if (!d.empty()) broken("the screen is not as the window found it: " + d);
            kernel().faults().criticalErrors = 0;
        });
    }

    // The hotkey held while a real program runs, as a user pops the clock up over it: the window opens from
    // the vertical-sync interrupt and shows the clock; once it has closed the program's screen is back, and
    // the program ends with its own result: KEEPER saw nothing change in its registers and flags (a
    // continuous window is closed by a key 50 ms after the release). KEEPER 2
    // runs for more than a second, past the last look. It comes as soon as a day's copy can have it, and
    // then now and then before a hold at the prompt. While Windows runs the window opens only at DOS idle
    // points, which a running program never reaches.
    bool holdHotkeyOverProgram() {
        if (!keeper_ || windowsRunning_) return false;
        overProgramPlanned_ = true;
        const uint64_t press = overProgram_.between(50, 250), hold = overProgram_.between(100, 350);
        step("after " + std::to_string(press) + "ms press " + hotkeyName, {}, [this, press, hold] {
            sim::script::Timeline& timeline = runner_->timeline();
            const uint64_t now = machine().now();
            programScreenLookedAt_ = false;
            timeline.at(now + press * sim::ms, [this] { before_ = Screen::read(machine()); });
            timeline.at(now + (press + hold / 2) * sim::ms, [this] { lookAtWindowOverProgram(true); });
            timeline.at(now + (press + hold + 300) * sim::ms, [this] {
                if (popupBusy()) broken("the window over KEEPER is still open 300 ms after the release");
                const std::string d = firstDifference(before_, Screen::read(machine()), {});
                if (!d.empty()) broken("KEEPER's screen is not as the window found it: " + d);
                programScreenLookedAt_ = true;
            });
        });
        step("after " + std::to_string(press + hold) + "ms release " + hotkeyName);
        if (settings_.continuous) // a key closes the window, and goes no further
            step("after " + std::to_string(press + hold + 50) + "ms type " +
                 std::string(1, static_cast<char>('a' + overProgram_.below(16))));
        step("exec KEEPER 2", [this] {
            exitsWith(0)();
            if (out_->str() != "KEEPER: keeping the registers\r\nKEEPER: 0 changes seen\r\n")
                broken("KEEPER saw its registers or flags changed: " + out_->str());
            if (!programScreenLookedAt_) broken("KEEPER ended before its screen was looked at");
            ++report_.windowsOverPrograms;
        });
        return true;
    }

    // A window caught between two digits, or before its first pass, is looked at again 5 ms later.
    void lookAtWindowOverProgram(bool mayRetry) {
        const std::string problem = screenOrWindowProblem(Window::open);
        if (problem.empty()) return;
        if (!mayRetry) broken(problem + " (over KEEPER)");
        runner_->timeline().at(machine().now() + 5 * sim::ms, [this] { lookAtWindowOverProgram(false); });
    }

    // Switched off, the hotkey is a key like any other: no window, and its one key code (held for less than
    // the repeat delay) reaches the prompt's line, a graphic character that waits there for a trail byte
    // without a cell on the screen; BS takes it back.
    void holdSwitchedOffHotkey() {
        step("press " + std::string(hotkeyName), {}, [this] { before_ = Screen::read(machine()); });
        step("wait " + std::to_string(random_.between(20, 450)) + "ms",
             [this] { checkScreenOrWindow(false, Window::closed); });
        step("release " + std::string(hotkeyName));
        step("wait 100ms", [this] { checkScreenOrWindow(false, Window::closed); });
        step("press BS");
        step("release BS");
        step("wait 50ms", [this] { checkScreenOrWindow(false, Window::closed); });
    }

    bool popupBusy() { return installed_ && residentBlockAt(copySegment()).popupBusy != 0; }
    uint16_t copySegment() { return copySegment_; }

    // While no window is open the screen is what the activity left; while one is, it shows the machine's date
    // and time to the second, and nothing outside it has changed. A window caught between two digits, or
    // before its first pass, is read again 5 ms later: only a second disagreement breaks the promise.
    enum class Window { either, open, closed };

    void checkScreenOrWindow(bool mayRetry, Window expected = Window::either) {
        const std::string problem = screenOrWindowProblem(expected);
        if (problem.empty()) return;
        if (!mayRetry) broken(problem);
        plan_.push_front(Planned{sim::script::parseStep("wait 5ms"),
                                 {},
                                 [this, expected] { checkScreenOrWindow(false, expected); },
                                 {}});
    }

    std::string screenOrWindowProblem(Window expected) {
        const Screen now = Screen::read(machine());
        if (popupBusy() && expected == Window::closed)
            return "a window is open while the hotkey is switched off";
        if (!popupBusy()) {
            if (expected == Window::open)
                return "the hotkey asked for the window at the prompt, and none is open";
            const std::string d = firstDifference(before_, now, {});
            return d.empty() ? "" : "no window is open, yet the screen changed: " + d;
        }
        ++report_.windowsSeen;
        const ResidentBlock& b = residentBlockAt(copySegment());
        const DisplayForm& form = b.settings.form;
        const int top = b.windowOrigin / 160, left = b.windowLeft, width = form.width, height = form.height;
        const std::string outside = firstDifference(before_, now, [&](int r, int c) {
            return r >= top && r < top + height && c >= left - 1 && c <= left + width;
        });
        if (!outside.empty()) return "a window is open and the screen outside it changed: " + outside;
        // The window shows the clock as the update loop last read it: now, or at most a redraw's lag ago,
        // when a held hotkey's repeat dropped the request and the loop waited for it to come back.
        const CellGrid want = expectedInterior(form, kernel().now());
        const uint64_t lagFrom = machine().now() > redrawLag ? machine().now() - redrawLag : 0;
        const CellGrid lagging = expectedInterior(form, kernel().clockAt(lagFrom));
        auto shows = [&](const CellGrid& grid) {
            for (int r = 0; r < grid.rows; ++r) {
                const int row = top + 1 + r;
                if (row >= 25) return r;
                for (int i = 0; i < grid.width; ++i)
                    if (now.chars[row * 80 + left + 1 + i] != grid.cells[r * grid.width + i]) return r;
            }
            return -1;
        };
        const int differs = shows(want);
        if (differs < 0 || shows(lagging) < 0) return "";
        const int row = std::min(top + 1 + differs, 24);
        return "the window shows \"" +
               sim::sjis::rowToUtf8(&now.chars[row * 80 + left + 1], static_cast<size_t>(want.width)) +
               "\" where the clock says \"" + gridRow(want, differs) + "\"";
    }

    // A run of TOKIPOP that changes the resident copy: the form, the placement, the mode, the hotkey switch.
    void changeCopy() {
        if (!installed_) return installNext();
        Settings s = settings_;
        std::string options;
        switch (random_.below(5)) {
        case 0:
            s.form = static_cast<uint8_t>(random_.between(1, formCount));
            options = " -T" + std::to_string(s.form);
            break;
        case 1:
            options = placeOption('L', s.line, s.lineOffset) + placeOption('C', s.column, s.columnOffset);
            break;
        case 2:
            s.continuous = !s.continuous;
            options = s.continuous ? " -O+" : " -O-";
            break;
        case 3:
            s.follow = !s.follow;
            options = s.follow ? " -F+" : " -F-";
            break;
        default:
            s.enabled = !s.enabled;
            options = " -S";
            break;
        }
        step("exec TOKIPOP" + options, [this, s] {
            exitsWith(0)();
            settings_ = s;
        });
    }

    // TOKIPOP -R: refused while a later program holds one of the copy's vectors; otherwise the vectors are
    // those from before the installation, except the ones other programs took since, and a new copy follows.
    void releaseAndInstall() {
        if (!installed_) return installNext();
        step("exec TOKIPOP -R", [this] {
            bool blocked = false;
            for (uint8_t v : copyVectors) blocked = blocked || takenOver_.count(v);
            if (blocked) {
                if (lastExit() == 0 ||
                    sim::sjis::toUtf8(err_->str()).find("解放できません") == std::string::npos)
                    broken(
                        "a release while a later program holds a vector of the copy was not refused with its "
                        "message");
                return;
            }
            exitsWith(0)();
            installed_ = false;
            const std::vector<uint8_t> now = vectorTable();
            for (unsigned v = 0; v < 256; ++v) {
                if (takenOver_.count(static_cast<uint8_t>(v))) continue;
                if (std::memcmp(&now[v * 4], &vectorsBefore_[v * 4], 4) != 0)
                    broken("after the release INT " + hex(v, 2) + " is not as before the installation");
            }
        });
        step("wait " + std::to_string(random_.between(50, 2000)) + "ms", [this] {
            if (!installed_) installNext();
        });
    }

    // A resident program of another maker: below TOKIPOP at the start of the day, above it later. The
    // fixture HOOK, or its twin in real code RHOOK when the drive has it.
    void hookProgram(const std::string& vector, bool above) {
        if (hooks_ >= 4) return idle();
        ++hooks_;
        const bool real = fs::exists(drive_ / "RHOOK.COM") && random_.chance(50);
        step(std::string(real ? "exec RHOOK " : "exec HOOK ") + vector, [this, vector, above] {
            exitsWith(0)();
            if (above) takenOver_.insert(static_cast<uint8_t>(std::stoi(vector, nullptr, 16)));
        });
    }

    void windows() {
        windowsRunning_ = !windowsRunning_;
        step(windowsRunning_ ? "windows start" : "windows end");
    }

    void jumpClock() {
        step("time " + random_.pick(criticalInstants));
        if (random_.chance(70)) holdHotkey();
    }

    void saveAndLoad() { pause(Pause{"", {}}); }

    // The machine saved while a window is open. Where the CPU stands in real code (the pop-up), the run
    // ends there and the next one goes on in the machine loaded from the state file. Where it stands inside
    // a native routine of the machine, whose frames no state file holds, the state file holds the open
    // window and the copy busy with it, the loaded machine is looked at, not run, and the running machine
    // goes on undisturbed.
    void saveWhileOpen() {
        if (system_->canStopHere()) {
            plan_.push_front(Planned{std::nullopt, {}, {}, Pause{"", {}, false, true}});
            ++report_.reloadsInsideWindow;
            return;
        }
        const fs::path state = folder_ / "open-window.state";
        system_->save(state);
        const Screen shown = Screen::read(machine());
        const uint16_t segment = copySegment();
        {
            const std::unique_ptr<sim::System> saved = sim::System::load(state, drive_);
            if (!(Screen::read(saved->machine()) == shown) || residentBlockAt(segment).popupBusy == 0)
                broken("a machine saved with the window open loads without that window");
        }
        machine().makeCurrent();
        fs::remove(state);
    }

    void reload() {
        const fs::path state = folder_ / "machine.state";
        system_->save(state);
        system_.reset();
        system_ = sim::System::load(state, drive_);
    }

    // A maintenance command stores the text block the other way in the program file; sometimes DOS fails the
    // write or the file is read-only. A failure must be reported and leave the file as it was.
    void rewriteProgramFile() {
        const bool plainNow = programBytes_ != originalProgram_;
        const std::string keyword = plainNow ? "SEALTEXTS" : "OPENTEXTS";
        const unsigned fault =
            static_cast<unsigned>(random_.below(5)); // 0, 1: none; 2 fails; 3 short; 4 read-only
        const fs::path file = drive_ / "TOKIPOP.EXE";
        if (fault >= 2) {
            static const char* const notes[] = {"", "", "# the soak makes the next file write fail",
                                                "# the soak makes the next file write come up short",
                                                "chmod a-w DRIVE/TOKIPOP.EXE"};
            pause(Pause{notes[fault], [this, fault, file] {
                            sim::dos::Faults& f = kernel().faults();
                            if (fault == 2) f.failingWrites = 1, f.writeFails = true;
                            if (fault == 3)
                                f.failingWrites = 1,
                                f.shortWriteBytes = static_cast<uint16_t>(random_.between(1, 2000));
                            if (fault == 4)
                                fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
                        }});
        }
        step("exec TOKIPOP " + keyword, [this, fault, file] {
            sim::dos::Faults& f = kernel().faults();
            f.failingWrites = 0;
            f.writeFails = false;
            const bool shouldFail = fault >= 2;
            const std::string now = readHost(file);
            if (shouldFail) {
                if (lastExit() != 1 || err_->str().find("TOKIPOP.EXE") == std::string::npos)
                    broken("a rewrite of the program file that DOS failed did not say so");
                if (now != programBytes_) broken("a failed rewrite left the program file changed");
            } else {
                exitsWith(0)();
                if (now == programBytes_ || now.size() != programBytes_.size())
                    broken("the rewrite did not store the text block the other way");
                programBytes_ = now;
            }
        });
        if (fault == 4)
            pause(Pause{"chmod u+w DRIVE/TOKIPOP.EXE", [file] {
                            fs::permissions(file, fs::perms::owner_write, std::filesystem::perm_options::add);
                        }});
    }

    // holiday.tbl changes between two installations: a new copy reads the table that lies there now.
    void changeHolidayTable() {
        const unsigned which = static_cast<unsigned>(random_.below(holidayTables.size() + 1));
        const fs::path table = drive_ / "HOLIDAY.TBL";
        pause(Pause{which < holidayTables.size() ? "cp " + tableFile(which) + " DRIVE/HOLIDAY.TBL"
                                                 : "rm -f DRIVE/HOLIDAY.TBL",
                    [this, which, table] {
                        if (which < holidayTables.size())
                            writeHost(table, holidayTables[which]);
                        else
                            fs::remove(table);
                    }});
        if (installed_) releaseAndInstall();
    }

    std::string tableFile(unsigned which) {
        const fs::path p = folder_ / "replay" / ("holiday" + std::to_string(which) + ".tbl");
        if (!fs::exists(p)) writeHost(p, holidayTables[which]);
        return p.string();
    }

    // ---- the replay

    // The machine and the drive as they are before an installation, so that pc98sim can start from there.
    void startReplay() {
        const fs::path replay = folder_ / "replay";
        system_->save(replay / "start.state");
        fs::remove_all(replay / "start-drive");
        fs::copy(drive_, replay / "start-drive", fs::copy_options::recursive);
        replay_.clear();
        replay_.push_back("cp " + (replay / "start.state").string() + " " +
                          (replay / "machine.state").string() + " && rm -rf " + (replay / "drive").string() +
                          " && cp -r " + (replay / "start-drive").string() + " " +
                          (replay / "drive").string());
    }

    std::string quoted(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    void closeReplayLine() {
        if (replayLine_.empty()) return;
        const fs::path replay = folder_ / "replay";
        std::string line = options_.pc98sim.string() + " --state " + (replay / "machine.state").string() +
                           " --drive " + (replay / "drive").string();
        for (const std::string& s : replayLine_) line += " " + quoted(s);
        replay_.push_back(line);
        replayLine_.clear();
    }

    bool fail(const std::string& what) {
        closeReplayLine();
        report_.passed = false;
        std::ostringstream r;
        r << "seed " << options_.seed << ", at " << double(machine().now()) / double(sim::second)
          << " s of the day's virtual time: " << what << "\n  the step: \"" << action_ << "\"\n"
          << "  replay from the last installation (DRIVE is " << (folder_ / "replay" / "drive").string()
          << "):\n";
        for (const std::string& l : replay_) r << "    " << l << "\n";
        report_.failure = r.str();
        return false;
    }

    const Options& options_;
    Random& random_;
    // Draws for the windows over a running program, apart from the day's own: with or without them a seed
    // plays the same actions.
    Random overProgram_;
    Report& report_;
    fs::path folder_, drive_;
    sim::BootConfig boot_;
    std::unique_ptr<sim::System> system_;
    uint64_t end_ = 0;
    std::deque<Planned> plan_;
    std::function<void()> pending_;
    std::ostringstream* out_ = nullptr;
    std::ostringstream* err_ = nullptr;
    sim::script::Runner* runner_ = nullptr;
    std::string action_;
    std::vector<std::string> replayLine_;
    std::vector<std::string> replay_;

    // the model of what the day has done
    bool installed_ = false;
    uint16_t copySegment_ = 0;
    Settings settings_;
    std::vector<uint8_t> vectorsBefore_;
    std::set<uint8_t> takenOver_;
    unsigned hooks_ = 0;
    bool windowsRunning_ = false;
    std::string pendingKeys_; // typed for the program that runs next
    bool closingKeyDue_ = false;
    Screen before_;
    std::string originalProgram_, programBytes_;
    bool printKey_ = false; // the real test program that reads a key in the BIOS is on the drive
    bool keeper_ = false;   // the real test program that keeps its registers and flags is on the drive
    bool overProgramPlanned_ = false;    // a window over KEEPER is in the day's plan
    bool programScreenLookedAt_ = false; // the screen was looked at after the window over KEEPER closed
};

} // namespace

Report play(const Options& options) {
    Report report;
    Random random(options.seed);
    fs::create_directories(options.workFolder);
    while (report.passed && report.virtualTime < options.virtualTime) {
        const uint64_t left = options.virtualTime - report.virtualTime;
        const uint64_t length = std::min<uint64_t>(left, random.between(10, 90) * 60 * sim::second);
        Day day(options, random, report, report.days++);
        day.play(length);
    }
    return report;
}

} // namespace soak
