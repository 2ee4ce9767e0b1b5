// The Unicorn 2 core behind the machine. Facts this relies on, found by trying the library (2.0.1):
// - uc_emu_stop() in a block hook stops before that block runs; in a code hook (called before each
//   instruction) it stops before that instruction, also in the middle of a block translated earlier. But the
//   library's 16-bit code hook sets EIP to the instruction's linear address (without the CS base), and a
//   block entered by a chained jump does not set it again, so after a stop from either hook EIP may hold a
//   linear address: the machine sets IP to the instruction the stop kept from running itself. From an IN or
//   OUT hook a stop may leave EIP at the start of a block whose first instructions already ran (seen after a
//   store into the block's own page), so every stop asked for waits for the next instruction's hook.
// - A run bounded by uc_emu_start's count installs the library's own code hook and drops every translation
//   when a later run has none; an until address inside a block translated before is not seen. So the
//   machine counts instructions in a code hook of its own that stays installed: it costs a few nanoseconds
//   an instruction, and an interrupt then comes between any two instructions.
// - QEMU ends a block after every instruction that may set IF (STI with the instruction after it, POPF,
//   IRET), so a request that waits for IF is seen at the next block.
// - INT n reaches the interrupt hook with EIP past the instruction and nothing pushed; a processor
//   exception (a divide error) reaches it with EIP at the faulting instruction.
// - UD2 and every opcode the CPU does not know end uc_emu_start with UC_ERR_INSN_INVALID, EIP at the opcode.
// - HLT ends uc_emu_start with UC_ERR_OK and EIP past the HLT.
// - Writing IP in the code hook does not keep that instruction from running. So an instruction that an older
//   processor's hook carries out itself ends the library's run there, and run() starts it again behind it.
// - Writing a segment register in 16-bit mode sets its base to the value x 16; uc_emu_start's begin sets
//   EIP to begin minus the CS base, so begin is always CS x 16 + IP.
// - A write by the host into mapped memory is not seen by code translated before (uc_ctl_remove_cache is
//   needed); a write by the emulated code is.
// - Every store by the emulated code into a 4 KB page the library holds as one with translated code takes
//   its slow path for code that may modify itself, also when the store lands beside the code. Memory starts
//   out held so, every page; a page leaves that state only when the last block translated there is dropped,
//   and enters it again when a block is translated there. So the CPU translates a block in every page and
//   drops it again before it runs: stores then take the slow path only in pages that hold code. That path
//   gathers the page's blocks under locks that do nothing (page_collection_lock, at the end of this file).
#include "sim/core/cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sim {

namespace {

constexpr uint32_t chunkShift = 8;
constexpr uint32_t pageSize = 0x1000; // the library's unit of memory that holds translated code
constexpr uint8_t hltOpcode = 0xF4;
constexpr size_t maxBatch = 16; // registers read or written in one call
// Bits of EFLAGS a real-mode program can hold: the status flags, TF, IF, DF, IOPL, NT, AC, ID, and bit 1.
constexpr uint32_t realModeFlags = 0x00257FD7;
constexpr uint32_t alwaysOne = 0x0002;

int ucRegister(CpuReg reg) {
    switch (reg) {
    case CpuReg::ax:
        return UC_X86_REG_AX;
    case CpuReg::bx:
        return UC_X86_REG_BX;
    case CpuReg::cx:
        return UC_X86_REG_CX;
    case CpuReg::dx:
        return UC_X86_REG_DX;
    case CpuReg::si:
        return UC_X86_REG_SI;
    case CpuReg::di:
        return UC_X86_REG_DI;
    case CpuReg::bp:
        return UC_X86_REG_BP;
    case CpuReg::sp:
        return UC_X86_REG_SP;
    case CpuReg::ds:
        return UC_X86_REG_DS;
    case CpuReg::es:
        return UC_X86_REG_ES;
    case CpuReg::ss:
        return UC_X86_REG_SS;
    case CpuReg::cs:
        return UC_X86_REG_CS;
    case CpuReg::fs:
        return UC_X86_REG_FS;
    case CpuReg::gs:
        return UC_X86_REG_GS;
    case CpuReg::ip:
        return UC_X86_REG_IP;
    case CpuReg::flags:
        return UC_X86_REG_FLAGS;
    }
    return UC_X86_REG_INVALID;
}

void check(uc_err e, const char* what) {
    if (e != UC_ERR_OK)
        throw std::runtime_error(std::string("the CPU library failed to ") + what + ": " + uc_strerror(e));
}

} // namespace

