// DOS paths on the mounted folder: drive letters, backslash (or slash) separators, the current directory,
// "." and "..", 8.3 names upper-cased as DOS does, device names in any directory. A path that would leave
// the folder ("..", past its root, or a symbolic link on the host) is not found.
#include <algorithm>
#include <sys/stat.h>
#include <utility>

#include "sim/dos/fixtures.h"
#include "sim/dos/kernel.h"
#include "sim/dos/paths.h"

namespace sim::dos {

namespace {

bool isLeadByte(uint8_t c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

bool isNameByte(uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Splits at "\" and "/", stepping over the second byte of double-byte characters.
std::vector<std::string> splitComponents(std::string_view path) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < path.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(path[i]);
        if (c == '\\' || c == '/') {
            parts.emplace_back();
            continue;
        }
        parts.back().push_back(path[i]);
        if (isLeadByte(c) && i + 1 < path.size()) parts.back().push_back(path[++i]);
    }
    return parts;
}

bool validName(std::string_view part) {
    for (size_t i = 0; i < part.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(part[i]);
        if (!isNameByte(c)) return false;
        if (isLeadByte(c)) ++i;
    }
    return true;
}

std::string trimBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

} // namespace

std::string upperName(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(out[i]);
        if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
        if (isLeadByte(c)) ++i; // the second byte of a double-byte character stays as it is
    }
    return out;
}

std::optional<std::string> dosName(std::string_view part, bool truncate) {
    const size_t dot = part.find('.');
    std::string name = trimBlanks(part.substr(0, dot));
    std::string ext = dot == std::string_view::npos ? std::string() : trimBlanks(part.substr(dot + 1));
    if (name.empty() || ext.find('.') != std::string::npos) return std::nullopt;
    if (!truncate && (name.size() > 8 || ext.size() > 3)) return std::nullopt;
    // Cut at a character boundary, never inside a double-byte character.
    auto cut = [](std::string& s, size_t n) {
        size_t end = 0;
        for (size_t i = 0; i < s.size() && i < n;) {
            const size_t w = isLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
            if (i + w > n) break;
            i += w;
            end = i;
        }
        s.resize(end);
    };
    cut(name, 8);
    cut(ext, 3);
    if (!validName(name) || !validName(ext)) return std::nullopt;
    return upperName(ext.empty() ? name : name + "." + ext);
}

CaseClash chooseHostName(std::vector<std::string> hostNames, const std::string& name,
                         const std::string& dosPath) {
    std::sort(hostNames.begin(), hostNames.end());
    const auto exact = std::find(hostNames.begin(), hostNames.end(), name);
    const auto shown = exact != hostNames.end() ? exact : hostNames.begin();
    CaseClash c{dosPath, *shown, {}};
    for (auto i = hostNames.begin(); i != hostNames.end(); ++i)
        if (i != shown) c.hidden.push_back(*i);
    return c;
}

// The host entry of a directory that DOS sees under this 8.3 name (see chooseHostName).
std::optional<std::filesystem::path> Kernel::hostEntry(const std::filesystem::path& dir,
                                                       const std::string& name,
                                                       const std::string& dosPath) const {
    std::vector<std::string> matches;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string host = e.path().filename().string();
        if (dosName(host, false) == name) matches.push_back(host);
    }
    if (matches.empty()) return std::nullopt;
    CaseClash chosen = chooseHostName(std::move(matches), name, dosPath);
    const std::filesystem::path found = dir / chosen.shown;
    if (!chosen.hidden.empty()) noteCaseClash(std::move(chosen));
    return found;
}

void Kernel::noteCaseClash(CaseClash clash) const {
    for (const CaseClash& c : caseClashes_)
        if (c.dosPath == clash.dosPath) return;
    caseClashes_.push_back(std::move(clash));
}

std::vector<CaseClash> Kernel::takeCaseClashes() {
    return std::exchange(caseClashes_, {});
}

