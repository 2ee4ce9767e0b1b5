#include "sim/script/steps.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <utility>

#include "sim/dos/console.h"
#include "sim/dos/sjis.h"
#include "sim/render/screen.h"
#include "sim/system.h"

namespace sim::script {

namespace {

// Names must be in upper case here, because scanCodeOf compares them with the upper-cased input.
struct KeyName {
    const char* name;
    uint8_t scan;
};

// The keys without a character of their own, and the function keys.
constexpr KeyName namedKeys[] = {
    {"ESC", 0x00},  {"BS", 0x0E},    {"TAB", 0x0F},  {"RETURN", 0x1C}, {"SPACE", 0x34}, {"INS", 0x38},
    {"DEL", 0x39},  {"UP", 0x3A},    {"LEFT", 0x3B}, {"RIGHT", 0x3C},  {"DOWN", 0x3D},  {"HOME", 0x3E},
    {"STOP", 0x60}, {"SHIFT", 0x70}, {"CAPS", 0x71}, {"KANA", 0x72},   {"GRPH", 0x73},  {"CTRL", 0x74},
    {"F1", 0x62},   {"F2", 0x63},    {"F3", 0x64},   {"F4", 0x65},     {"F5", 0x66},    {"F6", 0x67},
    {"F7", 0x68},   {"F8", 0x69},    {"F9", 0x6A},   {"F10", 0x6B},    {"F11", 0x52},   {"F12", 0x53},
    {"F13", 0x54},  {"F14", 0x55},   {"F15", 0x56},
};

// The character keys of the PC-98 keyboard and what they type without and with SHIFT (0: nothing):
//
//   scan   01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 1A 1B 26 27 28 30 31 32 33 34
//   plain   1  2  3  4  5  6  7  8  9  0  -  ^  \  @  [  ;  :  ]  ,  .  /  _  blank
//   SHIFT   !  "  #  $  %  &  '  (  )     =  `  |  ~  {  +  *  }  <  >  ?  _  blank
//
// and the letters, lower case plain and upper case with SHIFT: QWERTYUIOP 10h-19h, ASDFGHJKL 1Dh-25h,
// ZXCVBNM 29h-2Fh.
struct CharacterKey {
    uint8_t scan;
    char plain, shifted;
};
// The blank is listed so that it can be typed; as a key name it is refused by scanCodeOf, which
// knows it as SPACE.
constexpr CharacterKey characterKeys[] = {
    {0x01, '1', '!'}, {0x02, '2', '"'},  {0x03, '3', '#'},  {0x04, '4', '$'}, {0x05, '5', '%'},
    {0x06, '6', '&'}, {0x07, '7', '\''}, {0x08, '8', '('},  {0x09, '9', ')'}, {0x0A, '0', 0},
    {0x0B, '-', '='}, {0x0C, '^', '`'},  {0x0D, '\\', '|'}, {0x1A, '@', '~'}, {0x1B, '[', '{'},
    {0x26, ';', '+'}, {0x27, ':', '*'},  {0x28, ']', '}'},  {0x30, ',', '<'}, {0x31, '.', '>'},
    {0x32, '/', '?'}, {0x33, '_', 0},    {0x34, ' ', 0},
};
// A letter's place in its row is added to the row's first scan code, so both arrays must keep the
// same order: S is at index 1 of the second row, which gives 1Dh + 1 = 1Eh.
constexpr std::string_view letterRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
constexpr uint8_t letterRowStart[] = {0x10, 0x1D, 0x29};

std::string upper(std::string_view s) {
    std::string u(s);
    // toupper is undefined for negative values, which a plain char holding a byte from 80h up may
    // have, hence the cast to unsigned char.
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Gives the same code for both cases of a letter and -1 for anything else; a caller that cares
// about SHIFT has to look at the case itself.
int letterScan(char c) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (size_t row = 0; row < 3; ++row)
        if (size_t i = letterRows[row].find(u); i != std::string_view::npos && u != 0)
            return letterRowStart[row] + static_cast<int>(i);
    return -1;
}

// For messages: control characters and DEL become \xNN (ESC shows as \x1B), while bytes from 80h
// up pass unchanged, so UTF-8 text stays readable.
std::string printable(std::string_view s) {
    std::string shown;
    for (unsigned char c : s) {
        if (c >= 0x20 && c != 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            shown += buf;
        }
    }
    return shown;
}

// Accepts nothing but decimal digits: from_chars takes no blank or sign for an unsigned value, the
// end test refuses trailing characters, and a value too large for unsigned is an error too. The
// message quotes whole, the complete text the number was cut from.
unsigned number(std::string_view text, const char* what, std::string_view whole) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw InputError(std::string("bad ") + what + " \"" + std::string(whole) + "\"");
    return value;
}

// month must be 1 to 12, since it indexes the table; parseClockTime tests it first.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The text of a type step: RETURN may be written \r or \n, a backslash before them \\; any other backslash
// stands for itself (A:\DOS).
std::string typedText(std::string_view written) {
    std::string text;
    for (size_t i = 0; i < written.size(); ++i) {
        // A backslash at the very end sees 0 here and is kept. Because \n and \r are taken
        // wherever they occur, A:\new would type A:, RETURN, ew; it has to be written A:\\new.
        const char next = i + 1 < written.size() ? written[i + 1] : 0;
        if (written[i] == '\\' && (next == 'r' || next == 'n' || next == '\\')) {
            text += next == '\\' ? '\\' : '\r';
            ++i;
        } else {
            text += written[i];
        }
    }
    return text;
}

uint16_t cellAt(Machine& machine, unsigned index) {
    // A text cell is a 16-bit word, so cell 81 (row 1, column 1) lies at offset 162.
    return machine.readWord(FarPtr{textSegment, static_cast<uint16_t>(index * 2)});
}

} // namespace

