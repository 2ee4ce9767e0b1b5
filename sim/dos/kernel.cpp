// Boot, the vectors DOS owns, the INT 21h dispatcher with InDOS, the version, INT 2Fh's end of chain, INT DCh
// and the kernel's state.
#include "sim/dos/kernel.h"

#include <algorithm>
#include <filesystem>

#include "sim/dos/console.h"
#include "sim/dos/fixtures.h"
#include "sim/dos/paths.h"

namespace sim::dos {

namespace {

std::vector<Kernel*>& kernels() {
    static std::vector<Kernel*> all;
    return all;
}

// What PC-98 MS-DOS answers in AX to INT DCh CL = 12h (a nonzero product number).
constexpr uint16_t pc98DosProduct = 0x0001;

void int20Routine(Regs&) {
    Kernel::current().terminate(0);
}
void int21Routine(Regs& r) {
    Kernel::current().int21(r);
}
// INT 22h is where a process returns when it ends; nothing jumps there but a program that means to end.
void int22Routine(Regs&) {
    Kernel::current().terminate(0);
}
// CTRL+C: DOS ends the program.
void int23Routine(Regs&) {
    Kernel::current().terminate(0);
}
// A critical error: fail the call.
void int24Routine(Regs& r) {
    r.setAl(0x03);
}
// Keep DX bytes of the program (counted from its PSP) and end.
void int27Routine(Regs& r) {
    Kernel::current().terminate(0, static_cast<uint16_t>((uint32_t(r.dx) + 15) / 16));
}
void int28Routine(Regs&) {}
// NUL: takes every byte written, reads as the end of a file, is always ready.
void nulDeviceRoutine(Regs& r) {
    switch (r.al()) {
    case deviceWrite:
        r.ax = r.cx;
        return;
    case deviceOutputStatus:
        r.ax = 0xFF;
        return;
    default:
        r.ax = 0;
        return;
    }
}
void int2FRoutine(Regs& r) {
    // The end of the multiplex chain: only the Windows check has an answer; the installation checks of
    // every ID find AL unchanged, 00h (not installed).
    if (r.ax == 0x1600) r.setAl(Kernel::current().machine().config().windows ? 0x03 : 0x00);
}
void intDCRoutine(Regs& r) {
    if (r.cl() == 0x12 && !Kernel::current().machine().config().foreignDos) r.ax = pc98DosProduct;
}

struct Vector {
    uint8_t number;
    NativeId id;
    platform::Routine routine;
    const char* name;
};
constexpr Vector dosVectors[] = {
    {0x20, dosNatives::int20, int20Routine, "DOS INT 20h"},
    {0x21, dosNatives::int21, int21Routine, "DOS INT 21h"},
    {0x22, dosNatives::int22, int22Routine, "DOS INT 22h"},
    {0x23, dosNatives::int23, int23Routine, "DOS INT 23h"},
    {0x24, dosNatives::int24, int24Routine, "DOS INT 24h"},
    {0x27, dosNatives::int27, int27Routine, "DOS INT 27h"},
    {0x28, dosNatives::int28, int28Routine, "DOS INT 28h idle"},
    {0x2F, dosNatives::int2F, int2FRoutine, "DOS INT 2Fh multiplex"},
    {0xDC, dosNatives::intDC, intDCRoutine, "DOS INT DCh"},
};
constexpr uint16_t vectorThunkSpacing = 8;

// InDOS is up for the whole of a DOS call, also when the call ends the process.
struct InDos {
    explicit InDos(Kernel& k) : kernel(k) { kernel.enterDos(); }
    ~InDos() { kernel.leaveDos(); }
    Kernel& kernel;
};

} // namespace

Kernel::Kernel(Machine& machine, Console& console, std::filesystem::path driveA)
    : machine_(machine), console_(console), driveA_(std::move(driveA)) {
    for (const Vector& v : dosVectors) registerNative(v.id, v.routine, v.name);
    registerNative(dosNatives::nulDevice, nulDeviceRoutine, "DOS NUL device");
    registerStandardFixtures();
    kernels().push_back(this);
    machine_.setCodeCheck([this](uint32_t linear) { return codeProblem(linear); });
    machine_.setCodeOwner([this](uint32_t linear) { return codeOwner(linear); });
}

Kernel::~Kernel() {
    machine_.setCodeCheck(nullptr);
    machine_.setCodeOwner(nullptr);
    std::erase(kernels(), this);
}

Kernel& Kernel::current() {
    Machine& m = Machine::current();
    for (Kernel* k : kernels())
        if (&k->machine_ == &m) return *k;
    throw MachineFault("the running machine has no DOS");
}

void Kernel::boot() {
    for (size_t i = 0; i < std::size(dosVectors); ++i) {
        const FarPtr where{kernelSegment, static_cast<uint16_t>(i * vectorThunkSpacing)};
        machine_.placeThunk(where, dosVectors[i].id);
        machine_.setVector(dosVectors[i].number, where);
    }
    machine_.writeByte(FarPtr{kernelSegment, criticalErrorOffset}, 0);
    machine_.writeByte(FarPtr{kernelSegment, inDosOffset}, 0);
    files_.assign(40, OpenFile{});
    files_[0].refs = 3; // handles 0, 1 and 2 of the shell
    files_[0].access = 2;
    files_[0].device = 0;
    machine_.placeThunk(FarPtr{kernelSegment, nulDeviceOffset}, dosNatives::nulDevice, ThunkReturn::far);
    devices_ = {Device{"CON", FarPtr{0, 0}}, Device{"NUL", FarPtr{kernelSegment, nulDeviceOffset}}};
    buildChain();
    setClockFromHost();
}

uint8_t& Kernel::inDosByte() {
    return *machine_.at(FarPtr{kernelSegment, inDosOffset});
}

uint8_t Kernel::inDos() const {
    return machine_.readByte(FarPtr{kernelSegment, inDosOffset});
}

void Kernel::enterDos() {
    ++inDosByte();
}

void Kernel::leaveDos() {
    uint8_t& b = inDosByte();
    if (b) --b;
}

// A console call that has to wait for a key goes on in DOS's wait loop of real code, which makes it again as
// it was made once a key is there.
void Kernel::int21(Regs& r) {
    const Regs entered = r;
    serve(r);
    if (const uint8_t function = console_.takeKeyWait()) {
        r = entered;
        r.setAh(function);
        r.passOnTo = platform::toFarAddress(Console::keyWaitLoop());
    }
}

void Kernel::serve(Regs& r) {
    InDos busy(*this);
    machine_.setInterruptsEnabled(true); // DOS lets interrupts in once InDOS is up
    machine_.spend(cost::dosService);
    r.setCarry(false);
    if (faults_.criticalErrors != 0 && r.ah() == faults_.criticalErrorFunction) {
        --faults_.criticalErrors;
        raiseCriticalError();
    }
    try {
        dispatch(r);
    } catch (const DosError& e) {
        r.ax = e.code;
        r.setCarry(true);
    }
}

// A device error as DOS meets one: the critical-error flag stays up while the INT 24h handler decides (AH
// bit 7: not a disk; DI 0Ch, a general failure). The call then goes ahead whatever the answer, as after an
// Ignore, so that no call gains an error return it does not have.
void Kernel::raiseCriticalError() {
    uint8_t& flag = *machine_.at(FarPtr{kernelSegment, criticalErrorOffset});
    flag = 1;
    Regs e;
    e.ax = 0x8000;
    e.di = 0x000C;
    machine_.interrupt(0x24, e);
    flag = 0;
}

void Kernel::dispatch(Regs& r) {
    switch (r.ah()) {
    case 0x00:
        terminate(0);
    case 0x01:
    case 0x02:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
        console_.function(r, *this);
        return;
    case 0x19: // current drive: always A:
        r.setAl(0);
        return;
    case 0x25:
        machine_.setVector(r.al(), FarPtr{r.ds, r.dx});
        return;
    case 0x2A:
    case 0x2B:
    case 0x2C:
    case 0x2D:
        dateTimeServices(r);
        return;
    case 0x30: {
        const uint16_t v = machine_.config().dosVersion;
        r.ax = static_cast<uint16_t>((v & 0xFF) << 8 | v >> 8);
        r.bx = 0;
        r.cx = 0;
        return;
    }
    case 0x31:
        terminate(r.al(), r.dx);
    case 0x34:
        r.es = kernelSegment;
        r.bx = inDosOffset;
        return;
    case 0x35: {
        const FarPtr v = machine_.vector(r.al());
        r.es = v.seg;
        r.bx = v.off;
        return;
    }
    case 0x39:
    case 0x3A:
    case 0x41:
    case 0x56:
        entryFunction(r);
        return;
    case 0x3B:
        changeDirectory(r);
        return;
    case 0x3C:
    case 0x3D:
        openFunction(r, r.ah() == 0x3C);
        return;
    case 0x3E:
        closeFunction(r);
        return;
    case 0x3F:
        readFunction(r);
        return;
    case 0x40:
        writeFunction(r);
        return;
    case 0x42:
        seekFunction(r);
        return;
    case 0x44:
        ioctlFunction(r);
        return;
    case 0x45:
        duplicateFunction(r);
        return;
    case 0x46:
        forceDuplicateFunction(r);
        return;
    case 0x47:
        getCurrentDirectory(r);
        return;
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x58:
        memoryFunction(r);
        return;
    case 0x4B:
        execFunction(r);
        return;
    case 0x4C:
        terminate(r.al());
    case 0x4D:
        r.ax = static_cast<uint16_t>(lastEnd_.exitCode | (lastEnd_.stayedResident ? 0x0300 : 0));
        return;
    case 0x50:
        currentPsp_ = r.bx;
        return;
    case 0x52:
        listOfLists(r);
        return;
    case 0x51:
    case 0x62:
        r.bx = currentPsp_;
        return;
    case 0x55:
        createChildPsp(r);
        return;
    case 0x57:
        dateTimeFunction(r);
        return;
    default:
        throw DosError(error::invalidFunction, "unknown DOS function");
    }
}

void Kernel::OpenFile::serialize(Serializer& s) {
    s(refs);
    s(access);
    s(device);
    s(host);
    s(position);
    s(written);
    s(stampPending);
    s(stampDate);
    s(stampTime);
}

void Kernel::Device::serialize(Serializer& s) {
    s(name);
    s(entry.seg);
    s(entry.off);
}

namespace {

// A host path that a state file names must stay inside the drive folder.
bool staysInsideDrive(const std::string& host) {
    const std::filesystem::path path(host);
    if (path.is_absolute() || host.find('\0') != std::string::npos) return false;
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

// The current directory as a state file holds it: "\" or "\NAME\NAME", every name a DOS name.
bool isDirectoryPath(const std::string& dir) {
    if (dir.empty() || dir[0] != '\\') return false;
    size_t start = 1;
    while (start < dir.size()) {
        const size_t end = std::min(dir.find('\\', start), dir.size());
        const std::string part = dir.substr(start, end - start);
        if (part == "." || part == ".." || !dosName(part, false)) return false;
        start = end + 1;
    }
    return true;
}

} // namespace

// A state file is outside input: what it says about files, devices and the current directory must hold
// before the kernel acts on it.
void Kernel::checkLoadedState() const {
    if (!isDirectoryPath(currentDirectory_))
        throw StateError("the current directory in the state is not a path");
    for (const OpenFile& f : files_) {
        if (f.access > 2 || f.device < -1 || f.device >= static_cast<int>(devices_.size()) ||
            (f.device == -1 && f.refs != 0 && !staysInsideDrive(f.host)))
            throw StateError("an open file in the state is not one the kernel could have opened");
    }
    for (const Device& d : devices_)
        if (d.name.empty() || d.name.size() > 8) throw StateError("a device in the state has no proper name");
}

void Kernel::serialize(Serializer& s) {
    s(currentPsp_);
    s(shellPsp_);
    s(strategy_);
    s(lastEnd_.exitCode);
    s(lastEnd_.stayedResident);
    s(currentDirectory_);
    s(files_);
    s(devices_);
    s(clockBase_);
    s(clockBaseAt_);
    if (s.loading()) checkLoadedState();
}

} // namespace sim::dos