Kernel::Resolved Kernel::resolve(std::string_view dosPath) const {
    Resolved r;
    std::string_view rest = dosPath;
    r.drive = 'A';
    if (rest.size() >= 2 && rest[1] == ':') {
        r.drive = static_cast<char>(rest[0] >= 'a' && rest[0] <= 'z' ? rest[0] - 'a' + 'A' : rest[0]);
        rest.remove_prefix(2);
    }
    if (r.drive != 'A' && r.drive != 'Z')
        throw DosError(error::pathNotFound, std::string(dosPath) + ": there is no drive " + r.drive + ":");
    const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    if (!absolute && r.drive == 'A')
        for (const std::string& c : splitComponents(currentDirectory_))
            if (!c.empty()) r.components.push_back(c);
    const std::vector<std::string> parts = splitComponents(rest);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (r.components.empty())
                throw DosError(error::pathNotFound, std::string(dosPath) + ": the path leaves the drive");
            r.components.pop_back();
            continue;
        }
        const auto name = dosName(part, true);
        if (!name)
            throw DosError(last ? error::fileNotFound : error::pathNotFound,
                           std::string(dosPath) + ": not a valid file name");
        r.components.push_back(*name);
    }
    r.dosPath = std::string(1, r.drive) + ":\\";
    for (size_t i = 0; i < r.components.size(); ++i) r.dosPath += (i ? "\\" : "") + r.components[i];

    if (r.components.empty()) {
        r.exists = r.directory = true;
        r.host = driveA_;
        return r;
    }
    const std::string& leaf = r.components.back();
    r.device = findDevice(leaf.substr(0, leaf.find('.')));
    if (r.device >= 0) return r;
    if (r.drive == 'Z') {
        if (r.components.size() != 1)
            throw DosError(error::pathNotFound, r.dosPath + ": drive Z: has no directories");
        r.exists = findFixtureProgram(leaf) != nullptr;
        return r;
    }
    std::filesystem::path dir = driveA_;
    std::string dosDir = "A:";
    for (size_t i = 0; i + 1 < r.components.size(); ++i) {
        dosDir += "\\" + r.components[i];
        const auto sub = hostEntry(dir, r.components[i], dosDir);
        std::error_code ec;
        if (!sub || std::filesystem::symlink_status(*sub, ec).type() != std::filesystem::file_type::directory)
            throw DosError(error::pathNotFound, r.dosPath + ": no such directory");
        dir = *sub;
    }
    const auto found = hostEntry(dir, leaf, r.dosPath);
    r.host = found ? *found : dir / leaf;
    if (found) {
        std::error_code ec;
        const auto type = std::filesystem::symlink_status(*found, ec).type();
        if (type == std::filesystem::file_type::symlink)
            throw DosError(error::pathNotFound, r.dosPath + ": the path leaves the drive");
        r.exists = true;
        r.directory = type == std::filesystem::file_type::directory;
    }
    return r;
}

std::optional<std::string> Kernel::findFile(std::string_view dosPath) const {
    try {
        const Resolved r = resolve(dosPath);
        if (r.exists && !r.directory && r.device < 0) return r.dosPath;
    } catch (const DosError&) {
    }
    return std::nullopt;
}

// INT 21h 3Bh: DS:DX the new current directory of drive A:.
void Kernel::changeDirectory(Regs& r) {
    setCurrentDirectory(readString(FarPtr{r.ds, r.dx}, 128));
}

void Kernel::setCurrentDirectory(std::string_view dosPath) {
    const Resolved where = resolve(dosPath);
    if (where.drive != 'A' || !where.directory)
        throw DosError(error::pathNotFound, where.dosPath + ": no such directory");
    currentDirectory_ = where.dosPath.substr(2);
}

// INT 21h 47h: the current directory of drive DL (0 the current drive, 1 A:) at DS:SI, without drive and
// leading backslash.
void Kernel::getCurrentDirectory(Regs& r) {
    if (r.dl() > 1) throw DosError(error::invalidDrive, "no such drive");
    const std::string dir = currentDirectory_.substr(1);
    for (size_t i = 0; i <= dir.size(); ++i)
        machine_.writeByte(platform::offsetBy(FarPtr{r.ds, r.si}, static_cast<uint16_t>(i)),
                           i < dir.size() ? static_cast<uint8_t>(dir[i]) : 0);
    r.ax = 0x0100;
}

} // namespace sim::dos
