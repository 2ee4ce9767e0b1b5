// Processes: the PSP, the environment with the program's path behind it, EXEC of MZ and COM files, the end
// of a process (exit and keep), the current PSP and child PSPs.
#include <algorithm>
#include <cstring>

#include "sim/dos/fixtures.h"
#include "sim/dos/kernel.h"
#include "sim/dos/paths.h"

namespace sim::dos {

namespace {

constexpr uint16_t pspParagraphs = 0x10;
constexpr uint16_t minimumKeep = 6;           // 31h never keeps less than this
constexpr uint16_t comStackParagraphs = 0x10; // room a COM program needs above its image
constexpr size_t maxComImage = 0xFF00;
constexpr size_t maxEnvironment = 0x8000;

// What the program is, once its file has been read: where its image goes and how it starts.
struct ProgramLayout {
    bool exe = false;
    size_t moduleStart = 0; // offset of the load module in the file
    size_t moduleSize = 0;
    uint16_t needed = 0, wanted = 0; // paragraphs, the PSP included
};

ProgramLayout layoutOf(const std::string& file, const std::string& path) {
    ProgramLayout l;
    const bool mz =
        file.size() >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
    if (!mz) {
        if (file.size() > maxComImage)
            throw DosError(error::invalidFormat, path + " is too large for a COM program");
        l.moduleStart = 0;
        l.moduleSize = file.size();
        l.needed = static_cast<uint16_t>(pspParagraphs + (file.size() + 15) / 16 + comStackParagraphs);
        l.wanted = 0xFFFF;
        return l;
    }
    ExeHeader h;
    if (file.size() < sizeof h) throw DosError(error::invalidFormat, path + " has a damaged program header");
    std::memcpy(&h, file.data(), sizeof h);
    const size_t fileBytes = h.pages * 512u - (h.lastPageBytes ? 512u - h.lastPageBytes : 0u);
    l.exe = true;
    l.moduleStart = h.headerParagraphs * 16u;
    if (h.pages == 0 || l.moduleStart > fileBytes || l.moduleStart > file.size() ||
        h.relocationOffset + h.relocationCount * 4u > file.size())
        throw DosError(error::invalidFormat, path + " has a damaged program header");
    l.moduleSize = std::min(fileBytes, file.size()) - l.moduleStart;
    const uint32_t module = static_cast<uint32_t>((l.moduleSize + 15) / 16);
    if (module + pspParagraphs + h.minAlloc > 0xFFFF)
        throw DosError(error::insufficientMemory, path + " needs more memory than there is");
    l.needed = static_cast<uint16_t>(pspParagraphs + module + h.minAlloc);
    l.wanted = static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, pspParagraphs + module + h.maxAlloc));
    l.wanted = std::max(l.wanted, l.needed);
    return l;
}

std::string baseName(const std::string& fullPath) {
    const size_t slash = fullPath.rfind('\\');
    std::string name = fullPath.substr(slash == std::string::npos ? 0 : slash + 1);
    return name.substr(0, name.find('.'));
}

} // namespace

Psp& Kernel::psp(uint16_t segment) const {
    return *reinterpret_cast<Psp*>(machine_.at(FarPtr{segment, 0}));
}

void Kernel::buildPsp(uint16_t segment, uint16_t memoryEnd, uint16_t parent, uint16_t environment) {
    Psp& p = psp(segment);
    std::memset(&p, 0, sizeof p);
    p.int20[0] = 0xCD;
    p.int20[1] = 0x20;
    p.memoryEnd = memoryEnd;
    p.terminateVector = platform::toFarAddress(machine_.vector(0x22));
    p.breakVector = platform::toFarAddress(machine_.vector(0x23));
    p.criticalErrorVector = platform::toFarAddress(machine_.vector(0x24));
    p.parent = parent;
    std::memset(p.handles, closedHandle, sizeof p.handles);
    p.environment = environment;
    p.handleCount = handleTableSize;
    p.handleTable = platform::FarAddress{offsetof(Psp, handles), segment};
    p.previousPsp = platform::FarAddress{0xFFFF, 0xFFFF};
    const uint16_t v = machine_.config().dosVersion;
    p.dosVersion = static_cast<uint16_t>((v & 0xFF) << 8 | v >> 8);
    p.dosCall[0] = 0xCD;
    p.dosCall[1] = 0x21;
    p.dosCall[2] = 0xCB;
    std::memset(p.fcb1 + 1, ' ', 11);
    std::memset(p.fcb2 + 1, ' ', 11);
    p.tail[0] = 0x0D;
}

