// Batch files as COMMAND runs them: command lines read from the file one at a time, the commands that steer
// them (ECHO ON/OFF and a leading @, REM, labels and GOTO, IF, PAUSE, CALL, SHIFT), the parameters and the
// environment's variables put into each line, and AUTOEXEC.BAT at boot.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "sim/dos/console.h"
#include "sim/dos/kernel.h"
#include "sim/shell/shell.h"
#include "sim/shell/text.h"
#include "sim/system.h"

namespace sim {

namespace {

using shelltext::isBlank;
using shelltext::trimmed;
using shelltext::upper;

// COMMAND opens the file for each line, seeks to it, reads it and closes the file again (so a file changed
// meanwhile is read as it stands now); with a disk cache that takes about a millisecond. The time lets what
// is due come in between the lines, and a batch that loops for ever meets the limit of its command line.
constexpr uint64_t lineReadTime = 1 * ms;
// A new machine's AUTOEXEC.BAT has the virtual time a front end gives a command line unless told otherwise.
constexpr uint64_t autoexecLimit = 60 * second;
constexpr size_t labelLength = 8; // the characters of a label that count
constexpr size_t fileEnded = SIZE_MAX;

// Where batch parameters and labels end: DOS parts a batch file's command tail at blanks, commas, semicolons
// and equals signs.
bool isDelimiter(char c) {
    return isBlank(c) || c == ',' || c == ';' || c == '=';
}

// The words of a batch file's command tail, as %1-%9 take them.
std::vector<std::string> parameterWords(std::string_view tail) {
    std::vector<std::string> words;
    for (size_t i = 0; i < tail.size();) {
        if (isDelimiter(tail[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < tail.size() && !isDelimiter(tail[i])) ++i;
        words.emplace_back(tail.substr(start, i - start));
    }
    return words;
}

// The first blank-separated word of text, and what follows it with the blanks between taken away.
std::pair<std::string_view, std::string_view> firstWord(std::string_view text) {
    text = trimmed(text);
    size_t end = 0;
    while (end < text.size() && !isBlank(text[end])) ++end;
    return {text.substr(0, end), trimmed(text.substr(end))};
}

// A label as a label line and GOTO name it: up to the first delimiter, its first eight characters count,
// in either case.
std::string labelName(std::string_view text) {
    text = trimmed(text);
    size_t end = 0;
    while (end < text.size() && !isDelimiter(text[end])) ++end;
    return upper(text.substr(0, std::min(end, labelLength)));
}

// The line of a batch file's text at offset, without its CR LF, and the offset of the line after it.
std::pair<std::string, size_t> lineAt(const std::string& text, size_t offset) {
    const size_t lf = text.find('\n', offset);
    const size_t end = lf == std::string::npos ? text.size() : lf;
    std::string line = text.substr(offset, end - offset);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return {std::move(line), end + 1};
}

bool isNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number after ERRORLEVEL; one past the largest exit code stands for every larger one.
unsigned levelOf(std::string_view digits) {
    unsigned level = 0;
    for (char c : digits) level = std::min(256u, level * 10 + unsigned(c - '0'));
    return level;
}

} // namespace

void Shell::runAutoexec() {
    const auto found = system_.kernel().findFile("A:\\AUTOEXEC.BAT");
    if (!found) return;
    Machine& machine = system_.machine();
    machine.setDeadline(machine.now() + autoexecLimit);
    try {
        runBatchFile(*found, "");
    } catch (const TimeLimitReached&) {
        machine.setDeadline(0);
        throw MachineFault("A:\\AUTOEXEC.BAT did not end within " + std::to_string(autoexecLimit / second) +
                           " s of virtual time at boot (does a PAUSE wait for a key? none can be typed "
                           "before the first prompt); the machine was not booted: change or rename the file");
    }
    machine.setDeadline(0);
}

int Shell::runBatchFile(const std::string& dosPath, std::string_view tail) {
    BatchFile file{dosPath, {dosPath}, 0, 0, echo_};
    for (std::string& word : parameterWords(tail)) file.parameters.push_back(std::move(word));
    if (!batches_.empty() && !std::exchange(calling_, false)) {
        // Named without CALL in a running batch: that one ends, and the new file goes on in its place.
        file.echoBefore = batches_.back().echoBefore;
        batches_.back() = std::move(file);
        return errorLevel_;
    }
    calling_ = false;
    batches_.push_back(std::move(file));
    return batches_.size() == 1 ? runBatches() : errorLevel_; // a CALL goes on in the loop that runs already
}

// Runs the batch files' lines until the first file and every file it called have ended; a file that ends
// gives its caller back the echo state it had. A stop inside (a limit, a fault) ends them all.
int Shell::runBatches() {
    try {
        while (!batches_.empty()) {
            if (std::optional<std::string> line = nextBatchLine(batches_.back())) {
                runBatchLine(std::move(*line));
                continue;
            }
            echo_ = batches_.back().echoBefore;
            batches_.pop_back();
        }
    } catch (...) {
        echo_ = batches_.empty() ? echo_ : batches_.front().echoBefore;
        batches_.clear();
        calling_ = false;
        throw;
    }
    return errorLevel_;
}

// The file's next line, read from the disk as it stands now; nothing once the file has ended (at its end,
// at an EOF mark, after a GOTO that found no label, or when the file has gone).
std::optional<std::string> Shell::nextBatchLine(BatchFile& file) {
    if (file.next == fileEnded) return std::nullopt;
    system_.machine().idle(lineReadTime);
    const std::optional<std::string> text = batchText(file);
    if (!text || file.next >= text->size()) return std::nullopt;
    auto [line, next] = lineAt(*text, file.next);
    file.next = next;
    return line;
}

// The text of a batch file up to its EOF mark, or nothing (with DOS's message) when it cannot be read.
std::optional<std::string> Shell::batchText(const BatchFile& file) {
    std::string text;
    try {
        text = system_.kernel().readFile(file.path);
    } catch (const dos::DosError&) {
        printError("Batch file missing\r\n");
        return std::nullopt;
    }
    text.resize(std::min(text.size(), text.find('\x1A')));
    return text;
}

// A label line does nothing; a line behind @ is not shown; with ECHO ON the others are shown after the
// prompt, their parameters and variables put in, before they run as a typed line would.
void Shell::runBatchLine(std::string line) {
    std::string_view text = trimmed(line);
    if (text.starts_with(':')) return;
    const bool hidden = text.starts_with('@');
    if (hidden) text.remove_prefix(1);
    std::string expanded = expandBatchLine(text, batches_.back());
    expanded.resize(std::min(expanded.size(), dos::longestLine)); // COMMAND reads no more of a line
    if (echo_ && !hidden) {
        prompt();
        const std::string shown = expanded + "\r\n";
        system_.console().write(reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
    }
    run(expanded);
}

// %0-%9 the file's parameters (after SHIFT, the later ones), %% a percent sign, %NAME% the environment's
// variable (nothing when it is not set); a % that opens no name is dropped.
std::string Shell::expandBatchLine(std::string_view line, const BatchFile& file) const {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '%') {
            out += line[i];
            continue;
        }
        if (i + 1 == line.size()) break;
        const char next = line[i + 1];
        if (next >= '0' && next <= '9') {
            const size_t n = file.shifted + static_cast<size_t>(next - '0');
            if (n < file.parameters.size()) out += file.parameters[n];
            ++i;
        } else if (next == '%') {
            out += '%';
            ++i;
        } else if (const size_t close = line.find('%', i + 1); close != std::string_view::npos) {
            out += system_.kernel().variable(upper(line.substr(i + 1, close - i - 1))).value_or("");
            i = close;
        }
    }
    return out;
}

std::optional<int> Shell::runBatchCommand(const std::string& word, std::string_view tail) {
    const std::string_view arguments = trimmed(tail);
    if (word == "ECHO") {
        const std::string state = upper(arguments);
        if (state.empty()) {
            print(echo_ ? "ECHO is on\r\n" : "ECHO is off\r\n");
            return 0;
        }
        if (state != "ON" && state != "OFF") return std::nullopt; // text to show: the plain ECHO
        echo_ = state == "ON";
        return 0;
    }
    if (word == "REM") return 0;
    if (word == "GOTO") return goTo(arguments);
    if (word == "IF") return ifCommand(arguments);
    if (word == "PAUSE") return pause();
    if (word == "CALL") return call(arguments);
    if (word == "SHIFT") return shift();
    return std::nullopt;
}

// The running file goes on after the label line; a label it lacks ends the file. At the prompt GOTO does
// nothing, as on DOS.
int Shell::goTo(std::string_view arguments) {
    if (batches_.empty()) return 0;
    BatchFile& file = batches_.back();
    if (arguments.starts_with(':')) arguments.remove_prefix(1);
    const std::string wanted = labelName(arguments);
    const std::optional<std::string> text = batchText(file);
    if (!text) {
        file.next = fileEnded;
        return 1;
    }
    for (size_t at = 0; !wanted.empty() && at < text->size();) {
        auto [line, next] = lineAt(*text, at);
        at = next;
        const std::string_view label = trimmed(line);
        if (label.starts_with(':') && labelName(label.substr(1)) == wanted) {
            file.next = at;
            return 0;
        }
    }
    printError("Label not found\r\n");
    file.next = fileEnded;
    return 1;
}

// IF [NOT] ERRORLEVEL n (the last program's exit code is n or more), IF [NOT] EXIST file (the file is there,
// or one its wildcards match), IF [NOT] a==b (the same text, case and all), then the command to run.
int Shell::ifCommand(std::string_view arguments) {
    const auto [word, afterWord] = firstWord(arguments);
    const bool negated = upper(word) == "NOT";
    const std::string_view condition = negated ? afterWord : trimmed(arguments);
    const auto [first, rest] = firstWord(condition);
    const std::string keyword = upper(first);
    bool holds = false;
    std::string_view command;
    if (keyword == "ERRORLEVEL" || keyword == "EXIST") {
        const auto [operand, after] = firstWord(rest);
        command = after;
        if (keyword == "EXIST")
            holds = !operand.empty() && anyFileNamed(upper(operand));
        else if (isNumber(operand))
            holds = errorLevel_ >= levelOf(operand);
        else
            command = {};
    } else if (const size_t equals = condition.find("=="); equals != std::string_view::npos) {
        const std::string_view left = trimmed(condition.substr(0, equals));
        const auto [right, after] = firstWord(condition.substr(equals + 2));
        const bool oneWord = !left.empty() && std::none_of(left.begin(), left.end(), isBlank);
        holds = left == right;
        command = oneWord ? after : std::string_view();
    }
    if (command.empty()) {
        printError("Syntax error\r\n");
        return 1;
    }
    return holds != negated ? run(command) : 0;
}

int Shell::pause() {
    print("Press any key to continue . . .");
    readKey();
    print("\r\n");
    return 0;
}

// One key through INT 21h 08h, as a program reads it: DOS waits in its loop of real code, where the idle call
// and the hardware interrupts (the vertical sync that a resident pop-up watches) go on.
void Shell::readKey() {
    Machine& machine = system_.machine();
    Regs r;
    r.setAh(0x08);
    machine.interrupt(0x21, r);
    if (r.al() != 0) return;
    r.setAh(0x08); // a key without a character: its code comes next, and belongs to the same key
    machine.interrupt(0x21, r);
}

// Runs a batch file nested: once it ends, the calling file goes on with its next line. A program named
// after CALL just runs.
int Shell::call(std::string_view arguments) {
    if (arguments.empty()) return 0;
    calling_ = true;
    const int code = run(arguments);
    calling_ = false;
    return code;
}

int Shell::shift() {
    if (!batches_.empty()) ++batches_.back().shifted;
    return 0;
}

} // namespace sim
