// The memory control block chain: allocate, free and resize with DOS's strategies, and the upper-memory
// chain in C800h-DFFFh linked behind main memory by the control block at 9FFFh.
#include <cstdio>
#include <cstring>

#include "sim/dos/kernel.h"

namespace sim::dos {

namespace {

// What DOS leaves in memory it takes back: no thunk and no INT, so a jump into it is a machine fault.
// FF FF is an invalid opcode at any alignment, so code that runs into freed memory stops there (F6 F6 would
// run as DIV DH).
constexpr uint8_t garbageByte = 0xFF;

constexpr uint16_t shellBlockSize = 0x30;       // the shell's PSP and its resident part
constexpr uint16_t shellEnvironmentSize = 0x20; // 512 bytes of environment

std::string hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04Xh", v);
    return buf;
}

[[noreturn]] void chainDamaged(uint16_t at) {
    throw DosError(error::chainDestroyed, "the memory chain is damaged at segment " + hex4(at));
}

bool validStrategy(uint16_t s) {
    return (s & 0xFF3C) == 0 && (s & 0x03) != 0x03 && (s & 0xC0) != 0xC0;
}

} // namespace

Mcb& Kernel::mcb(uint16_t segment) const {
    return *reinterpret_cast<Mcb*>(machine_.at(FarPtr{segment, 0}));
}

bool Kernel::hasUpperMemory() const {
    return machine_.config().upperMemory && machine_.config().dosVersion >= 0x0500;
}

bool Kernel::upperMemoryLinked() const {
    return hasUpperMemory() && mcb(umbLinkMcb).type == mcbMore;
}

// The control block after this one, or 0 at the end of the chain. throughUpperMemory walks on into the
// upper-memory chain while it is not linked.
uint16_t Kernel::nextMcb(uint16_t segment, bool throughUpperMemory) const {
    const Mcb& m = mcb(segment);
    if (m.type == mcbLast)
        return throughUpperMemory && hasUpperMemory() && segment == umbLinkMcb ? umbFirstMcb : 0;
    if (m.type != mcbMore) chainDamaged(segment);
    const uint32_t next = uint32_t(segment) + m.size + 1;
    if (next >= 0xFFFF) chainDamaged(segment);
    return static_cast<uint16_t>(next);
}

std::vector<uint16_t> Kernel::chain(bool throughUpperMemory) const {
    std::vector<uint16_t> all;
    for (uint16_t s = firstMcbSegment; s != 0; s = nextMcb(s, throughUpperMemory)) {
        if (mcb(s).type != mcbMore && mcb(s).type != mcbLast) chainDamaged(s);
        all.push_back(s);
    }
    return all;
}

std::vector<MemoryBlock> Kernel::memoryBlocks() const {
    std::vector<MemoryBlock> blocks;
    for (uint16_t s : chain(true)) {
        const Mcb& m = mcb(s);
        blocks.push_back(MemoryBlock{s, m.type, m.owner, m.size, std::string(m.name, strnlen(m.name, 8))});
    }
    return blocks;
}

std::string Kernel::codeProblem(uint32_t linear) const {
    constexpr uint32_t romStart = 0xF0000;
    if (linear < firstMcbSegment * 16u || linear >= romStart) return "";
    const FarPtr at{static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15)};
    try {
        for (const MemoryBlock& b : memoryBlocks()) {
            const uint32_t start = b.mcb * 16u, end = (b.mcb + 1u + b.size) * 16u;
            if (linear < start || linear >= end) continue;
            if (linear < start + 16) return "the memory control block at " + address(FarPtr{b.mcb, 0});
            if (b.owner == ownerFree)
                return "memory that DOS has freed at " + address(at) + " (the free block at " +
                       address(FarPtr{static_cast<uint16_t>(b.mcb + 1), 0}) + ")";
            return "";
        }
    } catch (const DosError&) {
        return "memory at " + address(at) + " while the memory chain is damaged";
    }
    return "memory that no block owns at " + address(at);
}