// Named keys are tried first, then letters, then the other keys by the character they type without
// SHIFT. A shifted character is no key name: "1" is found, "!" is not.
uint8_t scanCodeOf(std::string_view name) {
    const std::string u = upper(name);
    for (const auto& k : namedKeys)
        if (u == k.name) return k.scan;
    if (name.size() == 1) {
        if (int scan = letterScan(name[0]); scan >= 0) return static_cast<uint8_t>(scan);
        for (const auto& k : characterKeys)
            if (name[0] == k.plain && k.plain != ' ') return k.scan;
    }
    throw InputError("unknown key \"" + printable(name) + "\"");
}

// CTRL+GRPH+Q gives 74h, 73h, 10h. An empty name is refused at the start, in the middle and at the
// end: after "CTRL+" the loop goes round once more with nothing left.
std::vector<uint8_t> parseKeys(std::string_view keys) {
    std::vector<uint8_t> scans;
    for (;;) {
        const size_t plus = keys.find('+');
        const std::string_view name = keys.substr(0, plus);
        if (name.empty()) throw InputError("a key name is missing in \"" + printable(keys) + "\"");
        scans.push_back(scanCodeOf(name));
        if (plus == std::string_view::npos) return scans;
        keys.remove_prefix(plus + 1);
    }
}

namespace {

// The name a key is written with in a step: its name, its letter, or the character it types unshifted.
std::string nameOf(uint8_t scan) {
    for (const auto& k : namedKeys)
        if (k.scan == scan) return k.name;
    for (size_t row = 0; row < 3; ++row)
        if (scan >= letterRowStart[row] && scan < letterRowStart[row] + letterRows[row].size())
            return std::string(1, letterRows[row][scan - letterRowStart[row]]);
    for (const auto& k : characterKeys)
        if (k.scan == scan && k.plain != ' ') return std::string(1, k.plain);
    char code[8];
    std::snprintf(code, sizeof code, "%02Xh", scan);
    return code;
}

} // namespace

std::string keyNames(const std::vector<uint8_t>& scans) {
    static constexpr uint8_t shiftKeys[] = {scan::shift, scan::ctrl, scan::grph, scan::caps, scan::kana};
    auto rank = [](uint8_t scan) {
        const auto* shift = std::find(std::begin(shiftKeys), std::end(shiftKeys), scan);
        return shift != std::end(shiftKeys) ? int(shift - std::begin(shiftKeys)) - 8 : int(scan);
    };
    std::vector<uint8_t> ordered = scans;
    std::sort(ordered.begin(), ordered.end(), [&](uint8_t a, uint8_t b) { return rank(a) < rank(b); });
    std::string names;
    for (uint8_t scan : ordered) names += (names.empty() ? "" : "+") + nameOf(scan);
    return names;
}