// The child shares every open file of its parent: same table entries, one more handle on each.
void Kernel::inheritHandles(uint16_t child, uint16_t parent) {
    const Psp& from = psp(parent);
    const uint8_t* table = machine_.at(platform::toFarPtr(from.handleTable));
    Psp& to = psp(child);
    for (uint16_t h = 0; h < std::min<uint16_t>(from.handleCount, handleTableSize); ++h) {
        const uint8_t entry = table[h];
        to.handles[h] = closedHandle;
        if (entry < files_.size() && files_[entry].refs) {
            to.handles[h] = entry;
            ++files_[entry].refs;
        }
    }
}

void Kernel::setTail(uint16_t segment, std::string_view tail) {
    Psp& p = psp(segment);
    p.tailLength = static_cast<uint8_t>(tail.size());
    std::memcpy(p.tail, tail.data(), tail.size());
    p.tail[tail.size()] = 0x0D;
}

// A copy of the parent's strings, then (DOS 3 and later) the word 0001h and the program's full path.
uint16_t Kernel::buildEnvironment(uint16_t source, const std::string& programPath) {
    std::string block;
    if (source != 0) {
        const uint8_t* p = machine_.at(FarPtr{source, 0});
        size_t n = 0;
        while (n + 1 < maxEnvironment && !(p[n] == 0 && (n == 0 || p[n - 1] == 0))) ++n;
        if (n > 0) block.assign(reinterpret_cast<const char*>(p), n);
    }
    block.push_back('\0');
    if (machine_.config().dosVersion >= 0x0300) {
        block.append("\x01\x00", 2);
        block.append(programPath);
        block.push_back('\0');
    }
    const auto segment = allocate(static_cast<uint16_t>((block.size() + 15) / 16), currentPsp_);
    if (!segment)
        throw DosError(error::insufficientMemory, "not enough memory for the environment of " + programPath);
    std::memcpy(machine_.at(FarPtr{*segment, 0}), block.data(), block.size());
    return *segment;
}

std::string Kernel::programImage(const Resolved& where) const {
    if (where.drive == 'Z') {
        const FixtureProgram* f = findFixtureProgram(where.components.back());
        std::string image(f->imageSize, '\0');
        // A near return from the entry ends the program through the INT 20h at the start of the PSP.
        writeThunk(reinterpret_cast<uint8_t*>(image.data()), f->entry, ThunkReturn::near);
        return image;
    }
    return readHostFile(where);
}

ProcessEnd Kernel::execute(std::string_view dosPath, std::string_view tail,
                           const std::function<void(Regs&)>& body) {
    return run(dosPath, tail, body, psp(currentPsp_).environment);
}