const char* cpuModelName(CpuModel model) {
    switch (model) {
    case CpuModel::i8086:
        return "8086";
    case CpuModel::v30:
        return "V30";
    case CpuModel::i286:
        return "80286";
    case CpuModel::i386:
        break;
    }
    return "80386";
}

Cpu::Cpu(uint8_t* memory, size_t size, CpuBus& bus, CpuModel model)
    : memory_(memory), bus_(bus), memorySize_(size), model_(model), entered_(size, 0),
      codeChunks_((size >> chunkShift) + 1, 0) {
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "open an x86 core");
    check(uc_mem_map_ptr(uc_, 0, size, UC_PROT_ALL, memory), "map the memory");
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Cpu::blockHook), this, 1, 0),
          "hook blocks");
    // An older processor's hook looks at every instruction; the 80386's only counts them.
    auto* const instructions = model == CpuModel::i386 ? &Cpu::instructionHook : &Cpu::olderInstructionHook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(instructions), this, 1, 0),
          "hook instructions");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&Cpu::inHook), this, 1, 0,
                      UC_X86_INS_IN),
          "hook IN");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&Cpu::outHook), this, 1, 0,
                      UC_X86_INS_OUT),
          "hook OUT");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Cpu::interruptHook), this, 1, 0),
          "hook interrupts");
    setEflags(alwaysOne);
    openPagesToFastStores(memory);
}

Cpu::~Cpu() {
    uc_close(uc_);
}

uint16_t Cpu::get(CpuReg reg) const {
    uint16_t value = 0;
    get(std::span(&reg, 1), &value);
    return value;
}

void Cpu::set(CpuReg reg, uint16_t value) {
    set(std::span(&reg, 1), &value);
}

void Cpu::get(std::span<const CpuReg> regs, uint16_t* values) const {
    if (regs.size() > maxBatch) throw std::invalid_argument("too many registers for one call");
    int ids[maxBatch];
    uint32_t wide[maxBatch] = {};
    void* to[maxBatch];
    for (size_t i = 0; i < regs.size(); ++i) {
        ids[i] = ucRegister(regs[i]);
        to[i] = &wide[i];
    }
    uc_reg_read_batch(uc_, ids, to, static_cast<int>(regs.size()));
    for (size_t i = 0; i < regs.size(); ++i) values[i] = static_cast<uint16_t>(wide[i]);
}

void Cpu::set(std::span<const CpuReg> regs, const uint16_t* values) {
    if (regs.size() > maxBatch) throw std::invalid_argument("too many registers for one call");
    int ids[maxBatch];
    uint32_t wide[maxBatch];
    void* from[maxBatch];
    for (size_t i = 0; i < regs.size(); ++i) {
        ids[i] = ucRegister(regs[i]);
        wide[i] = values[i];
        from[i] = &wide[i];
    }
    uc_reg_write_batch(uc_, ids, from, static_cast<int>(regs.size()));
}

uint32_t Cpu::linearIp() const {
    static constexpr CpuReg csIp[] = {CpuReg::cs, CpuReg::ip};
    uint16_t v[2];
    get(csIp, v);
    return (uint32_t(v[0]) << 4) + v[1];
}

CpuState Cpu::state() const {
    int ids[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                 UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP,
                 UC_X86_REG_CS,  UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_SS,
                 UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_IP,  UC_X86_REG_EFLAGS};
    uint32_t v[std::size(ids)] = {};
    void* to[std::size(ids)];
    for (size_t i = 0; i < std::size(ids); ++i) to[i] = &v[i];
    uc_reg_read_batch(uc_, ids, to, static_cast<int>(std::size(ids)));
    CpuState st;
    std::copy(v, v + 8, st.general.begin());
    for (size_t i = 0; i < st.segment.size(); ++i) st.segment[i] = static_cast<uint16_t>(v[8 + i]);
    st.ip = static_cast<uint16_t>(v[14]);
    st.eflags = v[15] & realModeFlags;
    return st;
}

void CpuState::serialize(Serializer& s) {
    s(general);
    s(segment);
    s(ip);
    s(eflags);
}

uint32_t Cpu::eflags() const {
    uint32_t value = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &value);
    return value;
}

void Cpu::setEflags(uint32_t value) {
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &value);
}

