#include "sim/shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "sim/dos/console.h"
#include "sim/dos/kernel.h"
#include "sim/shell/text.h"
#include "sim/system.h"

namespace sim {

using namespace shelltext;

namespace {

// The command-line label a program left in its PSP (offset 80h: length, 81h: text ended by CR).
std::string pspLabel(Machine& machine, uint16_t psp) {
    const uint8_t length = std::min<uint8_t>(machine.readByte(FarPtr{psp, 0x80}), dos::maxTailLength);
    std::string label;
    for (uint16_t i = 0; i < length; ++i) {
        const uint8_t c = machine.readByte(FarPtr{psp, static_cast<uint16_t>(0x81 + i)});
        if (c == 0x0D) break;
        label += static_cast<char>(c < 0x20 ? '.' : c);
    }
    return std::string(trimmed(label));
}

bool isPsp(Machine& machine, uint16_t segment) {
    return machine.readByte(FarPtr{segment, 0}) == 0xCD && machine.readByte(FarPtr{segment, 1}) == 0x20;
}

std::string ownerText(uint16_t owner) {
    if (owner == dos::ownerFree) return "free";
    if (owner == dos::ownerDos) return "DOS";
    return formatted("%04Xh", owner);
}

} // namespace

Shell::Shell(System& system) : system_(system) {}

void Shell::print(std::string_view text) {
    try {
        system_.kernel().write(1, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    } catch (const dos::DosError&) {
        // standard output closed: nothing to be done, as COMMAND would do nothing
    }
}

void Shell::printError(std::string_view text) {
    try {
        system_.kernel().write(2, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    } catch (const dos::DosError&) {
    }
}

namespace {

// Where the shell's calls of DOS put their bytes: the shell's own block past its PSP.
constexpr uint16_t bufferOffset = 0x0100;
constexpr uint16_t bufferSize = 0x0100;

} // namespace

// INT 21h 3Fh, as COMMAND reads: from the console DOS hands over a line typed (echoed and edited by DOS),
// from a file its bytes. Nothing at the end of a file or when DOS refuses.
std::string Shell::readHandle(uint16_t handle, uint16_t count) {
    Machine& machine = system_.machine();
    const uint16_t segment = system_.kernel().shellPsp();
    Regs r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = std::min(count, bufferSize);
    r.ds = segment;
    r.dx = bufferOffset;
    machine.interrupt(0x21, r);
    if (r.carry()) return {};
    std::string bytes(r.ax, '\0');
    for (uint16_t i = 0; i < r.ax; ++i)
        bytes[i] =
            static_cast<char>(machine.readByte(FarPtr{segment, static_cast<uint16_t>(bufferOffset + i)}));
    return bytes;
}

// A line ends at its LF, the CR before it dropped; so a file's lines come one by one.
std::optional<std::string> Shell::readLine() {
    std::string line;
    for (;;) {
        const std::string c = readHandle(0, 1);
        if (c.empty()) return line.empty() ? std::nullopt : std::optional(line);
        if (c[0] == '\n') return line;
        if (c[0] != '\r' && line.size() < bufferSize) line += c[0];
    }
}

// "A>", or the variable PROMPT with COMMAND's codes: $P drive and directory, $N drive, $G >, $L <, $B |,
// $Q =, $$ $, $D date, $T time, $V version, $H backspace, $E escape, $_ a new line.
std::string Shell::promptText() const {
    const std::optional<std::string> form = system_.kernel().variable("PROMPT");
    if (!form || form->empty()) return "A>";
    std::string text;
    for (size_t i = 0; i < form->size(); ++i) {
        if ((*form)[i] != '$' || i + 1 == form->size()) {
            text += (*form)[i];
            continue;
        }
        switch (std::toupper(static_cast<unsigned char>((*form)[++i]))) {
        case 'P':
            text += "A:" + system_.kernel().currentDirectory();
            break;
        case 'N':
            text += "A";
            break;
        case 'G':
            text += ">";
            break;
        case 'L':
            text += "<";
            break;
        case 'B':
            text += "|";
            break;
        case 'Q':
            text += "=";
            break;
        case '$':
            text += "$";
            break;
        case 'D':
            text += dateText();
            break;
        case 'T':
            text += timeText();
            break;
        case 'V':
            text += versionText();
            break;
        case 'H':
            text += "\b \b";
            break;
        case 'E':
            text += "\x1b";
            break;
        case '_':
            text += "\r\n";
            break;
        default:
            break; // an unknown code shows nothing
        }
    }
    return text;
}

void Shell::prompt() {
    static const uint8_t newLine[] = {0x0D, 0x0A};
    const bool blankLine = std::exchange(blankLineBeforePrompt_, false);
    if (!echo_) return; // ECHO OFF typed at the prompt hides the prompt, as on DOS
    if (blankLine) system_.console().write(newLine, sizeof newLine);
    const std::string text = promptText();
    system_.console().write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

namespace {

// One redirection of a standard handle: "< FILE" for handle 0, "> FILE" and ">> FILE" for handle 1.
struct Redirection {
    uint16_t handle;
    bool append;
    std::string path;
};

// The command line without its redirections, and the redirections in the order written; nothing when a
// redirection names no file.
std::optional<std::string> withoutRedirections(std::string_view line, std::vector<Redirection>& found) {
    std::string command;
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c != '<' && c != '>') {
            command += c;
            ++i;
            continue;
        }
        Redirection r{static_cast<uint16_t>(c == '<' ? 0 : 1), false, {}};
        ++i;
        if (c == '>' && i < line.size() && line[i] == '>') {
            r.append = true;
            ++i;
        }
        while (i < line.size() && isBlank(line[i])) ++i;
        while (i < line.size() && std::string_view(" \t<>|").find(line[i]) == std::string_view::npos) {
            const bool lead = sjis::isLeadByte(static_cast<uint8_t>(line[i])) && i + 1 < line.size();
            r.path += line.substr(i, lead ? 2 : 1); // a second byte may be "|"
            i += lead ? 2 : 1;
        }
        if (r.path.empty()) return std::nullopt;
        found.push_back(std::move(r));
    }
    return command;
}

// A standard handle pointed at a file for the length of a command, as COMMAND does it: the handle is
// duplicated to keep it (INT 21h 45h), the file opened and forced onto it (46h) and its own handle closed;
// at the end the kept handle is forced back and closed. Throws DosError when the file cannot be opened.
class Redirected {
  public:
    Redirected(dos::Kernel& kernel, const Redirection& r) : kernel_(kernel), handle_(r.handle) {
        const uint16_t file = open(r);
        try {
            kept_ = kernel_.duplicateHandle(handle_);
        } catch (const dos::DosError&) {
            kernel_.closeFile(file);
            throw;
        }
        kernel_.forceDuplicate(file, handle_);
        kernel_.closeFile(file);
    }
    // Also when a command ends by a fault or a time limit: DOS has made the shell current again by then.
    ~Redirected() {
        try {
            kernel_.forceDuplicate(kept_, handle_);
            kernel_.closeFile(kept_);
        } catch (const dos::DosError&) {
        }
    }
    Redirected(const Redirected&) = delete;
    Redirected& operator=(const Redirected&) = delete;

  private:
    uint16_t open(const Redirection& r) {
        if (r.handle == 0) return kernel_.openFile(r.path, 0);
        if (!r.append || !kernel_.examine(r.path).exists) return kernel_.createFile(r.path);
        const uint16_t file = kernel_.openFile(r.path, 1);
        kernel_.seek(file, 2, 0);
        return file;
    }
    dos::Kernel& kernel_;
    uint16_t handle_;
    uint16_t kept_ = 0;
};

} // namespace

int Shell::run(std::string_view line) {
    if (line.size() > dos::longestLine) {
        printError(formatted("Command line too long (%zu characters, at most %zu)\r\n", line.size(),
                             dos::longestLine));
        blankLineBeforePrompt_ = true;
        return 1;
    }
    line = trimmed(line);
    if (line.empty()) return 0;
    blankLineBeforePrompt_ = true;
    std::vector<Redirection> redirections;
    const std::optional<std::string> command = withoutRedirections(line, redirections);
    if (!command) return fail("Syntax error");
    std::vector<std::unique_ptr<Redirected>> made;
    for (const Redirection& r : redirections) {
        try {
            made.push_back(std::make_unique<Redirected>(system_.kernel(), r));
        } catch (const dos::DosError&) {
            made.clear();
            reportCaseClashes();
            return fail(r.handle == 0 ? "File not found" : "File creation error");
        }
    }
    const int code = dispatch(trimmed(*command));
    made.clear();
    reportCaseClashes();
    return code;
}

namespace {

struct Builtin {
    std::string_view name;
    int (Shell::*run)(std::string_view arguments);
};

} // namespace

int Shell::dispatch(std::string_view command) {
    if (command.empty()) return 0;
    static constexpr Builtin builtins[] = {
        {"COPY", &Shell::copy},
        {"DEL", &Shell::erase},
        {"ERASE", &Shell::erase},
        {"REN", &Shell::rename},
        {"RENAME", &Shell::rename},
        {"MD", &Shell::makeDirectory},
        {"MKDIR", &Shell::makeDirectory},
        {"CD", &Shell::changeDirectory},
        {"CHDIR", &Shell::changeDirectory},
        {"RD", &Shell::removeDirectory},
        {"RMDIR", &Shell::removeDirectory},
        {"TYPE", &Shell::typeFile},
        {"DIR", &Shell::directory},
        {"DATE", &Shell::date},
        {"TIME", &Shell::time},
        {"SET", &Shell::set},
        {"PATH", &Shell::path},
        {"VER", &Shell::version},
        {"CLS", &Shell::clearScreen},
        {"MEM", &Shell::memory},
    };
    size_t end = std::min(command.find_first_of(" \t/;,=+"), command.size());
    std::string name = upper(command.substr(0, end));
    // A built-in's name runs straight into a path as in CD.. or CD\, and ECHO. prints an empty line.
    for (const std::string_view builtin : {"ECHO", "CD", "CHDIR", "MD", "MKDIR", "RD", "RMDIR", "DIR"})
        if (name.size() > builtin.size() && name.starts_with(builtin) &&
            (name[builtin.size()] == '.' || name[builtin.size()] == '\\')) {
            end = builtin.size();
            name.resize(end);
            break;
        }
    const std::string_view tail = command.substr(end);
    if (auto code = runBatchCommand(name, tail)) return *code;
    if (name == "ECHO") return echo(tail);
    for (const Builtin& b : builtins)
        if (b.name == name) return (this->*b.run)(trimmed(tail));
    if (name.size() == 2 && name[1] == ':') {
        if (name[0] == 'A') return 0; // the current drive already
        return fail("Invalid drive specification");
    }
    return runProgramFile(name, tail);
}

int Shell::fail(std::string_view message) {
    printError(std::string(message) + "\r\n");
    return 1;
}

void Shell::reportCaseClashes() {
    for (const dos::CaseClash& c : system_.kernel().takeCaseClashes()) {
        if (std::find(caseClashesReported_.begin(), caseClashesReported_.end(), c.dosPath) !=
            caseClashesReported_.end())
            continue;
        caseClashesReported_.push_back(c.dosPath);
        std::string hidden;
        for (const std::string& h : c.hidden) hidden += (hidden.empty() ? "" : ", ") + h;
        printError("Note: " + c.dosPath + " is the host file " + c.shown + "; " + hidden +
                   (c.hidden.size() == 1 ? ", which differs" : ", which differ") +
                   " only in case, is not seen by DOS\r\n");
    }
}

int Shell::set(std::string_view arguments) {
    dos::Kernel& kernel = system_.kernel();
    if (arguments.empty()) {
        for (const std::string& entry : kernel.environment()) print(entry + "\r\n");
        return 0;
    }
    const size_t equals = arguments.find('=');
    const std::string name = upper(trimmed(arguments.substr(0, equals)));
    if (name.empty()) {
        printError("Syntax error\r\n");
        return 1;
    }
    if (equals == std::string_view::npos) {
        const auto value = kernel.variable(name);
        if (!value) {
            printError("Environment variable " + name + " not defined\r\n");
            return 1;
        }
        print(name + "=" + *value + "\r\n");
        return 0;
    }
    if (!kernel.setVariable(name, arguments.substr(equals + 1))) {
        printError("Out of environment space\r\n");
        return 1;
    }
    return 0;
}

int Shell::path(std::string_view arguments) {
    dos::Kernel& kernel = system_.kernel();
    if (arguments.empty()) {
        const auto value = kernel.variable("PATH");
        print(value && !value->empty() ? "PATH=" + *value + "\r\n" : std::string("No Path\r\n"));
        return 0;
    }
    if (arguments.front() == '=') arguments.remove_prefix(1);
    const std::string value = arguments == ";" ? std::string() : upper(trimmed(arguments));
    if (!kernel.setVariable("PATH", value)) {
        printError("Out of environment space\r\n");
        return 1;
    }
    return 0;
}

std::string Shell::versionText() const {
    const uint16_t v = system_.machine().config().dosVersion;
    return formatted("MS-DOS Version %u.%02u", v >> 8, v & 0xFF);
}

int Shell::version(std::string_view) {
    print("\r\n" + versionText() + "\r\n");
    return 0;
}

int Shell::clearScreen(std::string_view) {
    print("\x1b[2J");
    blankLineBeforePrompt_ = false;
    return 0;
}

// The text after the word and its one separator; "ECHO." prints an empty line.
int Shell::echo(std::string_view tail) {
    if (tail.empty())
        print("ECHO is on\r\n");
    else
        print(std::string(tail.substr(1)) + "\r\n");
    return 0;
}

int Shell::memory(std::string_view) {
    dos::Kernel& kernel = system_.kernel();
    Machine& machine = system_.machine();
    std::vector<dos::MemoryBlock> blocks;
    try {
        blocks = kernel.memoryBlocks();
    } catch (const dos::DosError& e) {
        printError(std::string("Memory allocation error: ") + e.what() + "\r\n");
        return 1;
    }
    print("\r\nSegment    Bytes  Owner  Name      Command line\r\n"
          "-------  -------  -----  --------  ------------\r\n");
    // DOS merges a run of free neighbours when an allocation walks over it, so the run is the block to be
    // had.
    uint32_t largestFree = 0, freeRun = 0;
    bool inRun = false; // a free block of no paragraphs begins a run too
    for (const auto& b : blocks) {
        const uint16_t segment = static_cast<uint16_t>(b.mcb + 1);
        const uint32_t bytes = uint32_t(b.size) * 16;
        const bool program = b.owner == segment && isPsp(machine, segment);
        const std::string label = program ? pspLabel(machine, segment) : std::string();
        std::string row = formatted("%04Xh  %9u  %-5s  %-8s", segment, bytes, ownerText(b.owner).c_str(),
                                    b.owner == dos::ownerFree ? "" : b.name.c_str());
        if (!label.empty()) row += "  " + label;
        print(std::string(trimmed(row)) + "\r\n");
        const bool isFree = b.owner == dos::ownerFree;
        freeRun = !isFree ? 0 : inRun ? freeRun + 16 + bytes : bytes;
        inRun = isFree;
        largestFree = std::max(largestFree, freeRun);
    }
    print(formatted("\r\nLargest free block: %u bytes\r\n", largestFree));
    return 0;
}

// The program file a command names: in the current directory and then in each directory of PATH (only
// where the name has no drive or directory), a .COM, .EXE or .BAT file in that order where the name has no
// extension.
std::optional<std::string> Shell::findProgram(std::string_view name) const {
    dos::Kernel& kernel = system_.kernel();
    const std::string n = upper(name);
    const size_t separator = lastSeparator(n);
    const std::string file = separator == std::string::npos ? n : n.substr(separator + 1);
    std::vector<std::string> candidates;
    if (const size_t dot = file.find('.'); dot != std::string::npos) {
        const std::string ext = file.substr(dot + 1);
        if (ext != "COM" && ext != "EXE" && ext != "BAT") return std::nullopt;
        candidates.push_back(n);
    } else {
        candidates = {n + ".COM", n + ".EXE", n + ".BAT"};
    }
    std::vector<std::string> places{""};
    if (separator == std::string::npos) {
        const std::string pathList = kernel.variable("PATH").value_or("");
        for (size_t start = 0; start <= pathList.size();) {
            const size_t semicolon = std::min(pathList.find(';', start), pathList.size());
            std::string dir(trimmed(std::string_view(pathList).substr(start, semicolon - start)));
            if (!dir.empty()) places.push_back(endsInSeparator(dir) ? dir : dir + "\\");
            start = semicolon + 1;
        }
    }
    for (const auto& place : places)
        for (const auto& candidate : candidates)
            if (auto found = kernel.findFile(place + candidate)) return found;
    return std::nullopt;
}

int Shell::runProgramFile(std::string_view name, std::string_view tail) {
    const auto program = findProgram(name);
    if (!program) return fail("Bad command or file name");
    if (program->ends_with(".BAT")) return runBatchFile(*program, tail);
    try {
        errorLevel_ = system_.kernel().execute(*program, tail).exitCode;
        return errorLevel_;
    } catch (const dos::DosError& e) {
        // COMMAND's words, then why
        const char* said = e.code == dos::error::insufficientMemory ? "Program too big to fit in memory"
                           : e.code == dos::error::invalidFormat    ? "Error in EXE file"
                                                                    : "EXEC failure";
        return fail(std::string(said) + " (" + e.what() + ")");
    }
}

// No batch file runs while the machine can be saved (a machine stops for that only in the prompt's wait), so
// the files in progress are no part of the state.
void Shell::serialize(Serializer& s) {
    s(blankLineBeforePrompt_);
    s(echo_);
    s(errorLevel_);
    s(caseClashesReported_);
}

} // namespace sim
