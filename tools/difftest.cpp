// The differential runner: two program files on the same random cases, each in fresh machines booted alike.
// A case is a boot configuration, a clock, maybe the stored defaults edited, maybe a holiday table (valid or
// broken), maybe a copy installed first, and one or two random command lines (options and values from the
// program's grammar and beside it, hotkey specifications, maintenance keywords, junk). Each command's
// standard output, standard error, exit code, residency and the memory it leaves (the copy's settings and the
// bytes of its memory block, the memory chain) are compared.
//
//   difftest [--seed N] [--count N] [--jobs N] [--show N] [--case I] OLD.EXE NEW.EXE
//
// runs cases 0 to count - 1 of the seed (default 1, 1000 cases) in jobs processes (default 4) and prints the
// first `show` differing cases (default 3). Case I of seed N is always the same case, so --case replays one,
// printing everything both runs did.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/default.h"
#include "config/form.h"
#include "golden/replay.h"
#include "runtime/image.h"

namespace {

using namespace golden;

// ---------------------------------------------------------------- random choices

// The random choices of one case. In a wild case values beside the grammar are common, in a tame one rare,
// so that installations and changes of a copy run often too.
class Dice {
  public:
    // Seed and index alone fix the engine, so a case can be built in any process and in any order.
    // The sum wraps modulo 2^64, which unsigned arithmetic allows. Whether the case is wild is its
    // first draw, and all later draws follow from there.
    Dice(uint64_t seed, uint64_t index) : engine_(seed * 0x9E3779B97F4A7C15ull + index) {
        wild_ = chance(50);
    }
    // n must be at least 1, because the distribution needs a range that is not empty.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
    int between(int low, int high) { return low + below(high - low + 1); }
    // below(100) gives 0 to 99, so 0 percent never holds and 100 always does.
    bool chance(int percent) { return below(100) < percent; }
    // Whether to step beside the grammar here.
    bool stray() { return chance(wild_ ? 30 : 3); }
    // The list must not be empty. An entry written twice is twice as likely, and the lists below
    // use that as a weight. Draws made inside the list's own entries happen before the choice,
    // whichever entry wins.
    std::string pick(const std::vector<std::string>& choices) {
        return choices[static_cast<size_t>(below(static_cast<int>(choices.size())))];
    }
    char pickChar(const std::string& choices) {
        return choices[static_cast<size_t>(below(static_cast<int>(choices.size())))];
    }