Keystroke keystrokeOf(char c) {
    if (c == '\n' || c == '\r') return {0x1C, false};
    if (c == '\t') return {0x0F, false};
    // Upper case means SHIFT, whatever the state of the CAPS key.
    if (int scan = letterScan(c); scan >= 0) return {static_cast<uint8_t>(scan), c >= 'A' && c <= 'Z'};
    for (const auto& k : characterKeys) {
        if (c == k.plain) return {k.scan, false};
        // The test against 0 keeps a NUL character from matching the keys that type nothing with
        // SHIFT.
        if (c == k.shifted && c != 0) return {k.scan, true};
    }
    throw InputError("the keyboard cannot type \"" + printable(std::string_view(&c, 1)) + "\"");
}

uint64_t parseDuration(std::string_view text) {
    struct Unit {
        const char* suffix;
        uint64_t size;
    };
    static constexpr Unit units[] = {{"us", us}, {"ms", ms}, {"s", second}};
    constexpr uint64_t longest = 24 * 3600 * second;
    for (const auto& unit : units) {
        const std::string_view suffix = unit.suffix;
        if (text.size() <= suffix.size() || !text.ends_with(suffix)) continue;
        const std::string_view digits = text.substr(0, text.size() - suffix.size());
        // Every unit ends in "s", so the text before the suffix must end in a digit: "5xs" is left
        // to the error below, and so is "2.s".
        if (!std::isdigit(static_cast<unsigned char>(digits.back()))) continue;
        const size_t point = digits.find('.');
        const unsigned whole = number(digits.substr(0, point), "duration", text);
        uint64_t value = uint64_t(whole) * unit.size;
        if (point != std::string_view::npos) {
            const std::string_view fraction = digits.substr(point + 1);
            // Called only for its check that the fraction is all digits; its value is dropped,
            // since "05" and "5" would look alike. The loop below relies on this check when it
            // subtracts '0'.
            number(fraction, "duration", text);
            uint64_t scale = unit.size;
            for (char c : fraction) {
                // Each digit is worth a tenth of the one before: "1.25s" adds 2 tenths and 5
                // hundredths of a second. Once scale has come down to 0, further digits add
                // nothing.
                scale /= 10;
                value += uint64_t(c - '0') * scale;
            }
        }
        // The first test divides instead of multiplying, so it holds even if the product above
        // wrapped round. The second catches a fraction over the limit: "86400s" passes, "86400.5s"
        // does not.
        if (whole > longest / unit.size || value > longest)
            throw InputError("duration \"" + std::string(text) + "\" is longer than a day");
        return value;
    }
    throw InputError("bad duration \"" + printable(text) + "\" (write it as 250ms, 2s or 100us)");
}

ClockTime parseClockTime(std::string_view text) {
    const std::string whole(text);
    // The length is tested first, so the fixed positions read here and below exist.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        throw InputError("bad time \"" + printable(text) + "\" (write it as YYYY-MM-DDTHH:MM:SS)");
    ClockTime t;
    t.year = int(number(text.substr(0, 4), "year in", text));
    t.month = int(number(text.substr(5, 2), "month in", text));
    t.day = int(number(text.substr(8, 2), "day in", text));
    t.hour = int(number(text.substr(11, 2), "hour in", text));
    t.minute = int(number(text.substr(14, 2), "minute in", text));
    t.second = int(number(text.substr(17, 2), "second in", text));
    // The month is checked before daysInMonth uses it as an index, so the order of these tests
    // matters. 2024-02-29 passes, 2023-02-29 does not. Hours, minutes and seconds need no lower
    // bound because number takes no sign.
    if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > daysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
        throw InputError("time \"" + whole + "\" is no date and time the machine's clock can show");
    return t;
}

// A row is converted in one piece because a double-width character takes two neighbouring cells.
std::string screenText(Machine& machine) {
    std::string text;
    std::array<uint16_t, textColumns> row;
    for (unsigned r = 0; r < machine.config().rows; ++r) {
        for (unsigned c = 0; c < textColumns; ++c) row[c] = cellAt(machine, r * textColumns + c);
        text += sjis::rowToUtf8(row.data(), row.size());
        text += '\n';
    }
    return text;
}