CpuStop Cpu::run(uint32_t until) {
    stopWanted_ = false;
    if (staleFrom_ < staleEnd_) {
        dropTranslations(staleFrom_, staleEnd_);
        staleFrom_ = UINT32_MAX;
        staleEnd_ = 0;
    }
    running_ = true;
    lackedLength_ = 0;
    uc_err e;
    do { // again behind each instruction an older processor's hook carried out itself
        stopIssued_ = carriedOut_ = false;
        stoppedBefore_ = UINT32_MAX;
        e = uc_emu_start(uc_, linearIp(), until, 0, 0);
        // IP as the library should leave it
        if (e == UC_ERR_OK && stopIssued_ && stoppedBefore_ != UINT32_MAX)
            set(CpuReg::ip, static_cast<uint16_t>(stoppedBefore_ - (uint32_t(get(CpuReg::cs)) << 4)));
    } while (e == UC_ERR_OK && carriedOut_ && !stopWanted_ && !pending_ && linearIp() != until);
    running_ = false;
    if (carriedOut_ && !stopWanted_) stopIssued_ = false; // only the hook's: reached, not requested
    if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
    if (lackedLength_ != 0) return CpuStop::lackedInstruction;
    if (e == UC_ERR_INSN_INVALID) return CpuStop::invalidInstruction;
    if (e != UC_ERR_OK) {
        lastError_ = uc_strerror(e);
        return CpuStop::memoryFault;
    }
    const uint32_t at = linearIp();
    if (at == until) return CpuStop::reached;
    if (stopIssued_) return CpuStop::requested;
    // The library ends a run at HLT without telling so: the byte before CS:IP says it.
    if (at > 0 && at <= memorySize_ && memory_[at - 1] == hltOpcode) return CpuStop::halted;
    return CpuStop::requested;
}

void Cpu::requestStop() {
    stopWanted_ = true;
}

void Cpu::keep(std::exception_ptr e) {
    if (!pending_) pending_ = e;
    requestStop();
}

void Cpu::markCode(uint32_t linear, uint32_t size) {
    const uint32_t last =
        std::min<uint32_t>(linear + std::max<uint32_t>(size, 1) - 1, static_cast<uint32_t>(memorySize_ - 1));
    for (uint32_t c = linear >> chunkShift; c <= last >> chunkShift; ++c) codeChunks_[c] = 1;
}

void Cpu::invalidate(uint32_t linear, uint32_t size) {
    if (size == 0 || linear >= memorySize_) return;
    uint32_t end = std::min<uint32_t>(linear + size, static_cast<uint32_t>(memorySize_));
    bool translated = false;
    for (uint32_t c = linear >> chunkShift; c <= (end - 1) >> chunkShift; ++c) {
        translated = translated || codeChunks_[c] != 0;
        codeChunks_[c] = 0;
    }
    if (!translated) return;
    // The marks are dropped for whole chunks, so is the code translated there; a block that starts in the
    // chunk before may reach into the range as well.
    const uint32_t firstChunk = linear >> chunkShift;
    const uint32_t from = (firstChunk > 0 ? firstChunk - 1 : 0) << chunkShift;
    end =
        std::min<uint32_t>((((end - 1) >> chunkShift) + 1) << chunkShift, static_cast<uint32_t>(memorySize_));
    if (running_) { // a bus routine wrote over code: the library drops it once it has stopped
        staleFrom_ = std::min(staleFrom_, from);
        staleEnd_ = std::max(staleEnd_, end);
        requestStop();
        return;
    }
    dropTranslations(from, end);
}

void Cpu::dropTranslations(uint32_t from, uint32_t end) {
    uc_ctl_remove_cache(uc_, from, end);
    std::fill(entered_.begin() + from, entered_.begin() + end, 0);
}

void Cpu::invalidateAll() {
    invalidate(0, static_cast<uint32_t>(memorySize_));
}

// Found by trying the library: part of the memory mapped from the machine's buffer can be unmapped and
// mapped again to callbacks (uc_mmio_map); they get the offset from the range's start and the access's size
// (1, 2 or 4), and an access that crosses the range's edge is split there.
void Cpu::serveByBus(uint32_t from, uint32_t end) {
    check(uc_mem_unmap(uc_, from, end - from), "take memory from the bus's pages");
    check(uc_mmio_map(uc_, from, end - from, &Cpu::busReadHook, this, &Cpu::busWriteHook, this),
          "give memory to the bus");
    busFrom_ = from;
    busEnd_ = end;
}

