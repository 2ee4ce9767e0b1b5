/*
 * Runs a scenario's commands on a simulated machine and collects what each one left behind; it
 * also holds the text form that golden files use for bytes. replay lays the program and the
 * setup's files in a temporary drive folder, boots one machine and runs the commands on it in
 * order, so a copy made resident by one command is there for the next. After a command that exits,
 * the machine is asked for that copy and its memory; after one that does not, the remaining
 * commands are marked as not run. The text form shows CP932 characters as UTF-8 and falls back to
 * escapes where converting back would give other bytes.
 */
#include "golden/replay.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "install/takeids.h"
#include "resident/residentblock.h"
#include "runtime/image.h"
#include "sim/dos/kernel.h"
#include "sim/script/session.h"
#include "sim/script/steps.h"
#include "sim/script/timeline.h"
#include "sim/system.h"

namespace golden {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- bytes as text

namespace {

// One conversion direction of iconv, opened once for the process.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no Shift-JIS (CP932)");
    }
    ~Converter() { iconv_close(cd_); }
    std::optional<std::string> operator()(const std::string& in) const {
        // The descriptor is shared by all calls, so it is set back to its initial state first; an
        // earlier conversion may have failed halfway.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Room for the growth: a half-width katakana, for instance, goes from 1 byte to 3 in
        // UTF-8.
        std::string out(in.size() * 4 + 8, '\0');
        // iconv takes a non-const pointer but does not write to the input.
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size(), dstLeft = out.size();
        char* dst = out.data();
        // Invalid or incomplete input gives -1. A positive result counts characters converted
        // irreversibly and is let through here; roundTripped finds those by converting back.
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
            return std::nullopt;
        out.resize(out.size() - dstLeft);
        return out;
    }

  private:
    iconv_t cd_;
};

// Opened at the first call and kept until the process ends; if opening fails, that call throws.
const Converter& toUtf8() {
    static const Converter c("UTF-8", "CP932");
    return c;
}
const Converter& toSjis() {
    static const Converter c("CP932", "UTF-8");
    return c;
}

// The gap from A0 to DF leaves out the half-width katakana, which are single bytes.
bool isLeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// The range includes 5C, the backslash, so a pair such as 95 5C has to be taken whole before its
// second byte is looked at alone.
bool isTrailByte(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

std::string hexEscape(uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("\\x") + digits[b >> 4] + digits[b & 15];
}

// A Shift-JIS character as UTF-8, when converting it back gives the same bytes.
std::optional<std::string> roundTripped(const std::string& sjis) {
    std::optional<std::string> utf8 = toUtf8()(sjis);
    if (!utf8 || toSjis()(*utf8) != sjis) return std::nullopt;
    return utf8;
}

// The text of bytes [from, to), the whole of it one line's worth.
std::string encodeRange(const std::string& bytes, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b == '\\') {
            text += "\\\\";
        } else if (b == ' ' && i + 1 == to) {
            // A plain space at the end of a line cannot be seen and is lost to an editor that
            // trims lines.
            text += "\\x20";
        } else if (b >= 0x20 && b < 0x7F) {
            text += static_cast<char>(b);
        } else if (b == 0x09) {
            text += "\\t";
        } else if (b == 0x1B) {
            text += "\\e";
        } else if (b == 0x0D) {
            // From encodeLines this is a CR without its LF, since the pairs were cut out there;
            // encodeText splits nothing and shows CR LF as two escapes.
            text += "\\r";
        } else if (b == 0x0A) {
            text += "\\n";
        } else if (isLeadByte(b) && i + 1 < to && isTrailByte(static_cast<uint8_t>(bytes[i + 1]))) {
            if (auto utf8 = roundTripped(bytes.substr(i, 2))) {
                text += *utf8;
                // Steps over the trail byte; the loop's own increment steps over the lead byte.
                ++i;
            } else {
                // Only the lead byte is escaped, and the next turn takes the trail byte by itself:
                // ED 40 becomes "\xED@".
                text += hexEscape(b);
            }
        } else if (b >= 0xA1 && b <= 0xDF) {
            auto utf8 = roundTripped(bytes.substr(i, 1));
            text += utf8 ? *utf8 : hexEscape(b);
        } else {
            text += hexEscape(b);
        }
    }
    return text;
}