// The screen for a terminal, every cell in its colour: the PC-98 attribute's colour bits (5 blue, 6 red,
// 7 green) as the terminal's foreground, bit 2 as reverse video, bit 0 clear as a hidden cell.
std::string colouredScreenText(Machine& machine) {
    std::string text;
    for (unsigned r = 0; r < machine.config().rows; ++r) {
        uint16_t cells[textColumns];
        for (unsigned c = 0; c < textColumns; ++c) cells[c] = cellAt(machine, r * textColumns + c);
        // No attribute equals -1, so each row starts with its own colour sequence; it needs one
        // because the row before ended with a reset.
        int shown = -1;
        for (unsigned c = 0; c < textColumns; ++c) {
            const uint8_t attr =
                machine.readByte(FarPtr{attrSegment, static_cast<uint16_t>((r * textColumns + c) * 2)});
            if (attr != shown) {
                // The PC-98 and the terminal order the colour bits differently: bit 6 (red)
                // becomes 1, bit 7 (green) 2 and bit 5 (blue) 4. Attribute 41h gives 1 and thus
                // code 31, red; E1h gives 7 and thus 37, white.
                const int colour =
                    ((attr >> 6) & 1) | ((attr >> 6) & 2) | ((attr >> 3) & 4); // red, green, blue
                text += "\x1b[0;" + std::to_string(30 + colour) + ((attr & 0x04) ? ";7m" : "m");
                shown = attr;
            }
            // Two cells count as one character only if the right one is the matching half and lies
            // in the same row. A half left alone is converted as a single cell, and a pair takes
            // the attribute of its left cell.
            const bool pair = sjis::isDoubleWidth(cells[c]) && !sjis::isRightHalf(cells[c]) &&
                              c + 1 < textColumns && cells[c + 1] == sjis::rightCell(cells[c]);
            const std::string character = sjis::rowToUtf8(cells + c, pair ? 2 : 1);
            // Hidden cells and those that convert to nothing are filled with as many blanks as
            // they have cells, so the columns after them stay in line.
            text += (attr & 0x01) == 0 || character.empty() ? std::string(pair ? 2 : 1, ' ') : character;
            if (pair) ++c;
        }
        text += "\x1b[0m\n";
    }
    return text;
}

std::string attributeText(Machine& machine) {
    std::string text;
    for (unsigned r = 0; r < machine.config().rows; ++r) {
        for (unsigned c = 0; c < textColumns; ++c) {
            char buf[4];
            const unsigned index = r * textColumns + c;
            std::snprintf(buf, sizeof buf, "%02X",
                          machine.readByte(FarPtr{attrSegment, uint16_t(index * 2)}));
            if (c > 0) text += ' ';
            text += buf;
        }
        text += '\n';
    }
    return text;
}