// A block translated in every page and dropped again: the library then holds no page as one with code until
// code is translated there. The block is a HLT put there for the moment, the shortest there is.
void Cpu::openPagesToFastStores(uint8_t* memory) {
    for (uint32_t page = 0; page < memorySize_; page += pageSize) {
        const uint8_t kept = std::exchange(memory[page], hltOpcode);
        uc_tb tb;
        check(uc_ctl_request_cache(uc_, page, &tb), "translate a block");
        check(uc_ctl_remove_cache(uc_, page, page + pageSize), "drop a block");
        memory[page] = kept;
    }
}

// ---------------------------------------------------------------- hooks

// What the bus throws is kept and the CPU stopped before the block runs; false then.
bool Cpu::tellBus(void (CpuBus::*call)(uint32_t), uint32_t linear) {
    try {
        (bus_.*call)(linear);
        return true;
    } catch (...) {
        keep(std::current_exception());
        stopIssued_ = true;
        stoppedBefore_ = linear;
        uc_emu_stop(uc_);
        return false;
    }
}

// The hooks run for every block and every instruction: what is rare (the bus to tell, a stop) is in a call
// of its own, so that the common case saves and restores no registers.
void Cpu::blockHook(uc_struct* uc, uint64_t address, uint32_t size, void* self) {
    Cpu& cpu = *static_cast<Cpu*>(self);
    const uint32_t linear = static_cast<uint32_t>(address);
    if (address < cpu.memorySize_ && !cpu.watchInterruptFlag_ && !cpu.stopWanted_ &&
        linear != cpu.watchedReturn_ && linear >= cpu.watchedFrom_ && linear < cpu.watchedEnd_ &&
        cpu.entered_[linear] != 0) [[likely]] {
        cpu.blockBefore_ = std::exchange(cpu.lastBlock_, linear);
        return;
    }
    cpu.enterBlock(uc, address, size);
}

void Cpu::enterBlock(uc_struct* uc, uint64_t address, uint32_t size) {
    Cpu& cpu = *this;
    if (address >= cpu.memorySize_) return;
    if (cpu.watchInterruptFlag_ && !cpu.stopWanted_) {
        try {
            cpu.bus_.budgetReached();
        } catch (...) {
            cpu.keep(std::current_exception());
        }
    }
    const uint32_t linear = static_cast<uint32_t>(address);
    if (cpu.stopWanted_) { // asked for since the last instruction: this block does not run (nor cost time)
        cpu.stopIssued_ = true;
        cpu.stoppedBefore_ = linear;
        uc_emu_stop(uc);
        return;
    }
    if ((linear == cpu.watchedReturn_ || linear < cpu.watchedFrom_ || linear >= cpu.watchedEnd_) &&
        !cpu.tellBus(&CpuBus::watchedCodeEntered, linear))
        return;
    if (cpu.entered_[linear] == 0) {
        cpu.entered_[linear] = 1;
        cpu.markCode(linear, size);
        if (!cpu.tellBus(&CpuBus::codeEntered, linear)) return;
    }
    cpu.blockBefore_ = std::exchange(cpu.lastBlock_, linear);
}

void Cpu::instructionHook(uc_struct* uc, uint64_t address, uint32_t, void* self) {
    Cpu& cpu = *static_cast<Cpu*>(self);
    if (!cpu.stopWanted_ && cpu.instructions_ < cpu.budget_) [[likely]] {
        ++cpu.instructions_;
        return;
    }
    cpu.atBudgetOrStop(uc, address);
}

// An older processor's: the instruction is counted as the 80386's are, then looked at (older.cpp).
void Cpu::olderInstructionHook(uc_struct* uc, uint64_t address, uint32_t size, void* self) {
    Cpu& cpu = *static_cast<Cpu*>(self);
    instructionHook(uc, address, size, self);
    if (!cpu.stopIssued_) cpu.asOlderProcessor(uc, static_cast<uint32_t>(address));
}

void Cpu::atBudgetOrStop(uc_struct* uc, uint64_t address) {
    Cpu& cpu = *this;
    if (!cpu.stopWanted_ && cpu.instructions_ >= cpu.budget_) {
        try {
            cpu.bus_.budgetReached();
        } catch (...) {
            cpu.keep(std::current_exception());
        }
    }
    if (cpu.stopWanted_) {
        cpu.stopIssued_ = true;
        cpu.stoppedBefore_ = static_cast<uint32_t>(address);
        uc_emu_stop(uc);
        return;
    }
    ++cpu.instructions_;
}

