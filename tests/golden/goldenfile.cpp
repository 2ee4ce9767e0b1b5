/*
 * Turns the text of a golden file into scenarios and back, and words the differences between a
 * recorded result and a fresh one. The reader makes one pass over the lines and fills two tables
 * beside the scenarios: which lines are results, and which command a "> " line stands for. The
 * rewriter leans on both tables to drop old results and put new ones under their commands, so its
 * outcomes must come in the file's order of scenarios and commands. Blocks of bytes pass through
 * encodeLines and decodeLines, so what is written can be read back exactly.
 */
#include "golden/goldenfile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "config/default.h"

namespace golden {

namespace fs = std::filesystem;

namespace {

bool startsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
}

// The prefix is cut off by its length alone, so the caller must have matched it already. Spaces
// before the value go, those behind it stay, and a value of nothing but spaces becomes empty.
std::string after(const std::string& line, const char* prefix) {
    std::string value = line.substr(std::string(prefix).size());
    const size_t first = value.find_first_not_of(' ');
    return first == std::string::npos ? "" : value.substr(first);
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string w; in >> w;) result.push_back(w);
    return result;
}

// Bytes written as two hexadecimal digits each, apart; none at all when any word is not such a byte.
std::vector<uint8_t> hexBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (const std::string& w : words(text)) {
        // Both digits are checked before std::stoul sees them, since it would also accept a word
        // such as "+5" or "5x".
        if (w.size() != 2 || !std::isxdigit(static_cast<unsigned char>(w[0])) ||
            !std::isxdigit(static_cast<unsigned char>(w[1])))
            return {};
        bytes.push_back(static_cast<uint8_t>(std::stoul(w, nullptr, 16)));
    }
    return bytes;
}

// The "|" lines from index i on, decoded; i ends behind them.
std::string pipeBlock(const std::vector<std::string>& lines, size_t& i, std::vector<bool>* marks) {
    std::vector<std::string> texts;
    while (i < lines.size() && startsWith(lines[i], "|")) {
        texts.push_back(lines[i].substr(1));
        // marks is indexed by line of the file, so a result's text is dropped together with its
        // label at a rewrite. A "file:" block passes null: it is setup and has to survive an
        // update.
        if (marks) (*marks)[i] = true;
        ++i;
    }
    return decodeLines(texts);
}

} // namespace

GoldenFile readGoldenFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    GoldenFile f;
    f.path = path;
    for (std::string line; std::getline(in, line);) f.lines.push_back(line);
    f.resultLine.assign(f.lines.size(), false);
    f.commandAt.assign(f.lines.size(), {-1, -1});

    Scenario* s = nullptr;
    // Key steps wait here for the next "> " line, which takes them as its own.
    std::vector<KeyStep> keys;
    size_t i = 0;
    auto fail = [&](const std::string& what) {
        throw std::runtime_error(path.string() + ":" + std::to_string(i + 1) + ": " + what);
    };
    try {
        while (i < f.lines.size()) {
            const std::string& line = f.lines[i];
            if (line.empty() || startsWith(line, "#")) {
                ++i;
                continue;
            }
            if (startsWith(line, "scenario:")) {
                // The pointer is renewed with each new scenario, so it stays good when the vector
                // grows and moves the earlier ones.
                s = &f.scenarios.emplace_back();
                s->name = after(line, "scenario:");
                s->file = path;
                s->line = static_cast<int>(i + 1);
                ++i;
                continue;
            }
            if (!s) fail("a scenario begins with \"scenario: NAME\"");
            if (startsWith(line, "boot:")) {
                s->setup.boot = words(after(line, "boot:"));
                ++i;
            } else if (startsWith(line, "time:")) {
                s->setup.clock = after(line, "time:");
                ++i;
            } else if (startsWith(line, "program:")) {
                s->setup.programName = after(line, "program:");
                ++i;
            } else if (startsWith(line, "defaults:")) {
                s->setup.defaults = hexBytes(after(line, "defaults:"));
                // hexBytes answers a malformed word with no bytes at all, so a bad digit ends here
                // just as a wrong count does.
                if (s->setup.defaults.size() != sizeof(SettingsRecord))
                    fail("the defaults are 28 bytes in hexadecimal");
                ++i;
            } else if (startsWith(line, "file:")) {
                const std::string name = after(line, "file:");
                ++i;
                s->setup.files.push_back(DriveFile{name, pipeBlock(f.lines, i, nullptr)});
            } else if (startsWith(line, "after ")) {
                keys.push_back(KeyStep{line});
                ++i;
            } else if (startsWith(line, "> ")) {
                // Both numbers are taken before the command is added and count from 0: the first
                // command of the second scenario gets {1, 0}.
                f.commandAt[i] = {static_cast<int>(f.scenarios.size() - 1),
                                  static_cast<int>(s->commands.size())};
                s->commands.push_back(Command{std::move(keys), decodeText(line.substr(2))});
                // Added with the command even if no result follows, so that one index means the
                // same command in both vectors.
                s->recorded.emplace_back();
                // A moved-from vector may hold anything; clearing it gives the next command a
                // surely empty list.
                keys.clear();
                ++i;
            } else if (startsWith(line, "= ")) {
                if (s->commands.empty()) fail("a result follows its command");
                s->recorded.back().summary = line.substr(2);
                f.resultLine[i++] = true;
            } else if (line == "out:" || line == "err:" || line == "fault:") {
                if (s->commands.empty()) fail("a result follows its command");
                f.resultLine[i++] = true;
                Recorded& r = s->recorded.back();
                std::string& target = line == "out:" ? r.out : line == "err:" ? r.err : r.fault;
                target = pipeBlock(f.lines, i, &f.resultLine);
            } else {
                fail("unknown line \"" + line + "\"");
            }
        }
    } catch (const std::invalid_argument& e) {
        // Decoding errors come without a place, so fail adds the file and the line reached. What
        // fail itself throws is a runtime_error and passes this handler by.
        fail(e.what());
    }
    return f;
}

