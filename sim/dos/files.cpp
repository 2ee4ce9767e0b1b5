// The open-file table and the handle functions: open, create, close, read, write, seek, IOCTL and the file
// date and time. Files are the host's; each call opens the host file, does its part and closes it again, so
// nothing of the host outlives a call and a saved machine finds its files by name.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/dos/console.h"
#include "sim/dos/fixtures.h"
#include "sim/dos/kernel.h"
#include "sim/dos/paths.h"

namespace sim::dos {

namespace {

constexpr uint16_t consoleInfo = 0x80D3;     // device, console input and output, not at end of input
constexpr uint16_t deviceInfo = 0xC080;      // device that takes IOCTL control data
constexpr uint16_t fileNotWrittenBit = 0x40; // a file (drive A: = 0) not written since it was opened
constexpr uint16_t scratchOffset = 0x0100;   // a buffer in the kernel's segment for device writes
constexpr uint16_t scratchSize = 0x0100;

// A host file descriptor for the length of one call.
struct HostFile {
    int fd = -1;
    HostFile(const std::filesystem::path& path, int flags)
        : fd(::open(path.c_str(), flags | O_NOFOLLOW, 0644)) {}
    ~HostFile() {
        if (fd >= 0) ::close(fd);
    }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
};

// A file the host keeps without write permission is read-only to DOS, whoever runs the machine.
bool readOnly(const std::filesystem::path& host) {
    std::error_code e;
    const auto perms = std::filesystem::status(host, e).permissions();
    return !e && (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

struct DosStamp {
    uint16_t date, time;
};

DosStamp stampOf(const std::tm& t) {
    const int year = std::clamp(t.tm_year + 1900, 1980, 2107);
    return DosStamp{static_cast<uint16_t>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday),
                    static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2)};
}

DosStamp hostStamp(time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    return stampOf(t);
}

time_t hostTime(DosStamp s) {
    std::tm t{};
    t.tm_year = (s.date >> 9) + 80;
    t.tm_mon = ((s.date >> 5) & 0x0F) - 1;
    t.tm_mday = s.date & 0x1F;
    t.tm_hour = s.time >> 11;
    t.tm_min = (s.time >> 5) & 0x3F;
    t.tm_sec = (s.time & 0x1F) * 2;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

void setHostTime(const std::filesystem::path& path, DosStamp s) {
    const timespec times[2] = {{hostTime(s), 0}, {hostTime(s), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

std::string Kernel::readHostFile(const Resolved& where) const {
    HostFile f(where.host, O_RDONLY);
    if (f.fd < 0) throw DosError(error::accessDenied, where.dosPath + ": cannot be read");
    std::string bytes;
    char buf[65536];
    for (ssize_t n; (n = ::read(f.fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
    return bytes;
}

std::string Kernel::readFile(std::string_view dosPath) const {
    const Resolved where = resolve(dosPath);
    if (where.drive != 'A' || where.device >= 0 || where.directory || !where.exists)
        throw DosError(error::fileNotFound, where.dosPath + ": no such file");
    return readHostFile(where);
}

std::vector<DirectoryEntry> Kernel::listDirectory(std::string_view dosPath) const {
    const Resolved where = resolve(dosPath);
    std::vector<DirectoryEntry> entries;
    if (where.drive == 'Z' && where.components.empty()) {
        for (const FixtureProgram& p : fixturePrograms())
            entries.push_back(DirectoryEntry{p.name, false, p.imageSize, 0, 0});
        return entries;
    }
    if (where.drive != 'A' || !where.directory)
        throw DosError(error::pathNotFound, where.dosPath + ": no such directory");
    std::map<std::string, std::vector<std::string>> hostNames; // by DOS name
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(where.host, ec)) {
        const std::string host = e.path().filename().string();
        if (const auto name = dosName(host, false)) hostNames[*name].push_back(host);
    }
    const std::string prefix = where.dosPath.back() == '\\' ? where.dosPath : where.dosPath + "\\";
    for (auto& [name, hosts] : hostNames) {
        CaseClash chosen = chooseHostName(std::move(hosts), name, prefix + name);
        struct stat st;
        if (::lstat((where.host / chosen.shown).c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue; // links and the like are not on the drive
        const DosStamp s = hostStamp(st.st_mtime);
        entries.push_back(DirectoryEntry{name, S_ISDIR(st.st_mode),
                                         static_cast<uint32_t>(S_ISDIR(st.st_mode) ? 0 : st.st_size), s.date,
                                         s.time});
        if (!chosen.hidden.empty()) noteCaseClash(std::move(chosen));
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

// ---------------------------------------------------------------- handles

// The open-file entry behind a handle of the current process.
Kernel::OpenFile& Kernel::handleFile(uint16_t handle) {
    const Psp& p = psp(currentPsp_);
    if (handle < p.handleCount) {
        const uint8_t entry =
            machine_.readByte(platform::offsetBy(platform::toFarPtr(p.handleTable), handle));
        if (entry < files_.size() && files_[entry].refs) return files_[entry];
    }
    throw DosError(error::invalidHandle, "handle " + std::to_string(handle) + " is not open");
}

void Kernel::closeHandle(uint16_t pspSegment, uint16_t handle) {
    const Psp& p = psp(pspSegment);
    if (handle >= p.handleCount) return;
    uint8_t& slot = *machine_.at(platform::offsetBy(platform::toFarPtr(p.handleTable), handle));
    if (slot >= files_.size() || !files_[slot].refs) {
        slot = closedHandle;
        return;
    }
    OpenFile& f = files_[slot];
    slot = closedHandle;
    if (--f.refs) return;
    // The last handle: the file takes the date and time set for it, or the time of its last write.
    if (f.device < 0 && (f.stampPending || f.written)) {
        const DateTime t = now();
        std::tm clock{};
        clock.tm_year = t.year - 1900;
        clock.tm_mon = t.month - 1;
        clock.tm_mday = t.day;
        clock.tm_hour = t.hour;
        clock.tm_min = t.minute;
        clock.tm_sec = t.second;
        const DosStamp written = stampOf(clock);
        setHostTime(driveA_ / f.host, f.stampPending ? DosStamp{f.stampDate, f.stampTime} : written);
    }
    f = OpenFile{};
}

// The current process's handle table: its bytes, and how many it has.
uint8_t* Kernel::handleSlots(uint16_t& count) {
    Psp& p = psp(currentPsp_);
    count = p.handleCount;
    return machine_.at(platform::toFarPtr(p.handleTable));
}

// INT 21h 3Ch (create, CX attributes) and 3Dh (open, AL access mode): DS:DX the path; AX the new handle.
void Kernel::openFunction(Regs& r, bool create) {
    const std::string path = readString(FarPtr{r.ds, r.dx}, 128);
    r.ax = create ? createFile(path) : openFile(path, r.al() & 0x07);
}

uint16_t Kernel::createFile(std::string_view dosPath) {
    return openHandle(dosPath, 2, true);
}

uint16_t Kernel::openFile(std::string_view dosPath, uint8_t access) {
    return openHandle(dosPath, access, false);
}

uint16_t Kernel::openHandle(std::string_view dosPath, uint8_t access, bool create) {
    if (access > 2) throw DosError(error::invalidAccess, "no such access mode");
    const Resolved where = resolve(dosPath);

    uint16_t count = 0;
    uint8_t* table = handleSlots(count);
    const auto handle = std::find(table, table + count, closedHandle) - table;
    const auto entry =
        std::find_if(files_.begin(), files_.end(), [](const OpenFile& f) { return f.refs == 0; });
    if (handle >= count || entry == files_.end())
        throw DosError(error::tooManyOpenFiles, "too many open files");

    OpenFile f;
    f.refs = 1;
    f.access = access;
    if (where.device >= 0) {
        f.device = static_cast<int16_t>(where.device);
    } else {
        if (where.drive != 'A')
            throw DosError(error::accessDenied, where.dosPath + ": drive Z: holds no files");
        if (where.directory) throw DosError(error::accessDenied, where.dosPath + " is a directory");
        if (!where.exists && !create) throw DosError(error::fileNotFound, where.dosPath + ": no such file");
        if (where.exists && access != 0 && readOnly(where.host))
            throw DosError(error::accessDenied, where.dosPath + " is read-only");
        static constexpr int modes[] = {O_RDONLY, O_WRONLY, O_RDWR};
        HostFile h(where.host, create ? O_RDWR | O_CREAT | O_TRUNC : modes[access]);
        if (h.fd < 0) throw DosError(error::accessDenied, where.dosPath + ": access denied");
        f.host = std::filesystem::relative(where.host, driveA_).string();
    }
    *entry = f;
    table[handle] = static_cast<uint8_t>(entry - files_.begin());
    return static_cast<uint16_t>(handle);
}

void Kernel::closeFile(uint16_t handle) {
    handleFile(handle);
    closeHandle(currentPsp_, handle);
}

void Kernel::closeFunction(Regs& r) {
    closeFile(r.bx);
}

// INT 21h 45h: BX an open handle; AX a new handle of the same open file (its position and mode shared).
void Kernel::duplicateFunction(Regs& r) {
    r.ax = duplicateHandle(r.bx);
}

uint16_t Kernel::duplicateHandle(uint16_t handle) {
    OpenFile& f = handleFile(handle);
    uint16_t count = 0;
    uint8_t* table = handleSlots(count);
    const auto free = std::find(table, table + count, closedHandle) - table;
    if (free >= count) throw DosError(error::tooManyOpenFiles, "too many open files");
    table[free] = table[handle];
    ++f.refs;
    return static_cast<uint16_t>(free);
}

// INT 21h 46h: BX an open handle, CX the handle to make a duplicate of it, closed first when open.
void Kernel::forceDuplicateFunction(Regs& r) {
    forceDuplicate(r.bx, r.cx);
}

void Kernel::forceDuplicate(uint16_t handle, uint16_t target) {
    OpenFile& f = handleFile(handle);
    uint16_t count = 0;
    uint8_t* table = handleSlots(count);
    if (target >= count)
        throw DosError(error::invalidHandle, "handle " + std::to_string(target) + " is none");
    if (target == handle) return;
    ++f.refs; // before the close, so that closing the last other handle of the same file keeps it open
    closeHandle(currentPsp_, target);
    table[target] = table[handle];
}

// INT 21h 3Fh: BX handle, CX bytes, DS:DX buffer; AX bytes read (0 at the end of the file).
void Kernel::readFunction(Regs& r) {
    OpenFile& f = handleFile(r.bx);
    const FarPtr buffer{r.ds, r.dx};
    if (f.access == 1) throw DosError(error::accessDenied, "the file is open for writing only");
    std::string bytes(r.cx, '\0');
    size_t n = 0;
    if (f.device == 0) {
        n = console_.readLine(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    } else if (f.device > 0) {
        r.ax = deviceCall(f.device, deviceRead, buffer, r.cx);
        return;
    } else {
        HostFile h(driveA_ / f.host, O_RDONLY);
        const ssize_t got = h.fd < 0 ? -1 : ::pread(h.fd, bytes.data(), bytes.size(), f.position);
        if (got < 0) throw DosError(error::accessDenied, f.host + ": cannot be read");
        n = static_cast<size_t>(got);
        f.position += static_cast<uint32_t>(n);
    }
    for (size_t i = 0; i < n; ++i)
        machine_.writeByte(platform::offsetBy(buffer, static_cast<uint16_t>(i)),
                           static_cast<uint8_t>(bytes[i]));
    r.ax = static_cast<uint16_t>(n);
}

// INT 21h 40h: BX handle, CX bytes (0 cuts a file at its position), DS:DX the bytes; AX bytes written.
void Kernel::writeFunction(Regs& r) {
    std::string bytes(r.cx, '\0');
    for (uint16_t i = 0; i < r.cx; ++i)
        bytes[i] = static_cast<char>(machine_.readByte(platform::offsetBy(FarPtr{r.ds, r.dx}, i)));
    r.ax = static_cast<uint16_t>(write(r.bx, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

size_t Kernel::write(uint16_t handle, const uint8_t* bytes, size_t count) {
    OpenFile& f = handleFile(handle);
    if (f.access == 0) throw DosError(error::accessDenied, "the file is open for reading only");
    if (f.device == 0) {
        // what reaches the screen through the standard handles is the run's output; a redirected handle's
        // bytes are the file's
        if (handle == 1 || handle == 2)
            captured_[handle - 1].append(reinterpret_cast<const char*>(bytes), count);
        console_.write(bytes, count);
        return count;
    }
    if (f.device > 0) {
        const FarPtr scratch{kernelSegment, scratchOffset};
        size_t done = 0;
        while (done < count) {
            const uint16_t n = static_cast<uint16_t>(std::min<size_t>(count - done, scratchSize));
            std::memcpy(machine_.at(scratch), bytes + done, n);
            const uint16_t taken = deviceCall(f.device, deviceWrite, scratch, n);
            done += taken;
            if (taken < n) break; // the device takes no more
        }
        return done;
    }
    HostFile h(driveA_ / f.host, O_WRONLY);
    if (h.fd < 0) throw DosError(error::accessDenied, f.host + ": cannot be written");
    f.written = true;
    f.stampPending = false;
    if (count == 0) {
        if (::ftruncate(h.fd, f.position) != 0)
            throw DosError(error::accessDenied, f.host + ": cannot be cut");
        return 0;
    }
    if (faults_.failingWrites != 0) {
        --faults_.failingWrites;
        if (faults_.writeFails) throw DosError(error::writeFault, f.host + ": write fault");
        count = std::min<size_t>(count, faults_.shortWriteBytes);
    }
    const ssize_t n = ::pwrite(h.fd, bytes, count, f.position);
    if (n < 0) throw DosError(error::accessDenied, f.host + ": cannot be written");
    f.position += static_cast<uint32_t>(n);
    return static_cast<size_t>(n);
}

// INT 21h 42h: BX handle, AL from where (0 start, 1 position, 2 end), CX:DX the signed distance; DX:AX the
// new position.
void Kernel::seekFunction(Regs& r) {
    const uint32_t position = seek(r.bx, r.al(), static_cast<int32_t>(uint32_t(r.cx) << 16 | r.dx));
    r.dx = static_cast<uint16_t>(position >> 16);
    r.ax = static_cast<uint16_t>(position);
}

// A device has no position: it stays 0.
uint32_t Kernel::seek(uint16_t handle, uint8_t from, int32_t distance) {
    OpenFile& f = handleFile(handle);
    if (from > 2) throw DosError(error::invalidFunction, "no such seek method");
    if (f.device >= 0) return 0;
    uint32_t base = 0;
    if (from == 1) base = f.position;
    if (from == 2) {
        struct stat st;
        if (::stat((driveA_ / f.host).c_str(), &st) != 0)
            throw DosError(error::accessDenied, f.host + ": gone");
        base = static_cast<uint32_t>(st.st_size);
    }
    f.position = base + static_cast<uint32_t>(distance);
    return f.position;
}

// INT 21h 4400h device information, 4402h control data from a device, 4407h output status.
void Kernel::ioctlFunction(Regs& r) {
    OpenFile& f = handleFile(r.bx);
    switch (r.al()) {
    case 0x00:
        r.dx = f.device == 0 ? consoleInfo : f.device > 0 ? deviceInfo : (f.written ? 0 : fileNotWrittenBit);
        r.ax = r.dx;
        return;
    case 0x02:
        if (f.device <= 0) throw DosError(error::invalidFunction, "no control data");
        r.ax = deviceCall(f.device, deviceIoctlRead, FarPtr{r.ds, r.dx}, r.cx);
        return;
    case 0x07:
        r.setAl(f.device > 0 ? static_cast<uint8_t>(deviceCall(f.device, deviceOutputStatus, FarPtr{0, 0}, 0))
                             : 0xFF);
        return;
    default:
        throw DosError(error::invalidFunction, "unknown IOCTL function");
    }
}

// INT 21h 5700h: CX time, DX date of the file; 5701h sets them.
void Kernel::dateTimeFunction(Regs& r) {
    if (r.al() == 1) return setFileStamp(r.bx, r.dx, r.cx);
    OpenFile& f = handleFile(r.bx);
    if (f.device >= 0 || r.al() > 1) throw DosError(error::invalidFunction, "no date and time for this");
    struct stat st;
    if (::lstat((driveA_ / f.host).c_str(), &st) != 0) throw DosError(error::accessDenied, f.host + ": gone");
    const DosStamp s = hostStamp(st.st_mtime);
    r.cx = s.time;
    r.dx = s.date;
}

void Kernel::setFileStamp(uint16_t handle, uint16_t date, uint16_t time) {
    OpenFile& f = handleFile(handle);
    if (f.device >= 0) throw DosError(error::invalidFunction, "no date and time for this");
    if (faults_.failingStamps != 0) {
        --faults_.failingStamps;
        throw DosError(error::accessDenied, f.host + ": its date and time cannot be set");
    }
    f.stampPending = true;
    f.stampDate = date;
    f.stampTime = time;
    setHostTime(driveA_ / f.host, DosStamp{date, time});
}

} // namespace sim::dos