Step parseStep(std::string_view text) {
    // Only the first blank separates; later ones belong to the argument, so "type" followed by two
    // blanks and X types a blank and X.
    const size_t blank = text.find(' ');
    const std::string_view keyword = text.substr(0, blank);
    const bool hasArgument = blank != std::string_view::npos;
    const std::string_view argument = hasArgument ? text.substr(blank + 1) : std::string_view();
    auto needArgument = [&](const char* what) {
        if (!hasArgument || argument.empty())
            throw UsageError("step \"" + std::string(keyword) + "\" needs " + what);
    };
    // Even a single blank after the keyword counts as an argument here.
    auto noArgument = [&] {
        if (hasArgument) throw UsageError("step \"" + std::string(keyword) + "\" takes no argument");
    };
    Step step;
    step.source = text;
    using Kind = Step::Kind;
    if (keyword == "exec") {
        step.kind = Kind::exec;
        try {
            step.text = sjis::fromUtf8(argument);
        } catch (const sjis::ConversionError& e) {
            throw InputError("command line: " + std::string(e.what()));
        }
        // Measured after the conversion, because the limit applies to the Shift-JIS bytes and not
        // to the UTF-8 ones as written.
        if (step.text.size() > dos::longestLine)
            throw InputError("the command line is " + std::to_string(step.text.size()) +
                             " characters long; DOS takes at most " + std::to_string(dos::longestLine));
    } else if (keyword == "time") {
        needArgument("a time YYYY-MM-DDTHH:MM:SS");
        step.kind = Kind::time;
        step.clock = parseClockTime(argument);
    } else if (keyword == "press" || keyword == "release") {
        needArgument("key names such as CTRL+GRPH+Q");
        step.kind = keyword == "press" ? Kind::press : Kind::release;
        step.keys = parseKeys(argument);
    } else if (keyword == "type") {
        needArgument("the text to type");
        step.kind = Kind::type;
        step.text = typedText(argument);
        // The result is not needed: the call throws InputError for a character without a key, so
        // the mistake shows when the step is parsed and not halfway through the typing.
        for (char c : step.text) keystrokeOf(c);
    } else if (keyword == "wait") {
        needArgument("a duration such as 250ms or 2s");
        step.kind = Kind::wait;
        step.duration = parseDuration(argument);
    } else if (keyword == "screen" || keyword == "attrs") {
        noArgument();
        step.kind = keyword == "screen" ? Kind::screen : Kind::attrs;
    } else if (keyword == "png") {
        needArgument("the file to write");
        step.kind = Kind::png;
        step.text = argument;
    } else if (keyword == "after") {
        needArgument("a duration and a step, such as 500ms press CTRL+GRPH+Q");
        const size_t gap = argument.find(' ');
        if (gap == std::string_view::npos)
            throw UsageError(
                "step \"after\" needs a step after the duration, such as after 500ms press KEYS");
        const uint64_t delay = parseDuration(argument.substr(0, gap));
        // The inner step is parsed by the same function and replaces step as a whole, so delay and
        // source must be set after this. A delay already present means an "after" within an
        // "after", which is refused.
        step = parseStep(argument.substr(gap + 1));
        if (step.delay || step.kind == Kind::exec || step.kind == Kind::wait ||
            step.kind == Kind::windowsStart || step.kind == Kind::windowsEnd)
            throw UsageError("step \"after\" takes press, release, type, time, screen, attrs or png");
        step.delay = delay;
        step.source = text;
    } else if (keyword == "windows") {
        // Without an argument the text is empty and matches neither word, so this test also covers
        // a missing one.
        if (argument != "start" && argument != "end") throw UsageError("step \"windows\" takes start or end");
        step.kind = argument == "start" ? Kind::windowsStart : Kind::windowsEnd;
    } else {
        throw UsageError("unknown step \"" + printable(text) + "\"");
    }
    return step;
}

// Counts the characters left after typedText: "type DIR\r" has 4, which makes 100 + 4 * 3 = 112
// ms.
uint64_t settleTimeOf(const Step& step) {
    constexpr uint64_t settleTime = 100 * ms, perKeystroke = 3 * ms;
    using Kind = Step::Kind;
    if (step.kind == Kind::press || step.kind == Kind::release) return settleTime;
    if (step.kind == Kind::type) return settleTime + perKeystroke * step.text.size();
    return 0;
}

// ---------------------------------------------------------------- the runner

namespace {

// A routine interrupted at the end of a wait (a handler of the vertical sync, of INT 28h) returns within
// microseconds; one that still runs this long after an exec was given, with keys held, is held open by them.
constexpr uint64_t heldRoutineGrace = 20 * ms;
// How often the runner looks whether an exec waits for keys the front end gives.
constexpr uint64_t keysPollPeriod = 10 * ms;

} // namespace

ExecRefused::ExecRefused(Step step, std::vector<uint8_t> held)
    : std::runtime_error("an exec was refused: keys hold a routine open above the prompt"),
      exec(std::move(step)), keys(std::move(held)) {}

std::string ExecRefused::explained(std::string_view release) const {
    const std::string command = exec.source.starts_with("exec ") ? exec.source.substr(5) : exec.source;
    return "\"" + command + "\" was not run: a pop-up is open while " + keyNames(keys) +
           " is held, and the command runs only once it is let go and the machine is back at its prompt; "
           "release it first (" +
           std::string(release) + ")";
}

Runner::Runner(System& system, uint64_t execLimit, bool raw, bool saved)
    : system_(system), timeline_(system.machine()), execLimit_(execLimit), raw_(raw), saved_(saved) {}