// Ports wider than a byte are read and written a byte at a time, the low port first.
uint32_t Cpu::inHook(uc_struct*, uint32_t port, int size, void* self) {
    Cpu& cpu = *static_cast<Cpu*>(self);
    uint32_t value = 0;
    try {
        for (int i = 0; i < size; ++i)
            value |= uint32_t(cpu.bus_.portIn(static_cast<uint16_t>(port + i))) << (8 * i);
    } catch (...) {
        cpu.keep(std::current_exception());
    }
    return value;
}

void Cpu::outHook(uc_struct*, uint32_t port, int size, uint32_t value, void* self) {
    Cpu& cpu = *static_cast<Cpu*>(self);
    try {
        for (int i = 0; i < size; ++i)
            cpu.bus_.portOut(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
    } catch (...) {
        cpu.keep(std::current_exception());
    }
}

void Cpu::interruptHook(uc_struct*, uint32_t number, void* self) {
    Cpu& cpu = *static_cast<Cpu*>(self);
    try {
        cpu.bus_.softwareInterrupt(static_cast<uint8_t>(number));
    } catch (...) {
        cpu.keep(std::current_exception());
    }
}

// A word or wider access is read and written a byte at a time, the low address first.
uint64_t Cpu::busReadHook(uc_struct*, uint64_t offset, unsigned size, void* self) {
    Cpu& cpu = *static_cast<Cpu*>(self);
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= uint64_t(cpu.bus_.busRead(static_cast<uint32_t>(cpu.busFrom_ + offset + i))) << (8 * i);
    return value;
}

void Cpu::busWriteHook(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* self) {
    Cpu& cpu = *static_cast<Cpu*>(self);
    for (unsigned i = 0; i < size; ++i)
        cpu.bus_.busWrite(static_cast<uint32_t>(cpu.busFrom_ + offset + i),
                          static_cast<uint8_t>(value >> (8 * i)));
}

// ---------------------------------------------------------------- state

void Cpu::serialize(Serializer& s) {
    struct Named {
        int id;
        bool segment;
    };
    static constexpr Named registers[] = {
        {UC_X86_REG_EAX, false}, {UC_X86_REG_EBX, false}, {UC_X86_REG_ECX, false}, {UC_X86_REG_EDX, false},
        {UC_X86_REG_ESI, false}, {UC_X86_REG_EDI, false}, {UC_X86_REG_EBP, false}, {UC_X86_REG_ESP, false},
        {UC_X86_REG_CS, true},   {UC_X86_REG_DS, true},   {UC_X86_REG_ES, true},   {UC_X86_REG_SS, true},
        {UC_X86_REG_FS, true},   {UC_X86_REG_GS, true},   {UC_X86_REG_EIP, false}, {UC_X86_REG_EFLAGS, false},
    };
    uint8_t realMode = 1;
    s(realMode);
    uint32_t values[std::size(registers)];
    for (size_t i = 0; i < std::size(registers); ++i) {
        values[i] = 0;
        if (s.saving()) uc_reg_read(uc_, registers[i].id, &values[i]);
        if (registers[i].segment) {
            uint16_t v = static_cast<uint16_t>(values[i]);
            s(v);
            values[i] = v;
        } else {
            s(values[i]);
        }
    }
    if (!s.loading()) return;
    const uint32_t ip = values[14], flags = values[15];
    if (realMode != 1 || ip > 0xFFFF || (flags & ~realModeFlags) != 0 || (flags & alwaysOne) == 0)
        throw StateError("the CPU registers in the state are not those of a CPU in real mode");
    for (size_t i = 0; i < std::size(registers); ++i) uc_reg_write(uc_, registers[i].id, &values[i]);
    invalidateAll();
}

} // namespace sim

// The library's page locks: every store into a page that holds translated code, and every drop of translated
// code, gathers the pages concerned and every block translated in them into a tree built and freed on the
// heap, only to lock them, while the library runs on one thread and its page locks do nothing. Its calls to
// them go through the dynamic linker, so these definitions stand in for them: a caller only hands the
// collection back, it never looks into it.
extern "C" {
struct page_collection;
page_collection* page_collection_lock_x86_64(uc_struct*, uintptr_t, uintptr_t) {
    static uintptr_t none;
    return reinterpret_cast<page_collection*>(&none);
}
void page_collection_unlock_x86_64(page_collection*) {}
}