ProcessEnd Kernel::run(std::string_view dosPath, std::string_view tail,
                       const std::function<void(Regs&)>& body, uint16_t environmentSource) {
    if (tail.size() > maxTailLength)
        throw DosError(error::invalidData, "a command tail of " + std::to_string(tail.size()) +
                                               " characters is too long (at most " +
                                               std::to_string(maxTailLength) + ")");
    const Resolved where = resolve(dosPath);
    if (where.device >= 0 || where.directory || !where.exists)
        throw DosError(error::fileNotFound, where.dosPath + ": no such program file");
    const std::string file = programImage(where);
    const ProgramLayout layout = layoutOf(file, where.dosPath);

    const uint16_t parent = currentPsp_;
    const uint16_t environment = buildEnvironment(environmentSource, where.dosPath);
    const uint16_t available = largestFree(strategy_);
    if (available < layout.needed) {
        free(environment);
        throw DosError(error::insufficientMemory, "not enough memory to run " + where.dosPath);
    }
    const uint16_t self = *allocate(std::min(available, layout.wanted), parent);
    Mcb& block = mcb(static_cast<uint16_t>(self - 1));
    mcb(static_cast<uint16_t>(environment - 1)).owner = self;
    block.owner = self;
    const std::string name = baseName(where.dosPath);
    std::memcpy(block.name, name.data(), std::min<size_t>(name.size(), 8));

    buildPsp(self, static_cast<uint16_t>(self + block.size), parent, environment);
    inheritHandles(self, parent);
    setTail(self, tail);

    Regs r;
    r.ds = r.es = self;
    r.flags = platform::interruptFlag;
    FarPtr entry, stack;
    const uint16_t image = static_cast<uint16_t>(self + pspParagraphs);
    if (layout.exe) {
        ExeHeader h;
        std::memcpy(&h, file.data(), sizeof h);
        machine_.writeCode(FarPtr{image, 0}, file.data() + layout.moduleStart, layout.moduleSize);
        for (uint16_t i = 0; i < h.relocationCount; ++i) {
            uint16_t fix[2];
            std::memcpy(fix, file.data() + h.relocationOffset + i * 4u, 4);
            const FarPtr at{static_cast<uint16_t>(image + fix[1]), fix[0]};
            machine_.writeWord(at, static_cast<uint16_t>(machine_.readWord(at) + image));
        }
        entry = FarPtr{static_cast<uint16_t>(image + h.cs), h.ip};
        stack = FarPtr{static_cast<uint16_t>(image + h.ss), h.sp};
    } else {
        machine_.writeCode(FarPtr{self, 0x100}, file.data(), file.size());
        entry = FarPtr{self, 0x100};
        stack = FarPtr{self, static_cast<uint16_t>(block.size >= 0x1000 ? 0xFFFE : block.size * 16 - 2)};
        machine_.writeWord(stack, 0); // a near return ends the program through the INT 20h at offset 0
    }

    const FarPtr parentStack = machine_.stack();
    const bool parentInterrupts = machine_.interruptsEnabled();
    const uint8_t parentInDos = inDos();
    currentPsp_ = self;
    inDosByte() = 0; // the program runs outside DOS, whatever DOS call started it
    machine_.setStack(stack);
    auto backToParent = [&] {
        machine_.setStack(parentStack);
        machine_.setInterruptsEnabled(parentInterrupts);
        inDosByte() = parentInDos;
        currentPsp_ = parent;
    };
    ProcessEnd end;
    try {
        machine_.setInterruptsEnabled(true);
        if (body)
            machine_.runRoutine(entry.seg, r, body);
        else
            machine_.enter(entry, r);
        endProcess(0, std::nullopt); // a program that returns from its entry ends with code 0
    } catch (const ProcessEnded& e) {
        end = e.end;
    } catch (...) {
        backToParent();
        throw;
    }
    backToParent();
    lastEnd_ = end;
    ++endCount_;
    return end;
}

void Kernel::terminate(uint8_t exitCode, std::optional<uint16_t> keepParagraphs) {
    if (currentPsp_ == shellPsp_) throw MachineFault("a DOS call tried to end the shell's own process");
    endProcess(exitCode, keepParagraphs);
    throw ProcessEnded{ProcessEnd{exitCode, keepParagraphs.has_value()}};
}

// What DOS does when a process ends: an exit gives back every block the process owns and closes its
// handles; keep shrinks the PSP's block (asking for more keeps what there is) and leaves the rest as it is.
// The parent becomes current again. A damaged chain stops the machine, as it stops DOS.
void Kernel::endProcess(uint8_t, std::optional<uint16_t> keepParagraphs) {
    const uint16_t self = currentPsp_;
    const Psp& p = psp(self);
    const uint16_t parent = p.parent;
    machine_.setVector(0x22, platform::toFarPtr(p.terminateVector));
    machine_.setVector(0x23, platform::toFarPtr(p.breakVector));
    machine_.setVector(0x24, platform::toFarPtr(p.criticalErrorVector));
    try {
        if (keepParagraphs) {
            uint16_t largest = 0;
            if (isChainBlock(self)) resize(self, std::max(*keepParagraphs, minimumKeep), largest);
        } else {
            for (uint8_t h = 0; h < std::min<uint16_t>(p.handleCount, handleTableSize); ++h)
                closeHandle(self, h);
            for (const MemoryBlock& b : memoryBlocks())
                if (b.owner == self) free(static_cast<uint16_t>(b.mcb + 1));
        }
    } catch (const DosError& e) {
        throw MachineFault(std::string("a process cannot end: ") + e.what());
    }
    currentPsp_ = parent;
}