void Runner::runAll(const NextStep& next, std::ostream& out, std::ostream& err) {
    next_ = &next;
    out_ = &out;
    err_ = &err;
    struct TerminalsBack { // however the steps end, the terminal gets its own colours back
        Runner& r;
        ~TerminalsBack() {
            *r.out_ << r.outView_.finish() << std::flush;
            *r.err_ << r.errView_.finish() << std::flush;
        }
    } terminalsBack{*this};
    Machine& machine = system_.machine();
    try {
        for (;;) {
            if (waitEnd_ > machine.now()) {
                system_.wait(waitEnd_ - machine.now()); // its alarm may carry on with steps inside a routine
                continue;
            }
            machine.setDeadline(0); // at the prompt: no way back to guard
            if (looking_) {
                runAnywhere(*std::exchange(looking_, std::nullopt));
                continue;
            }
            if (held_) {
                if (system_.atPrompt()) {
                    timeline_.drop(std::exchange(heldCheck_, 0));
                    runAtPrompt(*std::exchange(held_, std::nullopt));
                } else { // a machine loaded inside a routine: the routine ends first
                    guardWayBack("the way back to the prompt for \"" + held_->source + "\"");
                    system_.wait(0);
                }
                continue;
            }
            if (ended_) break;
            std::optional<Step> step = next();
            if (!step) {
                ended_ = true;
                waitForScheduled();
                continue;
            }
            if (step->delay)
                schedule(*step);
            else if (step->kind == Step::Kind::exec)
                holdExec(std::move(*step));
            else
                runAtPrompt(*step);
        }
    } catch (const LeftInsideRoutine&) {
        // the script ended with the machine inside a routine; it is discarded as it stands
    }

    timeline_.clear();
    machine.setDeadline(0);
}

std::vector<std::string> Runner::stepsNotRun() const {
    std::vector<std::string> steps;
    for (const auto& [number, step] : scheduled_) steps.push_back(step.source);
    for (const auto* step : {&looking_, &held_})
        if (*step) steps.push_back((*step)->source);
    return steps;
}

void Runner::beginWait(uint64_t duration) {
    // A wait takes the place of the settle time, even a shorter one: after "press X" and "wait
    // 1ms", "screen" shows the machine 1 ms after the press.
    keysSettle_ = 0;
    waitEnd_ = system_.machine().now() + duration;
    timeline_.at(waitEnd_, [this] { waitEnded(); });
}

// A look at the screen right after keys were given shows the machine once they have taken effect: the step
// waits for the time they need (true), and runs when that wait ends.
bool Runner::settleBefore(const Step& step) {
    using Kind = Step::Kind;
    const bool looks = step.kind == Kind::screen || step.kind == Kind::attrs || step.kind == Kind::png;
    // A delayed look is left alone, since its time was given by the script.
    if (!looks || step.delay || keysSettle_ == 0) return false;
    looking_ = step;
    // beginWait sets keysSettle_ to 0, but takes its duration by value, so the full time is
    // waited.
    beginWait(keysSettle_);
    return true;
}

// A step given with a delay: carried out at its time, wherever the machine is, taking no time itself.
void Runner::schedule(const Step& step) {
    const uint64_t number = ++scheduledCount_;
    scheduled_.emplace(number, step);
    timeline_.at(system_.machine().now() + *step.delay, [this, step, number] {
        scheduled_.erase(number);
        runAnywhere(step);
    });
}

// The script has ended, but steps given with a delay are still to come: a wait until the last of them.
bool Runner::waitForScheduled() {
    const uint64_t last = timeline_.lastTime();
    const uint64_t now = system_.machine().now();
    if (last <= now) return false;
    activity_ = "the wait for the steps given with \"after\"";
    beginWait(last - now);
    return true;
}

// The alarm at the end of a wait. At the prompt the main loop goes on; inside a routine the steps go on here.
void Runner::waitEnded() {
    waitEnd_ = 0;
    if (system_.atPrompt()) return;
    if (looking_) runAnywhere(*std::exchange(looking_, std::nullopt));
    stepsInside();
}

// The steps inside a routine, as far as they can go without the prompt.
void Runner::stepsInside() {
    for (;;) {
        std::optional<Step> step = ended_ ? std::nullopt : (*next_)();
        if (!step) {
            ended_ = true;
            if (waitForScheduled()) return;
            return stopInside();
        }
        if (step->delay) {
            schedule(*step);
            continue;
        }
        if (step->kind == Step::Kind::exec) return holdExec(std::move(*step));
        activity_ = "\"" + step->source + "\"";
        if (step->kind == Step::Kind::wait) return beginWait(step->duration);
        if (settleBefore(*step)) return;
        runAnywhere(*step);
    }
}