  private:
    std::mt19937_64 engine_;
    bool wild_ = false;
};

// The buffer holds seven digits and the terminator; the largest value passed here is 1FF. Digits
// come out in upper case, without a prefix or padding.
std::string hexText(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// A number as an option takes it: in range, maybe with leading zeros; or past its edges, too long, none.
std::string decimal(Dice& d, int high) {
    if (!d.stray()) return (d.chance(10) ? "000" : "") + std::to_string(d.between(0, high));
    // The second entry lies just past the edge: for high = 99 it is 100, 101 or 102. 65535 and
    // 65536 lie on both sides of what 16 bits hold.
    return d.pick({"", std::to_string(high + d.between(1, 3)), "65535", "65536", "99999", "123456", "x"});
}

std::string attribute(Dice& d) {
    if (d.stray()) return d.pick({"8", "9", "18", "1F", "20", "G", "", "10000", "0007"});
    // Either two hex digits from 10 to 17 or one digit from 0 to 7. The stray list has the
    // neighbours of both ranges, 8, 9 and 18, and odd spellings such as 0007.
    return d.chance(30) ? hexText(d.between(0x10, 0x17)) : std::to_string(d.between(0, 7));
}

// With option set only the two-letter names are drawn; a bare hotkey mixes them with the long
// names.
std::string shiftName(Dice& d, bool option) {
    if (d.stray()) return d.pick({"CTRL", "ALT", "", "CONTROL", "SHIFT"});
    return option ? d.pick({"CT", "GR", "SH"}) : d.pick({"CTRL", "GRPH", "SHIFT", "CT", "GR", "SH"});
}

std::string keyToken(Dice& d, bool option) {
    // Drawn before the form of the key is chosen, so a function key uses up this draw as well. The
    // stray set includes the four characters that the regular set leaves out between ; and @.
    const char c =
        d.stray() ? d.pickChar("?<=> \x7F") : d.pickChar(",-./0123456789:;@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_");
    switch (d.below(5)) {
    case 0:
        // Zero is among the regular numbers, so F0 comes up without a stray; a stray can give F16
        // to F18.
        return "F" + decimal(d, 15);
    case 1:
        if (option) return std::string("A") + c;
        // The code of the character in hex: 'A' becomes $41. A stray code can run to 1FF, more
        // than a byte holds.
        return "$" + hexText(d.stray() ? d.between(0, 0x1FF) : static_cast<unsigned char>(c));
    default:
        // After -K the usual form is A and the character, and the quoted form is the stray. In a
        // bare hotkey the quoted form is usual and a stray drops the closing quote.
        if (option) return d.stray() ? std::string("'") + c + "'" : std::string("A") + c;
        return d.stray() ? std::string("'") + c : std::string("'") + c + "'";
    }
}

// A hotkey: shift names and a key joined by "+", bare or after -K.
std::string hotkey(Dice& d, bool option) {
    const int tokens = d.between(1, 4);
    std::string text;
    for (int i = 0; i < tokens; ++i) {
        if (i) text += d.stray() && d.chance(10) ? "++" : "+";
        // The last token is a key unless a stray puts a shift name there, which leaves a hotkey
        // without a key. One token alone is normally a bare key. Shift names are drawn
        // independently, so one can repeat, as in SH+SH+F3.
        text += i + 1 == tokens && !d.stray() ? keyToken(d, option) : shiftName(d, option);
    }
    return text;
}

std::string weekdays(Dice& d) {
    if (d.stray()) return d.pick({"", "X", "S", "A4", "a4::::::2:", "NN", "S4", "S:", "S4:1x"});
    switch (d.below(3)) {
    case 0:
        return "N";
    case 1: {
        // If the first half is left out the second is forced, so at least one side of the colon is
        // meant to have a value: S4:, S:4 or S4:1.
        const bool saturday = d.chance(70), sunday = !saturday || d.chance(60);
        return "S" + (saturday ? attribute(d) : "") + ":" + (sunday ? attribute(d) : "");
    }
    default: {
        std::string text = "A";
        // One of the seven places is sure to be filled, so the list is not just colons by chance.
        // With given = 2 and no other place drawn, the attribute 5 yields A::5::::, seven places
        // parted by six colons.
        const int given = d.below(7);
        for (int day = 0; day < 7; ++day)
            text += (day ? ":" : "") + (day == given || d.chance(40) ? attribute(d) : "");
        return text;
    }
    }
}

// Letters without a case of their own, such as S, I, R or ?, get no value. Several cases call
// helpers that roll for strays again, so a value can be odd even where the case itself chose the
// regular branch.
std::string optionValue(Dice& d, char letter) {
    switch (letter) {
    case 'A':
        return attribute(d);
    case 'B': {
        const std::string type = d.stray() ? "X" : d.pick({"", "F", "R", "S", "f"});
        // Without a type letter the attribute is always asked for; with one it follows half the
        // time, giving F as well as F5.
        return type + (type.empty() || d.chance(50) ? attribute(d) : "");
    }
    case 'C':
    case 'L':
        // Both numbers are drawn independently, so the first can be the larger, as in 40-7.
        return decimal(d, 99) + (d.chance(40) ? "-" + decimal(d, 99) : "");
    case 'F':
    case 'O':
        return d.stray() ? d.pick({"", "x", "++", "+-"}) : d.pick({"+", "-"});
    case 'K':
        return hotkey(d, true);
    case 'Q':
        return d.stray() ? decimal(d, 16) : d.pick({"0", "1", "2", "8", "9", "10"});
    case 'T':
        return d.stray() ? decimal(d, 12) : std::to_string(d.between(1, 10));
    case 'U':
        return d.stray() ? d.pick({"", "X", "NX", "U"}) : d.pick({"N", "F", "L", "n", "l"});
    case 'W':
        return weekdays(d);
    case 'X':
        // The regular values are C0 to FF. BF and 100 are the neighbours just outside, and the
        // other strays are malformed spellings.
        return d.stray() ? d.pick({"", "0", "BF", "100", "G0", "C00", "c0x"})
                         : hexText(d.between(0xC0, 0xFF));
    case 'P':
        return d.pick({"", "q", "Abc", "x"});
    default:
        return "";
    }
}

// Pieces are joined without blanks, so they can form something close to an option or a quoted key.
// Some contain bytes above 7F, so text outside ASCII is tried too.
std::string junk(Dice& d) {
    static const std::vector<std::string> pieces = {"x",    "1",        "+",  "'",  "$",        ":",
                                                    "-",    "/",        "\\", "#",  "\x8E\x9E", "\x95\x5C",
                                                    "\xB1", "\x81\x60", "~",  "\"", "."};
    std::string text;
    for (int i = d.between(1, 4); i > 0; --i) text += d.pick(pieces);
    return text;
}

std::string optionArgument(Dice& d) {
    const char letter =
        d.stray() ? d.pickChar("DEGJMNVYZ1#?HIR") : d.pickChar("ABCFIKLOPQRSTUWXABCLKSTWFOSRI?H");
    std::string text = std::string(d.chance(85) ? "-" : "/") + letter + optionValue(d, letter);
    if (d.stray() && d.chance(30)) text += junk(d);
    if (d.chance(15))
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Replaces the finished argument with a switch character that has no letter after it.
    if (d.stray() && d.chance(5)) return d.pick({"-", "/", "--"});
    return text;
}

std::string argument(Dice& d) {
    if (d.chance(8)) return hotkey(d, false);
    if (d.stray() && d.chance(20)) return junk(d);
    return optionArgument(d);
}

std::string maintenanceKeyword(Dice& d) {
    std::string word = d.pick({"REVISIONS", "DUMPSTATE", "SEALTEXTS", "OPENTEXTS"});
    if (d.chance(20))
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The added X makes a near miss of the keyword.
    if (d.stray()) word += "X";
    return word;
}

// The line may be the bare program name, or have up to four arguments, five with a maintenance
// keyword, which then comes first.
std::string commandLine(Dice& d) {
    std::string line = "TOKIPOP";
    std::vector<std::string> arguments;
    if (d.chance(7)) arguments.push_back(maintenanceKeyword(d));
    for (int i = d.between(0, 4); i > 0; --i) arguments.push_back(argument(d));
    for (const std::string& a : arguments) {
        const std::string separator = d.stray() ? d.pick({"  ", "\t", " \t "}) : " ";
        // Keeps the line within 120 characters, program name included. The first argument that
        // does not fit ends the line; shorter ones after it are not tried.
        if (line.size() + separator.size() + a.size() > 120) break;
        line += separator + a;
    }
    return line;
}

// An installation that works, with some of the settings a user gives it.
std::string installation(Dice& d) {
    std::string line = "TOKIPOP";
    for (int i = d.between(0, 3); i > 0; --i)
        line += " " + d.pick({"-Q1", "-Q2", "-Q0", "-Q9", "-T3", "-T10", "-S", "-XC5", "-WN", "-UN", "-A17",
                              "-F+", "-O+", "GRPH+F1", "-BF5", "-L0-3", "-C40"});
    return line;
}

// ---------------------------------------------------------------- holiday tables

// A table of twelve month lines, or in a wild case one with errors the loader reports.
std::string holidayTable(Dice& d) {
    // CR LF fills three of the five places, so it has 60 percent. The file keeps to the chosen
    // ending, except where a stray in end() mixes in another.
    const std::string lineEnd = d.pick({"\r\n", "\r\n", "\r\n", "\n", "\r"});
    auto end = [&] { return d.stray() ? d.pick({"\r\n", "\n", "\r"}) : lineEnd; };
    auto day = [&]() -> std::string {
        if (d.stray() && d.chance(20))
            return d.pick({"0", "32", "x", "1,2", "3x", "99999", "-1", "\x8E\x9E"});
        // Days are drawn without regard to the month or to earlier days, so 31 can appear in any
        // month and a day can stand twice in a line.
        return (d.chance(5) ? "00" : "") + std::to_string(d.between(1, 31));
    };
    std::string text;
    // A big table has 28 to 31 entries in each regular month line, at least 336 over twelve
    // months, against at most 4 a month otherwise.
    const bool big = d.chance(6);
    const int months = d.stray() && d.chance(30) ? d.between(9, 14) : 12;
    for (int month = 1; month <= months; ++month) {
        if (d.chance(8)) text += d.pick({"# comment", "; note", "", "  \t", "#"}) + end();
        std::string line = d.chance(10) ? "  " : "";
        // A stray replaces the month number by junk, nothing, or a number from 1 to 14, which can
        // repeat another month or lie past twelve.
        if (d.stray() && d.chance(10))
            line += d.pick({"x", "", "1x", "0", std::to_string(d.between(1, 14))});
        else
            line += std::to_string(month);
        const int days = big ? d.between(28, 31) : d.between(0, 4);
        for (int i = 0; i < days; ++i) line += (d.chance(90) ? " " : "\t") + day();
        // 1A is the DOS end-of-file character. The rest of the table is still written after it, so
        // it matters whether the reader stops there.
        if (d.chance(10)) line += d.pick({" # comment", "#glued", ";x", " \x1A"});
        // Between 240 and 270 blanks put the line's length on either side of 256, with one more
        // number at the far end.
        if (d.stray() && d.chance(5))
            line += std::string(static_cast<size_t>(d.between(240, 270)), ' ') + "1";
        if (d.stray() && d.chance(3)) line = "\x1A";
        // One table in ten lacks the ending after its last line.
        text += line + (month == months && d.chance(10) ? "" : end());
    }
    return text;
}

// The stored defaults of the program file with a few bytes edited, most of them to a value the parsers
// could have written there, the rest to any byte (which the program may refuse).
std::vector<uint8_t> editedDefaults(Dice& d) {
    // Works on a copy, which must have the layout of SettingsRecord for the offsets below to name
    // the right bytes. Rounds are independent: the same byte can be hit twice, and the last value
    // stays.
    std::vector<uint8_t> record(std::begin(image::builtDefaults), std::end(image::builtDefaults));
    for (int i = d.between(1, 3); i > 0; --i) {
        const int offset = d.below(static_cast<int>(record.size()));
        int value = d.between(0, 255);
        // Only the offsets named below get a fitting value; any other keeps the random byte even
        // in these 80 percent.
        if (d.chance(80)) {
            if (offset == offsetof(SettingsRecord, form)) value = d.between(1, formCount);
            if (offset == offsetof(SettingsRecord, frameType)) value = d.pickChar("frs");
            if (offset == offsetof(SettingsRecord, followCursor) ||
                offset == offsetof(SettingsRecord, hotkey.continuous))
                value = d.chance(50) ? flagOn : flagOff;
            // Covers all bytes from line to columnOffset, so it depends on the order of fields in
            // SettingsRecord. A field inserted between them would be given placement values.
            if (offset >= offsetof(SettingsRecord, line) && offset <= offsetof(SettingsRecord, columnOffset))
                value = d.between(0, placementLimit);
            if (offset == offsetof(SettingsRecord, hotkey.scanCode)) value = d.between(0, highestScanCode);
            if (offset == offsetof(SettingsRecord, messageLevel)) value = d.between(0, highestLevel);
        }
        record[static_cast<size_t>(offset)] = static_cast<uint8_t>(value);
    }
    return record;
}

// ---------------------------------------------------------------- cases

struct Case {
    Setup setup;
    std::vector<Command> commands;
};

Command withKeysForPause(const std::string& line) {
    Command c{{}, line};
    // -P at the console with a copy waits for two keys
    std::string upper = line;
    // The upper-case copy serves only the search; the command keeps its own spelling. The search
    // takes -P or /P anywhere in the line, even inside another argument.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper.find("-P") != std::string::npos || upper.find("/P") != std::string::npos)
        for (const char* step : {"after 500ms press RETURN", "after 600ms release RETURN",
                                 "after 1500ms press RETURN", "after 1600ms release RETURN"})
            c.keys.push_back(KeyStep{step});
    return c;
}

// Depends on nothing but seed and index, so workers, the summary and the printing each rebuild a
// case instead of passing it on. The order of draws is part of the result: a draw added or removed
// here or in a helper changes what follows it, and known case numbers then stand for other cases.
Case caseOf(uint64_t seed, uint64_t index) {
    Dice d(seed, index);
    Case c;
    // Most cases on the machine as it boots; the rest on another configuration, a few refused at start.
    static const std::vector<std::vector<std::string>> boots = {
        {"--rows", "20"},  {"--no-fkey-line"}, {"--umb"},         {"--umb"},
        {"--windows"},     {"--dos", "3.30"},  {"--dos", "3.10"}, {"--umb", "--rows", "20"},
        {"--dos", "2.11"}, {"--hires"},        {"--foreign-dos"}};
    // Six cases in ten keep the default boot. --umb stands twice in the list to come up more
    // often.
    if (d.chance(40)) c.setup.boot = boots[static_cast<size_t>(d.below(static_cast<int>(boots.size())))];
    char clock[48];
    // Days stop at 28, so every month and year drawn makes a valid date.
    std::snprintf(clock, sizeof clock, "%04d-%02d-%02dT%02d:%02d:00",
                  d.chance(70) ? 2027 : d.between(1980, 2099), d.between(1, 12), d.between(1, 28),
                  d.between(0, 23), d.between(0, 59));
    c.setup.clock = clock;
    if (d.chance(60)) {
        // The table goes into a directory in 15 percent of these cases. The SET command that
        // points there is queued first, so it has run before any start of the program.
        const bool elsewhere = d.chance(15);
        c.setup.files.push_back(DriveFile{elsewhere ? "TBL\\HOLIDAY.TBL" : "HOLIDAY.TBL", holidayTable(d)});
        if (elsewhere)
            c.commands.push_back(Command{{}, d.chance(50) ? "SET CALNDTBL=A:\\TBL" : "SET TOKIPOP=A:\\TBL"});
    }
    // The installation precedes the random commands, so that they meet a resident copy. A Z:HOOK
    // line comes between the two. The lines in the else branch are drawn only when no installation
    // was.
    if (d.chance(45)) {
        c.commands.push_back(Command{{}, installation(d)});
        if (d.chance(10)) c.commands.push_back(Command{{}, d.pick({"Z:HOOK 1C", "Z:HOOK 2F", "Z:HOOK 09"})});
    } else if (d.chance(5)) {
        c.commands.push_back(Command{{}, d.pick({"Z:TAKEIDS C0 FF", "Z:TAKEIDS C0 C5", "Z:KLINE"})});
    }
    for (int i = d.chance(25) ? 2 : 1; i > 0; --i) c.commands.push_back(withKeysForPause(commandLine(d)));
    // Drawn last, so a change inside editedDefaults leaves the rest of each case as it was.
    // Otherwise the record stays empty, which printCase reads as not edited.
    if (d.chance(10)) c.setup.defaults = editedDefaults(d);
    return c;
}

// ---------------------------------------------------------------- running

struct Options {
    uint64_t seed = 1;
    uint64_t count = 1000;
    int jobs = 4;
    int show = 3;
    // Optional, because 0 is a valid case number and cannot mean that none was given.
    std::optional<uint64_t> oneCase;
    std::string oldFile, newFile;
};

const char* const usage =
    "usage: difftest [--seed N] [--count N] [--jobs N] [--show N] [--case I] OLD.EXE NEW.EXE\n";

Options parseArguments(int argc, char** argv) {
    Options o;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not see the number as a
        // file name. Text that is no number makes stoull throw, and main turns that into the usage
        // message.
        auto number = [&]() -> uint64_t {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a number");
            return std::stoull(argv[++i]);
        };
        if (a == "--seed")
            o.seed = number();
        else if (a == "--count")
            o.count = number();
        else if (a == "--jobs")
            o.jobs = static_cast<int>(std::max<uint64_t>(1, number()));
        else if (a == "--show")
            o.show = static_cast<int>(number());
        else if (a == "--case")
            o.oneCase = number();
        else if (a.starts_with("--"))
            throw std::invalid_argument("unknown option " + a);
        else
            files.push_back(a);
    }
    // The order counts: the first file is the old program, the second the new one.
    if (files.size() != 2) throw std::invalid_argument("two program files are compared");
    o.oldFile = files[0];
    o.newFile = files[1];
    return o;
}

struct Programs {
    std::vector<uint8_t> old, now;
};

// Each program gets the same setup and commands, and the lists of outcomes are compared whole. An
// exception from replay goes on to the caller.
bool differs(const Programs& p, const Case& c) {
    return replay(p.old, c.setup, c.commands) != replay(p.now, c.setup, c.commands);
}

void printBlock(const char* label, const std::string& bytes) {
    if (bytes.empty()) return;
    std::cout << "      " << label << "\n";
    for (const std::string& line : encodeLines(bytes)) std::cout << "      |" << line << "\n";
}

void printOutcome(const char* name, const Outcome& o, bool everything) {
    std::cout << "    " << name << ": " << summaryOf(o) << "\n";
    printBlock("out:", o.out);
    printBlock("err:", o.err);
    printBlock("fault:", o.fault);
    if (everything) printBlock("memory:", o.memory);
}

// Everything about one case: its setup, each command, and where the two runs part, with both outputs.
void printCase(const Programs& p, const Options& o, uint64_t index, bool everything) {
    // Workers hand over only an index, so the case is built and replayed again here. The outcomes
    // are indexed by command below, which needs one outcome for each command.
    const Case c = caseOf(o.seed, index);
    const std::vector<Outcome> a = replay(p.old, c.setup, c.commands);
    const std::vector<Outcome> b = replay(p.now, c.setup, c.commands);
    std::cout << "case " << index << " (difftest --seed " << o.seed << " --case " << index << "):\n";
    std::string boot;
    for (const std::string& option : c.setup.boot) boot += " " + option;
    std::cout << "  boot:" << (boot.empty() ? " (defaults)" : boot) << ", time " << c.setup.clock << "\n";
    if (!c.setup.defaults.empty()) {
        std::cout << "  defaults:";
        // printf and cout share this line. Their order holds because the standard streams are
        // synchronized with stdio by default; turning that off would scramble the output.
        for (uint8_t b : c.setup.defaults) std::printf(" %02X", b);
        std::cout << "\n";
    }
    for (const DriveFile& f : c.setup.files) {
        std::cout << "  file " << f.path << ":\n";
        for (const std::string& line : encodeLines(f.bytes)) std::cout << "    |" << line << "\n";
    }
    for (size_t i = 0; i < c.commands.size(); ++i) {
        std::cout << "  > " << encodeText(c.commands[i].line) << "\n";
        // The command itself is printed even when its outcomes agree, so the steps leading to a
        // difference stay visible.
        if (!everything && a[i] == b[i]) continue;
        std::cout << describeDifference(a[i], b[i], "old", "new");
        printOutcome("old", a[i], everything);
        printOutcome("new", b[i], everything);
    }
}

// Runs the cases index % jobs == worker; writes the differing indices to fd.
void runWorker(const Programs& p, const Options& o, int worker, int fd) {
    // With 4 jobs, worker 1 takes cases 1, 5, 9 and so on. The shares are disjoint and together
    // cover every index below count.
    for (uint64_t i = static_cast<uint64_t>(worker); i < o.count; i += static_cast<uint64_t>(o.jobs)) {
        // Starts as true so that a case that throws is reported as differing instead of being
        // passed over.
        bool different = true;
        try {
            different = differs(p, caseOf(o.seed, i));
        } catch (const std::exception& e) {
            std::cerr << "difftest: case " << i << ": " << e.what() << "\n";
        }
        // The index goes out as raw bytes, which is enough between processes forked from one
        // program. A failed or short write ends the worker with status 3, which runAll counts as a
        // failed worker.
        if (different && write(fd, &i, sizeof i) != sizeof i) _exit(3);
    }
}

int runAll(const Programs& p, const Options& o) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    std::vector<int> pipes;
    for (int w = 0; w < o.jobs; ++w) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("no pipe");
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            runWorker(p, o, w, fds[1]);
            close(fds[1]);
            // _exit skips the exit handlers and the flushing of stdio buffers inherited from the
            // parent, and keeps the child out of the rest of this function.
            _exit(0);
        }
        // The parent must give up its write end. While it is open the read loop below would never
        // see the end of the pipe, and later children would inherit it too.
        close(fds[1]);
        children.push_back(child);
        pipes.push_back(fds[0]);
    }
    std::vector<uint64_t> differing;
    // Pipes are emptied before any child is waited for: a worker blocked on a full pipe could not
    // exit, and waiting first would hang. Taking them one by one is enough, since workers do not
    // depend on each other.
    for (int fd : pipes) {
        uint64_t index;
        while (read(fd, &index, sizeof index) == sizeof index) differing.push_back(index);
        close(fd);
    }
    bool workersFailed = false;
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        // A worker killed by a signal counts as failed, just like one with a nonzero status.
        workersFailed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    // Indices arrive grouped by worker: with two jobs perhaps 0, 4, 1. Sorting makes the cases
    // shown the lowest ones, whatever the number of jobs.
    std::sort(differing.begin(), differing.end());
    size_t commands = 0;
    // Builds every case once more just to count its commands; nothing is replayed.
    for (uint64_t i = 0; i < o.count; ++i) commands += caseOf(o.seed, i).commands.size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "difftest: " << o.count << " cases (" << commands << " commands) of seed " << o.seed
              << " run on " << o.oldFile << " and " << o.newFile << ", " << differing.size() << " differing ("
              << seconds << " s, " << o.jobs << " jobs)\n";
    for (size_t i = 0; i < differing.size() && i < static_cast<size_t>(o.show); ++i)
        printCase(p, o, differing[i], false);
    if (workersFailed) std::cerr << "difftest: a worker failed\n";
    // Status 0 needs both no difference and no failed worker, because a worker that stopped early
    // may have left cases untried.
    return differing.empty() && !workersFailed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parseArguments(argc, argv);
        const Programs p{readProgram(o.oldFile), readProgram(o.newFile)};
        if (o.oneCase) {
            // Replaying one case returns 0 whether or not the programs differ; only a full run
            // reports differences through its status.
            printCase(p, o, *o.oneCase, true);
            return 0;
        }
        return runAll(p, o);
    } catch (const std::exception& e) {
        std::cerr << "difftest: " << e.what() << "\n" << usage;
        // Any exception that gets this far, from a bad argument to an error in a replay for
        // printing, gives 64, which keeps it apart from the 1 for differences.
        return 64;
    }
}
