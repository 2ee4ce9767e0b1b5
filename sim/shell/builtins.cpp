// The shell's file built-ins: DIR, TYPE, COPY, DEL/ERASE, REN, MD, CD and RD, with DOS's wildcards (* and ?
// matched on the 8.3 name as DOS's directory search matches them) and COMMAND's messages. They work through
// the kernel's file calls, so a path reaches only what DOS reaches on drive A:.
#include <algorithm>
#include <array>

#include "sim/dos/kernel.h"
#include "sim/shell/shell.h"
#include "sim/shell/text.h"
#include "sim/system.h"

namespace sim {

using namespace shelltext;

namespace {

constexpr char endOfText = '\x1A';

// A name as DOS's directory holds it: 8 bytes of name and 3 of extension, blank-padded, a "*" spread out
// as "?" to the end of its part.
using Fcb = std::array<char, 11>;

Fcb fcbForm(std::string_view name) {
    Fcb f;
    f.fill(' ');
    const size_t dot = name.find('.');
    const auto fill = [&](std::string_view part, size_t at, size_t width) {
        for (size_t i = 0; i < part.size() && i < width; ++i) {
            if (part[i] == '*') {
                std::fill(f.begin() + at + i, f.begin() + at + width, '?');
                return;
            }
            f[at + i] = part[i];
        }
    };
    fill(name.substr(0, dot), 0, 8);
    if (dot != std::string_view::npos) fill(name.substr(dot + 1), 8, 3);
    return f;
}

std::string nameOf(const Fcb& f) {
    std::string base(f.begin(), f.begin() + 8), ext(f.begin() + 8, f.end());
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

bool matches(const Fcb& pattern, const Fcb& name) {
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// A new name from a template as REN and COPY make it: a "?" keeps the old name's character there.
std::string renamed(std::string_view pattern, std::string_view old) {
    Fcb t = fcbForm(pattern);
    const Fcb o = fcbForm(old);
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == '?') t[i] = o[i];
    return nameOf(t);
}

bool hasWildcards(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

// A path argument split into its directory part ("", "A:", "SUB\", "A:\SUB\") and its last name.
struct PathParts {
    std::string directory;
    std::string name;
};

PathParts split(std::string_view path) {
    const size_t last = lastSeparator(path);
    if (last == std::string_view::npos) return {"", std::string(path)};
    return {std::string(path.substr(0, last + 1)), std::string(path.substr(last + 1))};
}

std::string inside(const std::string& directory, const std::string& name) {
    return endsInSeparator(directory) ? directory + name : directory + "\\" + name;
}

// A path argument without wildcards that names a directory, or ends in a separator, stands for all the files
// in it: its parts become that directory and "*.*". Whether it did.
bool spreadDirectory(const dos::Kernel& kernel, const std::string& spec, PathParts& parts) {
    if (hasWildcards(parts.name) || !(parts.name.empty() || kernel.examine(spec).directory)) return false;
    parts = {inside(spec, ""), "*.*"};
    return true;
}

// The words of an argument list, blank-separated; switches (/X) apart.
struct Words {
    std::vector<std::string> words;
    std::string switches; // the letters, upper case
};

Words wordsOf(std::string_view arguments) {
    Words w;
    std::string word;
    const auto end = [&] {
        if (!word.empty()) w.words.push_back(upper(word));
        word.clear();
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const char c = arguments[i];
        if (isBlank(c) || c == ',' || c == ';') {
            end();
        } else if (c == '/' && i + 1 < arguments.size()) {
            end();
            w.switches += static_cast<char>(std::toupper(static_cast<unsigned char>(arguments[++i])));
        } else {
            word += c;
        }
    }
    end();
    return w;
}

std::string dosDateText(uint16_t date) {
    return formatted("%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 0x0Fu, date & 0x1Fu);
}

} // namespace

// The files (not directories) a name or wildcard names: a directory stands for all its files.
struct Shell::FileSet {
    std::string directory;                  // as written, ready to have a name appended
    std::vector<dos::DirectoryEntry> files; // in name order
    bool many = false;                      // a wildcard or a directory: the names are printed as copied
};

Shell::FileSet Shell::filesNamed(const std::string& spec) const {
    dos::Kernel& kernel = system_.kernel();
    PathParts parts = split(spec);
    FileSet set;
    set.many = hasWildcards(parts.name) || spreadDirectory(kernel, spec, parts);
    set.directory = parts.directory;
    const Fcb pattern = fcbForm(parts.name);
    for (const dos::DirectoryEntry& e : kernel.listDirectory(parts.directory))
        if (!e.directory && matches(pattern, fcbForm(e.name))) set.files.push_back(e);
    return set;
}

// Whether a file (no directory) of that name, or one the wildcard matches, is there: IF EXIST's question.
bool Shell::anyFileNamed(const std::string& spec) const {
    if (!hasWildcards(spec)) return system_.kernel().findFile(spec).has_value();
    try {
        return !filesNamed(spec).files.empty();
    } catch (const dos::DosError&) {
        return false; // no such directory
    }
}

// ---------------------------------------------------------------- DIR, TYPE

int Shell::directory(std::string_view arguments) {
    dos::Kernel& kernel = system_.kernel();
    const Words w = wordsOf(arguments);
    for (const char s : w.switches)
        if (s != 'W' && s != 'P') return fail(std::string("Invalid switch - /") + s);
    if (w.words.size() > 1) return fail("Too many parameters - " + w.words[1]);
    std::string spec = w.words.empty() ? std::string() : w.words[0];
    PathParts parts = split(spec);
    std::string listed;
    try {
        if (parts.name.starts_with('.') && parts.name != "." && parts.name != "..")
            parts.name = "*" + parts.name; // DIR .EXT lists *.EXT
        spreadDirectory(kernel, spec, parts);
        if (parts.name.find('.') == std::string::npos) parts.name += ".*"; // DIR NAME lists NAME.*
        listed = kernel.examine(parts.directory.empty() ? "." : parts.directory + ".").dosPath;
    } catch (const dos::DosError&) {
        return fail("File not found");
    }
    std::vector<dos::DirectoryEntry> entries;
    const Fcb pattern = fcbForm(parts.name);
    try {
        for (const dos::DirectoryEntry& e : kernel.listDirectory(parts.directory))
            if (matches(pattern, fcbForm(e.name))) entries.push_back(e);
    } catch (const dos::DosError&) {
        return fail("File not found");
    }
    print("\r\n Directory of " + listed + "\r\n\r\n");
    if (entries.empty()) return fail("File not found");

    const bool wide = w.switches.find('W') != std::string::npos;
    const bool paged = w.switches.find('P') != std::string::npos;
    const unsigned page = system_.machine().config().lastScrollRow();
    unsigned lines = 3;
    const auto printLine = [&](const std::string& line) {
        if (paged && lines >= page) {
            print("Press any key to continue . . .\r\n");
            readKey();
            lines = 0;
        }
        print(line + "\r\n");
        ++lines;
    };
    uint32_t bytes = 0, files = 0;
    std::string row;
    for (size_t i = 0; i < entries.size(); ++i) {
        const dos::DirectoryEntry& e = entries[i];
        if (!e.directory) {
            ++files;
            bytes += e.size;
        }
        if (wide) {
            row += formatted("%-16s", (e.directory ? "[" + e.name + "]" : e.name).c_str());
            if (i % 5 == 4 || i + 1 == entries.size()) {
                printLine(std::string(trimmed(row)));
                row.clear();
            }
            continue;
        }
        const size_t dot = e.name.find('.');
        const std::string base = e.name.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : e.name.substr(dot + 1);
        const std::string size = e.directory ? "<DIR>     " : formatted("%10u", e.size);
        printLine(formatted("%-8s %-3s %s  %s  %02u:%02u", base.c_str(), ext.c_str(), size.c_str(),
                            dosDateText(e.date).c_str(), e.time >> 11u, (e.time >> 5) & 0x3Fu));
    }
    printLine(formatted("%9u file(s) %10u bytes", files, bytes));
    return 0;
}

int Shell::typeFile(std::string_view arguments) {
    const Words w = wordsOf(arguments);
    if (w.words.empty()) return fail("Required parameter missing");
    if (w.words.size() > 1) return fail("Too many parameters - " + w.words[1]);
    const std::string& name = w.words[0];
    if (hasWildcards(name)) return fail("Invalid filename or file not found");
    std::string bytes;
    try {
        bytes = system_.kernel().readFile(name);
    } catch (const dos::DosError&) {
        return fail("File not found - " + name);
    }
    print(std::string_view(bytes).substr(0, bytes.find(endOfText))); // a text file ends at its EOF mark
    return 0;
}

// ---------------------------------------------------------------- COPY

namespace {

// COPY's arguments: the sources (joined by +) and the destination, if any.
struct CopyArguments {
    std::vector<std::string> sources;
    std::optional<std::string> destination;
    bool tooMany = false;
};

CopyArguments copyArguments(std::string_view arguments) {
    std::string spaced;
    for (const char c : arguments) {
        if (c == '+')
            spaced += " + ";
        else
            spaced += c;
    }
    const Words w = wordsOf(spaced);
    CopyArguments a;
    bool joined = true; // the next word joins the sources
    for (const std::string& word : w.words) {
        if (word == "+") {
            joined = true;
        } else if (joined) {
            a.sources.push_back(word);
            joined = false;
        } else if (!a.destination) {
            a.destination = word;
        } else {
            a.tooMany = true;
        }
    }
    return a;
}

} // namespace

bool Shell::isDevice(const std::string& path) const {
    try {
        return system_.kernel().examine(path).device;
    } catch (const dos::DosError&) {
        return false;
    }
}

// The bytes up to the end of a file, ^Z, which the console gives as a key (CTRL+Z) typed in a line.
std::optional<std::string> Shell::readDevice(const std::string& name) {
    dos::Kernel& kernel = system_.kernel();
    uint16_t handle = 0;
    try {
        handle = kernel.openFile(name, 0);
    } catch (const dos::DosError&) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::string part; !(part = readHandle(handle, 0x100)).empty();) {
        bytes += part;
        if (const size_t end = bytes.find(endOfText); end != std::string::npos) {
            bytes.resize(end);
            break;
        }
    }
    kernel.closeFile(handle);
    return bytes;
}

// Whether two paths name one place of the drive; a path that names none is no other's place.
bool Shell::samePlace(const std::string& a, const std::string& b) const {
    try {
        return system_.kernel().examine(a).dosPath == system_.kernel().examine(b).dosPath;
    } catch (const dos::DosError&) {
        return false;
    }
}

// One destination file of COPY made with its bytes and, when given, the date and time of its source: the
// message COPY gives when that fails, or nothing. A file the disk took only part of is deleted again.
std::optional<std::string> Shell::writeCopy(const std::string& target, const std::string& bytes,
                                            const dos::DirectoryEntry* stamp) {
    dos::Kernel& kernel = system_.kernel();
    uint16_t handle = 0;
    try {
        handle = kernel.createFile(target);
    } catch (const dos::DosError& e) {
        const bool taken = e.code == dos::error::accessDenied && kernel.findFile(target).has_value();
        return taken ? "Access denied" : "File creation error";
    }
    size_t written = 0;
    try {
        written = kernel.write(handle, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (stamp && written == bytes.size()) kernel.setFileStamp(handle, stamp->date, stamp->time);
    } catch (const dos::DosError&) {
        // a write fault loses the file as a full disk does
    }
    kernel.closeFile(handle);
    if (written == bytes.size()) return std::nullopt;
    try {
        kernel.deleteFile(target);
    } catch (const dos::DosError&) {
    }
    return "Insufficient disk space";
}

int Shell::copy(std::string_view arguments) {
    dos::Kernel& kernel = system_.kernel();
    const CopyArguments a = copyArguments(arguments);
    if (a.sources.empty()) return fail("Required parameter missing");
    if (a.tooMany) return fail("Too many parameters");

    if (a.sources.size() == 1 && isDevice(a.sources[0])) {
        if (!a.destination || samePlace(a.sources[0], *a.destination)) {
            printError("File cannot be copied onto itself\r\n");
            return copied(0);
        }
        const auto bytes = readDevice(a.sources[0]);
        if (!bytes) {
            printError("File not found - " + a.sources[0] + "\r\n");
            return copied(0);
        }
        const std::string text = bytes->empty() ? *bytes : *bytes + endOfText; // COPY NUL makes an empty file
        if (const auto refused = writeCopy(*a.destination, text, nullptr)) {
            printError(*refused + "\r\n");
            return copied(0);
        }
        return copied(1);
    }

    std::vector<FileSet> sets;
    for (const std::string& source : a.sources) {
        try {
            sets.push_back(filesNamed(source));
        } catch (const dos::DosError&) {
            sets.push_back(FileSet{});
        }
        // a wildcard that matches nothing may stand among others joined by +
        if (sets.back().files.empty() && (a.sources.size() == 1 || !sets.back().many)) {
            printError("File not found - " + source + "\r\n");
            return copied(0);
        }
    }
    const std::string destination = a.destination.value_or("");
    bool intoDirectory = endsInSeparator(destination);
    try {
        intoDirectory =
            intoDirectory || (!hasWildcards(destination) && kernel.examine(destination).directory);
    } catch (const dos::DosError&) {
        printError("Invalid directory\r\n"); // the destination's directory is not there
        return copied(0);
    }
    // Several sources, or a wildcard copied to one file, join into one.
    if (a.sources.size() > 1 || (sets[0].many && !intoDirectory && !hasWildcards(destination)))
        return combine(sets, a.destination ? destination : inside(sets[0].directory, sets[0].files[0].name));

    unsigned count = 0;
    const FileSet& set = sets[0];
    const PathParts to = split(destination);
    for (const dos::DirectoryEntry& f : set.files) {
        const std::string source = inside(set.directory, f.name);
        const std::string target = intoDirectory           ? inside(destination, f.name)
                                   : hasWildcards(to.name) ? to.directory + renamed(to.name, f.name)
                                                           : destination;
        if (set.many) print(source + "\r\n");
        if (samePlace(source, target)) {
            printError("File cannot be copied onto itself\r\n");
            return copied(count);
        }
        std::string bytes;
        try {
            bytes = kernel.readFile(source);
        } catch (const dos::DosError&) {
            printError("File not found - " + source + "\r\n");
            return copied(count);
        }
        if (const auto refused = writeCopy(target, bytes, &f)) {
            printError(*refused + "\r\n");
            return copied(count);
        }
        ++count;
    }
    return copied(count);
}

// The files one after another as text, each up to its EOF mark, one EOF mark at the end; the target may be
// the first of them (COPY A+B appends B to A).
int Shell::combine(const std::vector<FileSet>& sets, const std::string& target) {
    std::string bytes;
    for (const FileSet& set : sets)
        for (const dos::DirectoryEntry& f : set.files) {
            const std::string path = inside(set.directory, f.name);
            if (set.many) print(path + "\r\n");
            try {
                const std::string text = system_.kernel().readFile(path);
                bytes += text.substr(0, text.find(endOfText));
            } catch (const dos::DosError&) {
                printError("File not found - " + path + "\r\n");
                return copied(0);
            }
        }
    bytes += endOfText;
    if (const auto refused = writeCopy(target, bytes, nullptr)) {
        printError(*refused + "\r\n");
        return copied(0);
    }
    return copied(1);
}

int Shell::copied(unsigned files) {
    print(formatted("%9u file(s) copied\r\n", files));
    return files == 0 ? 1 : 0;
}

// ---------------------------------------------------------------- DEL, REN

int Shell::erase(std::string_view arguments) {
    dos::Kernel& kernel = system_.kernel();
    const Words w = wordsOf(arguments);
    if (w.words.empty()) return fail("Required parameter missing");
    if (w.words.size() > 1) return fail("Too many parameters - " + w.words[1]);
    FileSet set;
    try {
        set = filesNamed(w.words[0]);
    } catch (const dos::DosError&) {
        return fail("File not found");
    }
    const PathParts parts = split(w.words[0]);
    const Fcb everything = fcbForm("*.*");
    if (set.many && (!hasWildcards(parts.name) || fcbForm(parts.name) == everything)) {
        for (;;) {
            print("All files in directory will be deleted!\r\nAre you sure (Y/N)?");
            const std::optional<std::string> answer = readLine();
            const char c = answer && !answer->empty()
                               ? static_cast<char>(std::toupper(static_cast<unsigned char>((*answer)[0])))
                               : 'N';
            if (c == 'N') return 0;
            if (c == 'Y') break;
        }
    }
    if (set.files.empty()) return fail("File not found");
    int code = 0;
    for (const dos::DirectoryEntry& f : set.files) {
        try {
            kernel.deleteFile(inside(set.directory, f.name));
        } catch (const dos::DosError&) {
            code = fail("Access denied");
        }
    }
    return code;
}

int Shell::rename(std::string_view arguments) {
    dos::Kernel& kernel = system_.kernel();
    const Words w = wordsOf(arguments);
    if (w.words.size() < 2) return fail("Required parameter missing");
    if (w.words.size() > 2) return fail("Too many parameters - " + w.words[2]);
    const std::string& newName = w.words[1];
    if (lastSeparator(newName) != std::string::npos) return fail("Invalid parameter");
    FileSet set;
    try {
        set = filesNamed(w.words[0]);
    } catch (const dos::DosError&) {
    }
    const bool all = !set.many || hasWildcards(split(w.words[0]).name);
    if (set.files.empty() || !all) return fail("Duplicate file name or file not found");
    int code = 0;
    for (const dos::DirectoryEntry& f : set.files) {
        try {
            kernel.renameFile(inside(set.directory, f.name), inside(set.directory, renamed(newName, f.name)));
        } catch (const dos::DosError&) {
            code = fail("Duplicate file name or file not found");
        }
    }
    return code;
}

// ---------------------------------------------------------------- MD, CD, RD

// MD and RD: the one directory the arguments name, given to the kernel's operation; its refusal in the words
// COMMAND has for it.
int Shell::directoryCommand(std::string_view arguments, void (dos::Kernel::*operation)(std::string_view),
                            const char* refusal) {
    const Words w = wordsOf(arguments);
    if (w.words.empty()) return fail("Required parameter missing");
    try {
        (system_.kernel().*operation)(w.words[0]);
    } catch (const dos::DosError&) {
        return fail(refusal);
    }
    return 0;
}

int Shell::makeDirectory(std::string_view arguments) {
    return directoryCommand(arguments, &dos::Kernel::makeDirectory, "Unable to create directory");
}

int Shell::changeDirectory(std::string_view arguments) {
    dos::Kernel& kernel = system_.kernel();
    const Words w = wordsOf(arguments);
    if (w.words.empty() || w.words[0] == "A:") {
        print("A:" + kernel.currentDirectory() + "\r\n");
        return 0;
    }
    try {
        kernel.setCurrentDirectory(w.words[0]);
    } catch (const dos::DosError&) {
        return fail("Invalid directory");
    }
    return 0;
}

int Shell::removeDirectory(std::string_view arguments) {
    return directoryCommand(arguments, &dos::Kernel::removeDirectory,
                            "Invalid path, not directory, or directory not empty");
}

} // namespace sim