namespace {

void writeBlock(std::ostringstream& out, const char* label, const std::string& bytes) {
    // An empty stream gets no label, and the reader leaves the field of a missing label empty, so
    // the two agree.
    if (bytes.empty()) return;
    const std::vector<std::string> lines = encodeLines(bytes);
    // Checked before anything is written: bytes that the text form would change stop the update
    // while the golden file is still untouched.
    if (decodeLines(lines) != bytes)
        throw std::logic_error("the text form does not give back the bytes of " + encodeText(bytes));
    out << label << "\n";
    for (const std::string& l : lines) out << "|" << l << "\n";
}

} // namespace

std::string rewrittenGoldenFile(const GoldenFile& f, const std::vector<std::vector<Outcome>>& outcomes) {
    std::ostringstream out;
    for (size_t i = 0; i < f.lines.size(); ++i) {
        if (f.resultLine[i]) continue;
        out << f.lines[i] << "\n";
        const auto [scenario, command] = f.commandAt[i];
        if (scenario < 0) continue;
        // at() throws when the outcomes do not match the file's scenarios and commands, instead of
        // writing a wrong result.
        const Outcome& o = outcomes.at(scenario).at(command);
        out << "= " << summaryOf(o) << "\n";
        writeBlock(out, "out:", o.out);
        writeBlock(out, "err:", o.err);
        writeBlock(out, "fault:", o.fault);
    }
    return out.str();
}

std::vector<fs::path> goldenFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".golden") files.push_back(entry.path());
    // A directory is listed in no set order; sorting keeps the order of the tests and of an update
    // steady.
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

std::string streamDifference(const char* name, const std::string& recorded, const std::string& now) {
    if (recorded == now) return "";
    const std::vector<std::string> a = encodeLines(recorded), b = encodeLines(now);
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    size_t offset = 0;
    while (offset < recorded.size() && offset < now.size() && recorded[offset] == now[offset]) ++offset;
    std::ostringstream text;
    text << name << " differs from byte " << offset << " on (line " << i + 1 << " of the block)\n"
         << "  recorded: " << (i < a.size() ? "|" + a[i] : "(no more lines)") << "\n"
         << "  now:      " << (i < b.size() ? "|" + b[i] : "(no more lines)") << "\n";
    return text.str();
}

} // namespace

// The summary covers exit code, residency and copy ID in one comparison. Outcome::memory is left
// out, as Recorded has no field for it.
std::string differenceFrom(const Recorded& r, const Outcome& now) {
    std::string text;
    if (r.summary != summaryOf(now))
        text += "result: recorded \"" + r.summary + "\", now \"" + summaryOf(now) + "\"\n";
    text += streamDifference("standard output", r.out, now.out);
    text += streamDifference("standard error", r.err, now.err);
    text += streamDifference("machine fault", r.fault, now.fault);
    return text;
}

} // namespace golden
