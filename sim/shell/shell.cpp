#include "sim/shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/dos/console.h"
#include "sim/dos/kernel.h"
#include "sim/shell/text.h"
#include "sim/system.h"

namespace sim {

namespace {

using shelltext::trimmed;
using shelltext::upper;

std::string formatted(const char* format, auto... values) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, values...);
    return buf;
}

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

void Shell::prompt() {
    static const uint8_t newLine[] = {0x0D, 0x0A};
    const bool blankLine = std::exchange(blankLineBeforePrompt_, false);
    if (!echo_) return; // ECHO OFF typed at the prompt hides the prompt, as on DOS
    if (blankLine) system_.console().write(newLine, sizeof newLine);
    static const uint8_t promptText[] = {'A', '>'};
    system_.console().write(promptText, sizeof promptText);
}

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
    const size_t end = std::min(line.find_first_of(" \t/"), line.size());
    const std::string word = upper(line.substr(0, end));
    const std::string_view tail = line.substr(end);
    const std::string_view arguments = trimmed(tail);
    if (auto code = runBatchCommand(word, tail)) return *code;
    if (word == "SET") return set(arguments);
    if (word == "PATH") return path(arguments);
    if (word == "VER") return version();
    if (word == "DIR") return directory(arguments);
    if (word == "TYPE") return typeFile(arguments);
    if (word == "CLS") return clearScreen();
    if (word == "ECHO") return echo(tail);
    if (word == "ECHO.") return echo(".");
    if (word == "MEM") return memory();
    return runProgramFile(word, tail);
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

int Shell::version() {
    const uint16_t v = system_.machine().config().dosVersion;
    print(formatted("\r\nMS-DOS Version %u.%02u\r\n", v >> 8, v & 0xFF));
    return 0;
}

int Shell::directory(std::string_view arguments) {
    dos::Kernel& kernel = system_.kernel();
    // Switches such as /W are taken and ignored: the listing has one form.
    const std::string where = arguments.starts_with("/") ? std::string() : upper(arguments);
    std::vector<dos::DirectoryEntry> entries;
    try {
        entries = kernel.listDirectory(where);
    } catch (const dos::DosError&) {
        printError("File not found\r\n");
        return 1;
    }
    const std::string shown = where.empty() ? "A:" + kernel.currentDirectory()
                                            : (where.size() == 2 && where[1] == ':' ? where + "\\" : where);
    print("\r\n Directory of " + shown + "\r\n\r\n");
    uint32_t bytes = 0, files = 0;
    for (const auto& e : entries) {
        const size_t dot = e.name.find('.');
        const std::string base = e.name.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : e.name.substr(dot + 1);
        const std::string size = e.directory ? "<DIR>     " : formatted("%10u", e.size);
        print(formatted("%-8s %-3s %s  %04u-%02u-%02u  %02u:%02u\r\n", base.c_str(), ext.c_str(),
                        size.c_str(), 1980u + (e.date >> 9), (e.date >> 5) & 0x0Fu, e.date & 0x1Fu,
                        e.time >> 11u, (e.time >> 5) & 0x3Fu));
        if (!e.directory) {
            ++files;
            bytes += e.size;
        }
    }
    print(formatted("%9u file(s) %10u bytes\r\n", files, bytes));
    return 0;
}

int Shell::typeFile(std::string_view arguments) {
    if (arguments.empty()) {
        printError("Required parameter missing\r\n");
        return 1;
    }
    std::string bytes;
    try {
        bytes = system_.kernel().readFile(upper(arguments));
    } catch (const dos::DosError&) {
        printError("File not found - " + upper(arguments) + "\r\n");
        return 1;
    }
    print(std::string_view(bytes).substr(0, bytes.find('\x1A'))); // a text file ends at its EOF mark
    return 0;
}

int Shell::clearScreen() {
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

int Shell::memory() {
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
    uint32_t largestFree = 0;
    for (const auto& b : blocks) {
        const uint16_t segment = static_cast<uint16_t>(b.mcb + 1);
        const uint32_t bytes = uint32_t(b.size) * 16;
        const bool program = b.owner == segment && isPsp(machine, segment);
        const std::string label = program ? pspLabel(machine, segment) : std::string();
        std::string row = formatted("%04Xh  %9u  %-5s  %-8s", segment, bytes, ownerText(b.owner).c_str(),
                                    b.owner == dos::ownerFree ? "" : b.name.c_str());
        if (!label.empty()) row += "  " + label;
        print(std::string(trimmed(row)) + "\r\n");
        if (b.owner == dos::ownerFree) largestFree = std::max(largestFree, bytes);
    }
    print(formatted("\r\nLargest free block: %u bytes\r\n", largestFree));
    return 0;
}

std::optional<std::string> Shell::findProgram(std::string_view name) const {
    dos::Kernel& kernel = system_.kernel();
    const std::string n = upper(name);
    const size_t lastSeparator = n.find_last_of(":\\");
    const std::string file = lastSeparator == std::string::npos ? n : n.substr(lastSeparator + 1);
    std::vector<std::string> candidates;
    if (const size_t dot = file.find('.'); dot != std::string::npos) {
        const std::string ext = file.substr(dot + 1);
        if (ext != "COM" && ext != "EXE" && ext != "BAT") return std::nullopt;
        candidates.push_back(n);
    } else {
        candidates = {n + ".COM", n + ".EXE", n + ".BAT"};
    }
    std::vector<std::string> places{""};
    if (lastSeparator == std::string::npos) {
        const std::string pathList = kernel.variable("PATH").value_or("");
        for (size_t start = 0; start <= pathList.size();) {
            const size_t semicolon = std::min(pathList.find(';', start), pathList.size());
            std::string dir(trimmed(std::string_view(pathList).substr(start, semicolon - start)));
            if (!dir.empty()) places.push_back(dir.back() == '\\' || dir.back() == ':' ? dir : dir + "\\");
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
    if (!program) {
        printError("Bad command or file name\r\n");
        return 1;
    }
    if (program->ends_with(".BAT")) return runBatchFile(*program, tail);
    try {
        errorLevel_ = system_.kernel().execute(*program, tail).exitCode;
        return errorLevel_;
    } catch (const dos::DosError& e) {
        printError("Cannot run " + *program + ": " + e.what() + "\r\n");
        return 1;
    }
}

// No batch file runs while the machine can be saved (a machine stops for that only in the prompt's wait), so
// the files in progress are no part of the state.
void Shell::serialize(Serializer& s) {
    s(blankLineBeforePrompt_);
    s(echo_);
    s(errorLevel_);
}

} // namespace sim