// An exec waits for the machine to be back at its prompt. Inside a routine that keys hold open it would wait
// for good: once the routine has had a moment to return, it is refused.
void Runner::holdExec(Step step) {
    held_ = std::move(step);
    if (system_.atPrompt()) return;
    guardWayBack("the way back to the prompt for \"" + held_->source + "\"");
    if (heldForGood(system_.keysHoldingARoutine()))
        heldCheck_ = timeline_.at(system_.machine().now() + heldRoutineGrace, [this] { refuseHeldExec(); });
}

// Keys hold the routine open, and no release of one of them given with a delay is still to come.
bool Runner::heldForGood(const std::vector<uint8_t>& keys) const {
    auto releasesOne = [&](const Step& step) {
        return step.kind == Step::Kind::release &&
               std::ranges::find_first_of(step.keys, keys) != step.keys.end();
    };
    return !keys.empty() &&
           std::ranges::none_of(scheduled_, [&](const auto& s) { return releasesOne(s.second); });
}

void Runner::refuseHeldExec() {
    heldCheck_ = 0;
    std::vector<uint8_t> keys = system_.keysHoldingARoutine();
    if (!held_ || !heldForGood(keys)) return; // let go meanwhile: the way back goes on
    ExecRefused refusal(*std::exchange(held_, std::nullopt), std::move(keys));
    system_.machine().setDeadline(0); // no way back is awaited any more
    if (!hooks_.refused) throw refusal;
    hooks_.refused(refusal);
    stepsInside();
}

// The steps ended inside a routine. A machine that is not kept stops as it stands; one that is saved stops
// at the first moment a loaded state can go on from, at the latest back at the prompt.
void Runner::stopInside() {
    Machine& machine = system_.machine();
    // The exception leaves through the running routine and is caught in runAll, which ends the
    // script normally.
    if (!saved_ || system_.canStopHere()) throw LeftInsideRoutine{};
    guardWayBack("the way back to the prompt after the last step (a key still held?)");
    timeline_.at(
        machine.now(), [this] { stopInside(); }, Timeline::Place::betweenInstructions);
}

// The machine has to come back to the prompt by itself (a pop-up closing); it gets the exec limit for it.
void Runner::guardWayBack(const std::string& what) {
    activity_ = what;
    Machine& machine = system_.machine();
    // The limit counts from this moment; runAll removes it when it is back in its loop.
    machine.setDeadline(machine.now() + execLimit_);
}

void Runner::runAtPrompt(const Step& step) {
    activity_ = "\"" + step.source + "\"";
    // The look is now in looking_, and runAll runs it when the settle time has passed.
    if (settleBefore(step)) return;
    if (step.kind == Step::Kind::exec)
        exec(step);
    else if (step.kind == Step::Kind::wait)
        beginWait(step.duration);
    else
        runAnywhere(step);
}

// A program stopped at the limit, or where it waited for keys when the input ended, keeps what it printed:
// its output so far goes out before the report.
void Runner::exec(const Step& step) {
    keysSettle_ = 0; // the keys given before are the program's, taking effect as it runs
    Machine& machine = system_.machine();
    machine.setDeadline(machine.now() + execLimit_);
    struct PollEnds { // however the exec ends, nobody looks for its keys any more
        Runner& r;
        ~PollEnds() { r.timeline_.drop(std::exchange(r.keysPoll_, 0)); }
    } pollEnds{*this};
    pressedForKeys_ = false;
    if (hooks_.keysWanted)
        keysPoll_ = timeline_.at(machine.now() + keysPollPeriod, [this] { pollForKeys(); });
    RunResult result;
    try {
        result = system_.exec(step.text);
    } catch (const TimeLimitReached&) {
        writeOutput(system_.outputSoFar());
        throw;
    } catch (const InputEnded&) {
        writeOutput(system_.outputSoFar());
        throw;
    }
    machine.setDeadline(0);
    writeOutput(result);
    lastExitCode_ = result.exitCode;
}