Machine::CodeOwner Kernel::codeOwner(uint32_t linear) const {
    constexpr uint32_t romStart = 0xF0000;
    const uint32_t dosStart = kernelSegment * 16u, chainStart = firstMcbSegment * 16u;
    if (linear >= romStart) return {"BIOS", romStart, Machine::memorySize};
    if (linear >= dosStart && linear < chainStart) return {"DOS", dosStart, chainStart};
    try {
        const std::vector<MemoryBlock> blocks = memoryBlocks();
        for (const MemoryBlock& b : blocks) {
            const uint32_t start = b.mcb * 16u, end = (b.mcb + 1u + b.size) * 16u;
            if (linear < start || linear >= end) continue;
            if (b.owner == ownerFree) return {"free memory", start, end};
            if (b.owner == ownerDos) return {"DOS", start, end};
            for (const MemoryBlock& psp : blocks)
                if (psp.mcb + 1 == b.owner && !psp.name.empty()) return {psp.name, start, end};
            return {"the program at " + address(FarPtr{b.owner, 0}), start, end};
        }
    } catch (const DosError&) {
    }
    const uint32_t paragraph = linear & ~15u;
    return {"memory that no block owns at " + address(FarPtr{static_cast<uint16_t>(linear >> 4), 0}),
            paragraph, paragraph + 16};
}

bool Kernel::isChainBlock(uint16_t block) const {
    for (uint16_t s : chain(true))
        if (s + 1 == block) return true;
    return false;
}

void Kernel::fillGarbage(uint16_t segment, uint32_t paragraphs) {
    machine_.fillCode(FarPtr{segment, 0}, garbageByte, paragraphs * 16u);
}

// The free blocks right after the block at segment become part of it, as DOS merges free neighbours while
// an allocation or a resize walks over them (freeing a block leaves its free neighbours apart).
void Kernel::absorbFreeFollowers(uint16_t segment) {
    Mcb& m = mcb(segment);
    while (m.type == mcbMore) {
        const uint16_t n = static_cast<uint16_t>(segment + m.size + 1);
        if (mcb(n).owner != ownerFree) return;
        const Mcb absorbed = mcb(n);
        fillGarbage(n, 1);
        m.type = absorbed.type;
        m.size = static_cast<uint16_t>(m.size + absorbed.size + 1);
    }
}

// Splits the block at segment after its first paragraphs; the rest becomes a free block of its own.
void Kernel::splitOff(uint16_t segment, uint16_t paragraphs) {
    Mcb& m = mcb(segment);
    const uint16_t after = static_cast<uint16_t>(segment + 1 + paragraphs);
    mcb(after) = Mcb{m.type, ownerFree, static_cast<uint16_t>(m.size - paragraphs - 1), {}, {}};
    m.type = mcbMore;
    m.size = paragraphs;
}

// The areas an allocation may come from, in the order searched: main memory below the upper-memory link,
// upper memory above it. While upper memory is not linked, only main memory.
std::vector<bool> Kernel::areas(uint16_t strategy) const {
    if (!upperMemoryLinked()) return {false};
    if (strategy & upperOnly) return {true};
    if (strategy & upperFirst) return {true, false};
    return {false};
}

bool Kernel::inArea(uint16_t mcbSegment, bool upper) const {
    if (!hasUpperMemory()) return !upper;
    return upper ? mcbSegment > umbLinkMcb : mcbSegment < umbLinkMcb;
}

// The largest block an allocation could have: a run of free neighbours counts as the one block that the
// allocation's walk merges it into.
uint16_t Kernel::largestFree(uint16_t strategy) const {
    uint32_t largest = 0;
    for (bool upper : areas(strategy)) {
        bool inRun = false;
        uint32_t run = 0; // the run's paragraphs, the control blocks between its blocks included
        for (uint16_t s : chain(false)) {
            const bool isFree = inArea(s, upper) && mcb(s).owner == ownerFree;
            if (isFree) {
                run = inRun ? run + 1 + mcb(s).size : mcb(s).size;
                largest = std::max(largest, run);
            }
            inRun = isFree;
        }
    }
    return static_cast<uint16_t>(largest);
}

// DOS walks the whole of each area it searches, merging every run of free neighbours on its way, and takes
// the block its fit chooses among them.
std::optional<uint16_t> Kernel::allocate(uint16_t paragraphs, uint16_t owner) {
    const uint16_t fit = strategy_ & 0x03;
    for (bool upper : areas(strategy_)) {
        int chosen = -1;
        for (uint16_t s = firstMcbSegment; s != 0; s = nextMcb(s, false)) {
            if (!inArea(s, upper) || mcb(s).owner != ownerFree) continue;
            absorbFreeFollowers(s);
            const Mcb& m = mcb(s);
            if (m.size < paragraphs) continue;
            if (chosen < 0 || fit == lastFit || (fit == bestFit && m.size < mcb(uint16_t(chosen)).size))
                chosen = s;
        }
        if (chosen >= 0) return allocateIn(static_cast<uint16_t>(chosen), paragraphs, owner, fit == lastFit);
    }
    return std::nullopt;
}