// INT 21h 4B00h: DS:DX the program's path, ES:BX the parameter block (environment segment or 0 for a copy of
// the parent's, far pointer to the command tail as a length byte, the text and CR).
void Kernel::execFunction(Regs& r) {
    if (r.al() != 0x00) throw DosError(error::invalidFunction, "only load-and-run is supported");
    const std::string path = readString(FarPtr{r.ds, r.dx}, 128);
    const FarPtr block{r.es, r.bx};
    uint16_t environment = machine_.readWord(block);
    if (environment == 0) environment = psp(currentPsp_).environment;
    const FarPtr tailAt{machine_.readWord(platform::offsetBy(block, 4)),
                        machine_.readWord(platform::offsetBy(block, 2))};
    const uint8_t length = std::min<uint8_t>(machine_.readByte(tailAt), maxTailLength);
    std::string tail(length, '\0');
    for (uint8_t i = 0; i < length; ++i)
        tail[i] = static_cast<char>(machine_.readByte(platform::offsetBy(tailAt, 1 + i)));
    run(path, tail, {}, environment);
    r.ax = 0;
}

// INT 21h 55h: a copy of the current PSP at DX with end-of-memory SI, sharing the current PSP's open files;
// it becomes the current PSP.
void Kernel::createChildPsp(Regs& r) {
    const uint16_t parent = currentPsp_;
    const uint16_t child = r.dx;
    if (child != parent)
        std::memmove(machine_.at(FarPtr{child, 0}), machine_.at(FarPtr{parent, 0}), sizeof(Psp));
    Psp& p = psp(child);
    p.memoryEnd = r.si;
    p.parent = parent;
    p.terminateVector = platform::toFarAddress(machine_.vector(0x22));
    p.breakVector = platform::toFarAddress(machine_.vector(0x23));
    p.criticalErrorVector = platform::toFarAddress(machine_.vector(0x24));
    p.previousPsp = platform::FarAddress{0xFFFF, 0xFFFF};
    inheritHandles(child, parent);
    p.handleCount = handleTableSize;
    p.handleTable = platform::FarAddress{offsetof(Psp, handles), child};
    currentPsp_ = child;
    r.setAl(0xF0);
}

std::string Kernel::readString(FarPtr at, size_t limit) const {
    std::string s;
    for (size_t i = 0; i < limit; ++i) {
        const uint8_t c = machine_.readByte(platform::offsetBy(at, static_cast<uint16_t>(i)));
        if (c == 0) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// ---------------------------------------------------------------- the master environment

std::vector<std::string> Kernel::environment() const {
    std::vector<std::string> strings;
    const uint16_t env = psp(shellPsp_).environment;
    const uint16_t size = mcb(static_cast<uint16_t>(env - 1)).size * 16;
    for (uint16_t at = 0; at < size;) {
        std::string s = readString(FarPtr{env, at}, size - at);
        if (s.empty()) break;
        at = static_cast<uint16_t>(at + s.size() + 1);
        strings.push_back(std::move(s));
    }
    return strings;
}

std::optional<std::string> Kernel::variable(std::string_view name) const {
    for (const std::string& s : environment())
        if (s.size() > name.size() && s.compare(0, name.size(), name) == 0 && s[name.size()] == '=')
            return s.substr(name.size() + 1);
    return std::nullopt;
}

bool Kernel::setVariable(std::string_view name, std::string_view value) {
    std::vector<std::string> strings = environment();
    std::erase_if(strings, [&](const std::string& s) {
        return s.size() > name.size() && s.compare(0, name.size(), name) == 0 && s[name.size()] == '=';
    });
    if (!value.empty()) strings.push_back(std::string(name) + "=" + std::string(value));
    std::string block;
    for (const std::string& s : strings) block += s + '\0';
    block.push_back('\0');
    const uint16_t env = psp(shellPsp_).environment;
    const size_t size = mcb(static_cast<uint16_t>(env - 1)).size * 16u;
    if (block.size() > size) return false;
    uint8_t* p = machine_.at(FarPtr{env, 0});
    std::memset(p, 0, size);
    std::memcpy(p, block.data(), block.size());
    return true;
}

} // namespace sim::dos