// While an exec runs: when it waits for keys, the front end gives them, a step at a time, until the program
// has them (the keys typed reach it over the keyboard's line, for which the front end lets time pass).
void Runner::pollForKeys() {
    Machine& machine = system_.machine();
    uint64_t next = machine.now() + keysPollPeriod;
    while (wantsKeys()) {
        std::optional<Step> step = hooks_.keysWanted();
        if (!step) throw InputEnded();
        machine.setDeadline(machine.now() + execLimit_); // a program that reads keys has its limit anew
        if (step->kind == Step::Kind::wait) {
            next = machine.now() + step->duration;
            machine.setDeadline(next + execLimit_);
            break;
        }
        stepForKeys(*step);
    }
    keysPoll_ = timeline_.at(next, [this] { pollForKeys(); });
}

// The program waits for keys, or keys pressed for it still hold a routine open over it (a pop-up whose
// hotkey is held), to be let go by the next steps.
bool Runner::wantsKeys() {
    if (system_.waitsForKeys()) return true;
    if (pressedForKeys_ && system_.machine().keysHeld().empty()) pressedForKeys_ = false;
    return pressedForKeys_;
}

void Runner::stepForKeys(const Step& step) {
    if (step.kind == Step::Kind::exec)
        throw std::logic_error("an exec was given for the keys of one that runs: " + step.source);
    if (step.delay) return schedule(step);
    if (step.kind == Step::Kind::press) pressedForKeys_ = true;
    runAnywhere(step);
}

void Runner::writeOutput(const RunResult& result) {
    *out_ << (raw_ ? result.out : outView_.take(result.out)) << std::flush;
    *err_ << (raw_ ? result.err : errView_.take(result.err)) << std::flush;
}

void Runner::look(const Step& step) {
    if (hooks_.look) return hooks_.look(step);
    Machine& machine = system_.machine();
    *out_ << (step.kind == Step::Kind::screen ? screenText(machine) : attributeText(machine)) << std::flush;
}

// The steps that need no prompt: they take no virtual time.
void Runner::runAnywhere(const Step& step) {
    Machine& machine = system_.machine();
    if (!step.delay) keysSettle_ = std::max(keysSettle_, settleTimeOf(step));
    using Kind = Step::Kind;
    switch (step.kind) {
    case Kind::time:
        system_.setClock(step.clock.year, step.clock.month, step.clock.day, step.clock.hour,
                         step.clock.minute, step.clock.second);
        break;
    case Kind::press:
        for (uint8_t scan : step.keys) machine.pressKey(scan);
        break;
    case Kind::release:
        for (auto it = step.keys.rbegin(); it != step.keys.rend(); ++it) machine.releaseKey(*it);
        break;
    case Kind::type:
        type(step.text);
        break;
    case Kind::screen:
    case Kind::attrs:
        look(step);
        break;
    case Kind::png:
        render::saveScreenshot(machine, step.text);
        break;
    case Kind::windowsStart:
        windowsBroadcast(0x1605);
        break;
    case Kind::windowsEnd:
        windowsBroadcast(0x1606);
        break;
    case Kind::exec:
    case Kind::wait:
        break; // runAtPrompt's
    }
}

void Runner::type(std::string_view text) {
    Machine& machine = system_.machine();
    for (char c : text) {
        const Keystroke k = keystrokeOf(c);
        // SHIFT is pressed and released around each character that needs it: "A" makes four key
        // events, "a" two.
        if (k.shift) machine.pressKey(scan::shift);
        machine.pressKey(k.scan);
        machine.releaseKey(k.scan);
        if (k.shift) machine.releaseKey(scan::shift);
    }
}

// INT 2Fh 1605h / 1606h as Windows sends them when it starts and ends (version 3.10, enhanced mode).
void Runner::windowsBroadcast(uint16_t function) {
    Regs r;
    r.ax = function;
    // The version has its major number in the high byte and its minor number in the low one: 03h
    // and 0Ah for 3.10.
    r.di = 0x030A;
    system_.machine().interrupt(0x2F, r);
    // A resident program objects to the start by returning CX other than 0. This is only reported:
    // the script goes on and lastExitCode_ stays as it is. The end broadcast has no such answer.
    if (function == 0x1605 && r.cx != 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Windows start refused by a resident program (CX = %04Xh)\n", r.cx);
        *err_ << buf << std::flush;
    }
}

} // namespace sim::script