// Takes paragraphs from the free block at mcbSegment, from its start or (last fit) from its end; the rest
// stays free. Returns the new block's segment.
uint16_t Kernel::allocateIn(uint16_t mcbSegment, uint16_t paragraphs, uint16_t owner, bool fromTop) {
    uint16_t taken = mcbSegment;
    if (mcb(mcbSegment).size > paragraphs) {
        const uint16_t rest = static_cast<uint16_t>(mcb(mcbSegment).size - paragraphs - 1);
        splitOff(mcbSegment, fromTop ? rest : paragraphs);
        if (fromTop) taken = static_cast<uint16_t>(mcbSegment + 1 + rest);
    }
    Mcb& t = mcb(taken);
    t.owner = owner;
    std::memset(t.name, 0, sizeof t.name);
    return static_cast<uint16_t>(taken + 1);
}

// The block becomes free where it stands; its free neighbours stay blocks of their own.
void Kernel::free(uint16_t block) {
    if (!isChainBlock(block))
        throw DosError(error::invalidBlock, "no memory block starts at segment " + hex4(block));
    Mcb& m = mcb(static_cast<uint16_t>(block - 1));
    m.owner = ownerFree;
    fillGarbage(block, m.size);
}

// As DOS resizes: the free blocks after the block are merged into it first, then what the block does not
// keep is split off as one free block. A block that cannot grow so far keeps its size, the free run after it
// now one block.
bool Kernel::resize(uint16_t block, uint16_t paragraphs, uint16_t& largest) {
    if (!isChainBlock(block))
        throw DosError(error::invalidBlock, "no memory block starts at segment " + hex4(block));
    const uint16_t at = static_cast<uint16_t>(block - 1);
    const uint16_t before = mcb(at).size;
    absorbFreeFollowers(at);
    const uint16_t room = mcb(at).size;
    const bool fits = paragraphs <= room;
    const uint16_t keep = fits ? paragraphs : before;
    if (keep < room) {
        splitOff(at, keep);
        if (keep < before) fillGarbage(static_cast<uint16_t>(block + keep + 1), before - keep - 1u);
    }
    if (!fits) largest = room;
    return fits;
}

// Boot: the shell's PSP block and its environment, then all of main memory free; with upper memory, the
// link block at 9FFFh (not linked, as DOS starts) and one free upper-memory block.
void Kernel::buildChain() {
    const uint16_t top = hasUpperMemory() ? umbLinkMcb : 0xA000;
    shellPsp_ = firstMcbSegment + 1;
    const uint16_t environmentMcb = static_cast<uint16_t>(shellPsp_ + shellBlockSize);
    const uint16_t freeMcb = static_cast<uint16_t>(environmentMcb + 1 + shellEnvironmentSize);
    const uint8_t lastMain = hasUpperMemory() ? mcbMore : mcbLast;
    mcb(firstMcbSegment) =
        Mcb{mcbMore, shellPsp_, shellBlockSize, {}, {'C', 'O', 'M', 'M', 'A', 'N', 'D', 0}};
    mcb(environmentMcb) = Mcb{mcbMore, shellPsp_, shellEnvironmentSize, {}, {}};
    mcb(freeMcb) = Mcb{lastMain, ownerFree, static_cast<uint16_t>(top - freeMcb - 1), {}, {}};
    fillGarbage(static_cast<uint16_t>(freeMcb + 1), mcb(freeMcb).size);
    if (hasUpperMemory()) {
        mcb(umbLinkMcb) = Mcb{mcbLast, ownerDos, umbFirstMcb - 0xA000, {}, {'S', 'C'}};
        mcb(umbFirstMcb) = Mcb{mcbLast, ownerFree, umbEnd - umbFirstMcb - 1, {}, {}};
        fillGarbage(umbFirstMcb + 1, mcb(umbFirstMcb).size);
    }
    const uint16_t environment = static_cast<uint16_t>(environmentMcb + 1);
    std::memset(machine_.at(FarPtr{environment, 0}), 0, shellEnvironmentSize * 16);
    buildPsp(shellPsp_, environmentMcb, shellPsp_, environment);
    Psp& shell = psp(shellPsp_);
    for (uint8_t h = 0; h < 3; ++h) shell.handles[h] = 0;
    currentPsp_ = shellPsp_;
    setVariable("PATH", "A:\\;Z:\\");
}

