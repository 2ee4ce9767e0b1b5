// Directory entries of drive A:: making and removing directories, deleting and renaming files (INT 21h 39h,
// 3Ah, 41h, 56h), with DOS's errors. Every path goes through resolve, so nothing here reaches outside the
// drive's folder: not by "..", not through a link.
#include <filesystem>
#include <sys/stat.h>

#include "sim/dos/kernel.h"
#include "sim/dos/paths.h"

namespace sim::dos {

namespace {

bool isEmptyDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::directory_iterator(dir, ec) == std::filesystem::directory_iterator() && !ec;
}

bool writable(const std::filesystem::path& host) {
    std::error_code e;
    const auto perms = std::filesystem::status(host, e).permissions();
    return !e && (perms & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
}

} // namespace

Kernel::PathInfo Kernel::examine(std::string_view dosPath) const {
    const Resolved r = resolve(dosPath);
    return PathInfo{r.dosPath, r.exists || r.device >= 0, r.directory, r.device >= 0};
}

// A new directory takes a name of drive A: that no file, directory or device has.
void Kernel::makeDirectory(std::string_view dosPath) {
    const Resolved where = resolve(dosPath);
    if (where.drive != 'A' || where.device >= 0 || where.exists)
        throw DosError(error::accessDenied, where.dosPath + ": the name is taken");
    std::error_code ec;
    if (!std::filesystem::create_directory(where.host, ec))
        throw DosError(error::accessDenied, where.dosPath + ": cannot be made");
}

void Kernel::removeDirectory(std::string_view dosPath) {
    const Resolved where = resolve(dosPath);
    if (where.drive != 'A' || !where.directory)
        throw DosError(error::pathNotFound, where.dosPath + ": no such directory");
    if (where.components.empty()) throw DosError(error::accessDenied, "the root directory stays");
    const std::string current = "A:" + currentDirectory_;
    if (current == where.dosPath || current.starts_with(where.dosPath + "\\"))
        throw DosError(error::currentDirectory, where.dosPath + " is the current directory");
    std::error_code ec;
    if (!isEmptyDirectory(where.host) || !std::filesystem::remove(where.host, ec))
        throw DosError(error::accessDenied, where.dosPath + ": not empty");
}

void Kernel::deleteFile(std::string_view dosPath) {
    const Resolved where = resolve(dosPath);
    if (where.drive != 'A' || where.device >= 0 || where.directory)
        throw DosError(error::accessDenied, where.dosPath + ": not a file");
    if (!where.exists) throw DosError(error::fileNotFound, where.dosPath + ": no such file");
    std::error_code ec;
    if (!writable(where.host) || !std::filesystem::remove(where.host, ec))
        throw DosError(error::accessDenied, where.dosPath + " is read-only");
}

// A file keeps its bytes under another name, also in another directory of the drive.
void Kernel::renameFile(std::string_view from, std::string_view to) {
    const Resolved source = resolve(from);
    if (source.drive != 'A' || source.device >= 0 || !source.exists)
        throw DosError(error::fileNotFound, source.dosPath + ": no such file");
    if (source.directory) throw DosError(error::accessDenied, source.dosPath + " is a directory");
    const Resolved target = resolve(to);
    if (target.drive != 'A') throw DosError(error::notSameDevice, target.dosPath + ": another drive");
    if (target.device >= 0 || target.exists || target.components.empty())
        throw DosError(error::accessDenied, target.dosPath + ": the name is taken");
    std::error_code ec;
    std::filesystem::rename(source.host, target.host, ec);
    if (ec) throw DosError(error::accessDenied, source.dosPath + ": cannot be renamed");
}

// INT 21h 39h make, 3Ah remove a directory, 41h delete a file: DS:DX the path. 56h rename: DS:DX the old
// name, ES:DI the new.
void Kernel::entryFunction(Regs& r) {
    const std::string path = readString(FarPtr{r.ds, r.dx}, 128);
    switch (r.ah()) {
    case 0x39:
        return makeDirectory(path);
    case 0x3A:
        return removeDirectory(path);
    case 0x41:
        return deleteFile(path);
    default:
        return renameFile(path, readString(FarPtr{r.es, r.di}, 128));
    }
}

} // namespace sim::dos