// Lower-case digits are read too, though hexEscape writes upper-case ones; -1 stands for no digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The lead byte alone tells the length: E8, which begins 表, masked with F0 gives E0, so 3 bytes. A
// continuation byte (80 to BF) or one from F8 on cannot begin a character and gives 0.
size_t utf8Length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// The bytes of one line's text; sets continued when it ends in the lone backslash.
std::string decodeLine(const std::string& text, bool* continued) {
    std::string bytes;
    if (continued) *continued = false;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\\') {
            // Escapes are consumed in pairs, so a text that ends in two backslashes yields a
            // backslash byte and never gets here. Only a single one left over means that no CR LF
            // follows.
            if (i + 1 == text.size()) {
                if (!continued) throw std::invalid_argument("a lone backslash ends \"" + text + "\"");
                *continued = true;
                break;
            }
            const char e = text[i + 1];
            i += 2;
            switch (e) {
            case '\\':
                bytes += '\\';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'e':
                bytes += '\x1B';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'x': {
                // i already stands at the first digit. The second is read only once the first has
                // proved good, which keeps both inside the text. "\x5C" gives 5 * 16 + 12 = 92, a
                // backslash byte that is not taken for an escape again.
                const int high = i + 1 < text.size() ? hexValue(text[i]) : -1;
                const int low = high >= 0 ? hexValue(text[i + 1]) : -1;
                if (low < 0) throw std::invalid_argument("\\x needs two hex digits in \"" + text + "\"");
                bytes += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                throw std::invalid_argument(std::string("unknown escape \\") + e + " in \"" + text + "\"");
            }
            continue;
        }
        const size_t n = utf8Length(c);
        // Catches a character cut off by the end of the text; wrong bytes inside one are left for
        // iconv to refuse.
        if (n == 0 || i + n > text.size()) throw std::invalid_argument("no UTF-8 in \"" + text + "\"");
        if (n == 1) {
            bytes += static_cast<char>(c);
        } else {
            std::optional<std::string> sjis = toSjis()(text.substr(i, n));
            if (!sjis) throw std::invalid_argument("no Shift-JIS form for " + text.substr(i, n));
            bytes += *sjis;
        }
        i += n;
    }
    return bytes;
}

} // namespace

// Each CR LF ends a line and is not shown; a last line without one gets a lone backslash. "a\r\nb"
// gives "a" and "b\", a single CR LF gives one empty line, and no bytes give no lines.
std::vector<std::string> encodeLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(encodeRange(bytes, start, bytes.size()) + "\\");
            break;
        }
        lines.push_back(encodeRange(bytes, start, end));
        start = end + 2;
    }
    return lines;
}

// The inverse of encodeLines: CR LF is put back after each line unless the line ends in the lone
// backslash, which is accepted on the last line only.
std::string decodeLines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        bool continued = false;
        bytes += decodeLine(lines[i], &continued);
        if (continued && i + 1 != lines.size())
            throw std::invalid_argument("only the last line may end without CR LF: \"" + lines[i] + "\"");
        if (!continued) bytes += "\r\n";
    }
    return bytes;
}

// Takes all bytes as one line and adds no closing backslash, for command lines and messages.
std::string encodeText(const std::string& bytes) {
    return encodeRange(bytes, 0, bytes.size());
}

// Without a flag to set, decodeLine refuses a lone backslash at the end, as a command line has no
// CR LF to leave out.
std::string decodeText(const std::string& text) {
    return decodeLine(text, nullptr);
}

// ---------------------------------------------------------------- a run

std::string summaryOf(const Outcome& o) {
    // These words are stored in the golden files behind "= " and compared as text, so rewording
    // them makes recorded results differ. Exit code 0 with a resident copy at C0 reads "exit 0,
    // stayed resident, copy C0".
    char id[8];
    std::snprintf(id, sizeof id, "%02X", o.copyId);
    const std::string copy = o.copyId != 0 ? std::string(", copy ") + id : "";
    switch (o.end) {
    case Outcome::End::exited:
        return "exit " + std::to_string(o.exitCode) + (o.stayedResident ? ", stayed resident" : "") + copy;
    case Outcome::End::timeLimit:
        return "time limit" + copy;
    case Outcome::End::machineFault:
        return "machine fault";
    case Outcome::End::notRun:
        return "not run";
    }
    return "";
}