namespace {

// The answers of a DOS whose memory calls all fail, as faults switch them on.
[[noreturn]] void refuseMemoryCall(Regs& r) {
    switch (r.ah()) {
    case 0x48:
    case 0x4A:
        r.bx = 0;
        throw DosError(error::insufficientMemory, "memory refused");
    case 0x49:
        throw DosError(error::invalidBlock, "memory refused");
    default:
        throw DosError(error::invalidFunction, "memory refused");
    }
}

} // namespace

// INT 21h 48h, 49h, 4Ah and 58h.
void Kernel::memoryFunction(Regs& r) {
    if (faults_.refuseMemory) refuseMemoryCall(r);
    switch (r.ah()) {
    case 0x48:
        if (auto block = allocate(r.bx, currentPsp_)) {
            r.ax = *block;
            return;
        }
        r.bx = largestFree(strategy_);
        throw DosError(error::insufficientMemory, "not enough memory");
    case 0x49:
        free(r.es);
        return;
    case 0x4A: {
        uint16_t largest = 0;
        if (!resize(r.es, r.bx, largest)) {
            r.bx = largest;
            throw DosError(error::insufficientMemory, "not enough memory");
        }
        return;
    }
    default:
        break;
    }
    switch (r.al()) {
    case 0x00:
        r.ax = strategy_;
        return;
    case 0x01:
        if (!validStrategy(r.bx)) throw DosError(error::invalidFunction, "no such allocation strategy");
        strategy_ = r.bx;
        return;
    case 0x02:
        r.setAl(upperMemoryLinked() ? 1 : 0);
        return;
    case 0x03:
        if (!hasUpperMemory() || r.bx > 1) throw DosError(error::invalidFunction, "no upper memory to link");
        mcb(umbLinkMcb).type = r.bx ? mcbMore : mcbLast;
        return;
    default:
        throw DosError(error::invalidFunction, "unknown memory function");
    }
}

namespace {
// The fields of the list of lists that this DOS fills, by their offsets from ES:BX.
constexpr int16_t firstMcbField = -2;
constexpr uint16_t firstDpbField = 0x00, fileTableField = 0x04, clockDeviceField = 0x08,
                   conDeviceField = 0x0C;
constexpr uint16_t nulDeviceField = 0x22; // the NUL device's header itself, the head of the device chain
constexpr uint16_t umbLinkedField = 0x66, firstUmbField = 0x68;
constexpr uint16_t listOfListsSize = 0x6A;
constexpr FarPtr noPointer{0xFFFF, 0xFFFF};
constexpr uint16_t characterDevice = 0x8000, nulDevice = 0x0004;
} // namespace

// INT 21h 52h: ES:BX = the list of lists, written afresh at each call so that it says how memory stands.
// A memory lister reads the first control block below it and, on DOS 5, whether upper memory is linked
// and where its chain starts; the device chain starts at NUL, which ends it. The tables this DOS keeps in
// C++ (drive parameter blocks, the file table, CLOCK$ and CON) are not in memory: their pointers are
// FFFFh:FFFFh, which programs take as absent.
void Kernel::listOfLists(Regs& r) {
    const FarPtr list{kernelSegment, listOfListsOffset};
    auto field = [&](int16_t offset) { return platform::offsetBy(list, static_cast<uint16_t>(offset)); };
    auto writePointer = [&](uint16_t offset, FarPtr p) {
        machine_.writeWord(field(offset), p.off);
        machine_.writeWord(field(offset + 2), p.seg);
    };
    std::memset(machine_.at(list), 0, listOfListsSize);
    machine_.writeWord(field(firstMcbField), firstMcbSegment);
    for (const uint16_t offset : {firstDpbField, fileTableField, clockDeviceField, conDeviceField})
        writePointer(offset, noPointer);
    writePointer(nulDeviceField, noPointer);
    machine_.writeWord(field(nulDeviceField + 4), characterDevice | nulDevice);
    std::memcpy(machine_.at(field(nulDeviceField + 10)), "NUL     ", 8);
    machine_.writeByte(field(umbLinkedField), upperMemoryLinked() ? 1 : 0);
    machine_.writeWord(field(firstUmbField), hasUpperMemory() ? umbLinkMcb : 0xFFFF);
    r.es = list.seg;
    r.bx = list.off;
}

} // namespace sim::dos