std::vector<uint8_t> readProgram(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Measured on the machine's own clock, anew from the start of each command.
constexpr uint64_t commandLimit = 60 * sim::second;

// A host folder for drive A:, removed with the object.
class DriveFolder {
  public:
    DriveFolder() {
        static std::atomic<int> counter{0};
        // Process number and counter keep apart the folders of parallel processes and of several
        // replays in one; the removal below clears what an earlier process with the same number
        // may have left.
        path_ = fs::temp_directory_path() /
                ("tokipop-golden-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~DriveFolder() {
        // With an error code to fill, remove_all reports failure there instead of throwing out of
        // a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would name the same folder, and whichever object went first would delete it for the
    // other.
    DriveFolder(const DriveFolder&) = delete;
    DriveFolder& operator=(const DriveFolder&) = delete;

    // A host path of the folder from a DOS path relative to the drive's root.
    fs::path hostPath(const std::string& dosPath) const {
        // The path must not begin with a backslash: as an absolute host path it would replace
        // path_ when joined, not extend it.
        std::string relative = dosPath;
        for (char& c : relative)
            if (c == '\\') c = '/';
        return path_ / relative;
    }
    void write(const std::string& dosPath, const void* data, size_t size) const {
        const fs::path file = hostPath(dosPath);
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }
    // The program file's time stamp is part of what the state dump prints: always the same moment.
    void fixTime(const std::string& dosPath) const {
        std::tm t{};
        t.tm_year = 2027 - 1900;
        t.tm_mon = 0;
        t.tm_mday = 1;
        t.tm_hour = 9;
        t.tm_min = 30;
        // The fields are the host's local time; -1 leaves it to mktime whether summer time
        // applies.
        t.tm_isdst = -1;
        const time_t when = std::mktime(&t);
        const timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, hostPath(dosPath).c_str(), times, 0);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

sim::BootConfig bootConfigOf(const std::vector<std::string>& options) {
    // "--foreign-dos" is held back from parseOptions and set on the finished configuration
    // instead; the other options go through in their order.
    std::vector<std::string> forPc98sim;
    bool foreignDos = false;
    for (const std::string& option : options) {
        if (option == "--foreign-dos")
            foreignDos = true;
        else
            forPc98sim.push_back(option);
    }
    sim::BootConfig config = sim::script::parseOptions(forPc98sim, false).boot;
    config.foreignDos = foreignDos;
    return config;
}

// The first multiplex ID that answers its installation check with the program's signature, or 0.
int copyIdOf(sim::Machine& m) {
    static constexpr char signature[] = "TOKIPOPX002";
    // C0 to FF are the multiplex IDs left to applications. The ID goes into AH with 0 in AL, the
    // installation check, so C0 is asked with AX = C000h.
    for (int id = 0xC0; id <= 0xFF; ++id) {
        platform::Regs r;
        r.ax = static_cast<uint16_t>(id << 8);
        m.interrupt(0x2F, r);
        // AL still 0 means that nobody answered, and then ES:DI points at nothing of use.
        if (r.al() == 0) continue;
        // The size counts the closing zero, so 12 bytes are compared and a longer signature with
        // the same beginning does not match.
        if (std::memcmp(m.at(platform::FarPtr{r.es, r.di}), signature, sizeof signature) == 0) return id;
    }
    return 0;
}

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The copy's settings area (multiplex function 11h), every byte of its memory block (the PSP with its
// label, the resident image with what the installation filled in and the holiday table), 32 a line, and
// every block of the memory chain.
std::string memoryOf(sim::System& system, int copyId) {
    sim::Machine& m = system.machine();
    std::string text;
    // Without a copy only the memory chain is listed.
    if (copyId != 0) {
        platform::Regs r;
        r.ax = static_cast<uint16_t>(copyId << 8 | 0x11);
        m.interrupt(0x2F, r);
        text += "settings";
        const uint8_t* area = m.at(platform::FarPtr{r.es, r.di});
        for (size_t i = 0; i < sizeof(ResidentBlock::settings); ++i) text += " " + hex(area[i], 2);
        text += "\r\n";
        // Starts from fresh registers, so that nothing of the first answer goes into the second
        // call.
        r = platform::Regs{};
        r.ax = static_cast<uint16_t>(copyId << 8 | 0x01);
        m.interrupt(0x2F, r);
        const uint16_t psp = r.ax;
        // The memory control block lies one paragraph below the PSP, and the word at offset 3 is
        // the block's size in paragraphs. A size of 0123h is 291 paragraphs, or 4656 bytes.
        const uint32_t bytes = m.readWord(platform::FarPtr{static_cast<uint16_t>(psp - 1), 3}) * 16u;
        const uint8_t* block = m.at(platform::FarPtr{psp, 0});
        for (uint32_t at = 0; at < bytes; at += 32) {
            text += "copy " + hex(at, 4) + ":";
            // The second condition ends the last line early when the size is an odd number of
            // paragraphs.
            for (uint32_t i = at; i < at + 32 && i < bytes; ++i) text += " " + hex(block[i], 2);
            text += "\r\n";
        }
    }
    for (const sim::dos::MemoryBlock& b : system.kernel().memoryBlocks())
        text += "block " + hex(b.mcb, 4) + " owner " + hex(b.owner, 4) + " size " + hex(b.size, 4) +
                (b.name.empty() ? "" : " " + b.name) + "\r\n";
    return text;
}

// Schedules a command's key steps on the timeline, counted from now; held tells which of their keys are down.
void scheduleKeys(sim::script::Timeline& timeline, sim::Machine& m, const std::vector<KeyStep>& keys,
                  std::set<uint8_t>& held) {
    // Each delay counts from this one moment, not from the step before: "after" 1 s and "after" 2
    // s fire at 1 and 2 seconds, not at 1 and 3.
    const uint64_t start = m.now();
    for (const KeyStep& k : keys) {
        const sim::script::Step step = sim::script::parseStep(k.source);
        using Kind = sim::script::Step::Kind;
        if (!step.delay || (step.kind != Kind::press && step.kind != Kind::release))
            throw std::invalid_argument("a key step is \"after DURATION press|release KEYS\": " + k.source);
        const bool press = step.kind == Kind::press;
        // The action runs later, so it takes its own copy of the keys; m and held are references
        // and must live until the timeline is cleared.
        timeline.at(start + *step.delay, [&m, &held, press, scans = step.keys] {
            for (uint8_t scan : scans) {
                if (press) {
                    m.pressKey(scan);
                    held.insert(scan);
                } else {
                    m.releaseKey(scan);
                    held.erase(scan);
                }
            }
        });
    }
}

Outcome runCommand(sim::System& system, const Command& command) {
    sim::Machine& m = system.machine();
    sim::script::Timeline timeline(m);
    std::set<uint8_t> held;
    scheduleKeys(timeline, m, command.keys, held);
    // A normal return from exec does not set o.end, so the code below counts on a new Outcome
    // standing at End::exited.
    Outcome o;
    m.setDeadline(m.now() + commandLimit);
    try {
        const sim::RunResult r = system.exec(command.line);
        o.exitCode = r.exitCode;
        o.out = r.out;
        o.err = r.err;
        o.stayedResident = r.stayedResident;
    } catch (const sim::TimeLimitReached&) {
        o.end = Outcome::End::timeLimit;
        // exec threw and returned no result, so what was printed up to then is fetched from the
        // kernel.
        o.out = system.kernel().capturedOutput();
        o.err = system.kernel().capturedErrors();
    } catch (const sim::MachineFault& fault) {
        o.end = Outcome::End::machineFault;
        o.fault = fault.what();
        o.out = system.kernel().capturedOutput();
        o.err = system.kernel().capturedErrors();
    }
    m.setDeadline(0);
    // Steps still waiting belong to the finished command and refer to the local held, so they go
    // before the interrupts below let the machine run on.
    timeline.clear();
    // After a time limit or a fault the machine stands in the middle of a command, so it is not
    // asked for a copy or its memory.
    if (o.end != Outcome::End::exited) return o;
    // The keys of a command that ended before their release go up with it.
    for (uint8_t scan : held) m.releaseKey(scan);
    // Comes after the keys are up and before memoryOf, which needs the ID to reach the copy.
    o.copyId = copyIdOf(m);
    o.memory = memoryOf(system, o.copyId);
    return o;
}

// The bytes behind the defaults marker replaced, as a user edits them: wherever this file has the marker, so
// that a file of another build takes the same edit.
void replaceDefaults(std::vector<uint8_t>& file, const std::vector<uint8_t>& defaults) {
    const std::string_view marker = image::defaultsMarker;
    // When the marker is absent, at is the end of the file and the distance 0, so the one check
    // below covers both a missing marker and too little room behind it. With 28 bytes of defaults,
    // the marker's length plus 28 must remain.
    const auto at = std::search(file.begin(), file.end(), marker.begin(), marker.end());
    if (static_cast<size_t>(file.end() - at) < marker.size() + defaults.size())
        throw std::runtime_error("the program file has no defaults behind \"" + std::string(marker) + "\"");
    // Overwrites in place: the marker stays and the file keeps its size.
    std::copy(defaults.begin(), defaults.end(), at + static_cast<std::ptrdiff_t>(marker.size()));
}

} // namespace

std::vector<Outcome> replay(const std::vector<uint8_t>& program, const Setup& setup,
                            const std::vector<Command>& commands) {
    // Declared before the system, so it is destroyed after it and the folder outlasts the machine
    // that uses it.
    DriveFolder drive;
    // The defaults are edited in a copy; the caller's program stays as it was for the next
    // scenario.
    std::vector<uint8_t> file = program;
    if (!setup.defaults.empty()) replaceDefaults(file, setup.defaults);
    drive.write(setup.programName, file.data(), file.size());
    // Must follow the write, which gives the file the present time.
    drive.fixTime(setup.programName);
    for (const DriveFile& f : setup.files) drive.write(f.path, f.bytes.data(), f.bytes.size());

    installtest::registerTakeIds();
    const sim::BootConfig config = bootConfigOf(setup.boot);
    sim::System system(config, drive.path());
    const sim::script::ClockTime t = sim::script::parseClockTime(setup.clock);
    // Set once for the scenario; it is not set again between commands.
    system.setClock(t.year, t.month, t.day, t.hour, t.minute, t.second);

    std::vector<Outcome> outcomes;
    bool stopped = false;
    for (const Command& c : commands) {
        if (stopped) {
            // Commands that never ran still get an entry, because the callers look outcomes up by
            // the command's index.
            outcomes.emplace_back().end = Outcome::End::notRun;
            continue;
        }
        outcomes.push_back(runCommand(system, c));
        stopped = outcomes.back().end != Outcome::End::exited;
    }
    return outcomes;
}

namespace {

// The first line where two byte strings differ, both shown as the golden files show them.
std::string firstDifferingLine(const std::string& a, const std::string& b, const char* aName,
                               const char* bName) {
    const std::vector<std::string> la = encodeLines(a), lb = encodeLines(b);
    size_t i = 0;
    while (i < la.size() && i < lb.size() && la[i] == lb[i]) ++i;
    std::ostringstream text;
    text << "    first difference in line " << i + 1 << "\n";
    text << "    " << aName << ": " << (i < la.size() ? "|" + la[i] : "(no more lines)") << "\n";
    text << "    " << bName << ": " << (i < lb.size() ? "|" + lb[i] : "(no more lines)") << "\n";
    return text.str();
}

} // namespace

// Sets two runs against each other, not a run against its record, and so can compare the memory as
// well. The text is empty when everything agrees.
std::string describeDifference(const Outcome& x, const Outcome& y, const char* xName, const char* yName) {
    std::ostringstream text;
    if (summaryOf(x) != summaryOf(y))
        text << "  result: " << xName << " " << summaryOf(x) << ", " << yName << " " << summaryOf(y) << "\n";
    // Pointers to members let one loop treat the four texts alike; their order here is the order
    // of the report.
    const std::pair<const char*, std::string Outcome::*> streams[] = {{"standard output", &Outcome::out},
                                                                      {"standard error", &Outcome::err},
                                                                      {"machine fault", &Outcome::fault},
                                                                      {"memory", &Outcome::memory}};
    for (const auto& [name, field] : streams) {
        if (x.*field == y.*field) continue;
        text << "  " << name << " differs\n" << firstDifferingLine(x.*field, y.*field, xName, yName);
    }
    return text.str();
}

} // namespace golden
