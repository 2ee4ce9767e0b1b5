// A processor older than the 80386, in the core's instruction hook. The core carries out every instruction
// as an 80386 does; the hook looks at each one before it runs. One the processor does not have stops the CPU
// (lackedInstruction()); the few whose answer differs on the older processor, and that programs ask to tell
// the processors apart, the hook carries out itself and the core goes on behind them:
// - PUSHF: FLAGS bits 12-15 read as always set on an 8086 and a V30, always clear on an 80286 in real mode;
// - a shift or rotate by CL (on the V30 also by an immediate count) of 32 or more: the 8086 and the V30 do
//   not take the count modulo 32 as the 80186 and later do, so SHR AL,CL with CL = 20h leaves 0;
// - the V30's bit instructions TEST1, CLR1, SET1 and NOT1 (0Fh 10h-1Fh);
// - the 8086's 0Fh, POP CS, where it begins no instruction of the 80286 or the 80386.
// The 80386's own hook is the plain one (cpu.cpp): it pays for none of this.
#include <unicorn/unicorn.h>

#include <array>
#include <optional>

#include "sim/core/cpu.h"

namespace sim {

namespace {

// What the hook does with an instruction byte.
enum class Act : uint8_t {
    run,         // the core carries it out as the processor does
    prefix,      // LOCK, REPNE, REP
    segment,     // a segment override
    lacked,      // the processor does not have it
    extended,    // 0Fh: the next byte decides
    segmentMove, // MOV r/m,Sreg and MOV Sreg,r/m, whose segment registers FS and GS are the 80386's
    pushFlags,   // PUSHF
    shift,       // shifts and rotates by CL (D2h, D3h) or by an immediate count (C0h, C1h)
    popCs,       // the 8086's 0Fh where no later processor's instruction begins so
    necBits,     // the V30's 0Fh 10h-1Fh
};

struct Acts {
    std::array<Act, 256> first{}, extended{};
};

// 0Fh 0Bh is UD2, the machine's own trap in its thunks: invalid on every processor, the core stops at it.
constexpr uint8_t trap = 0x0B;

// The second bytes of the 80286's 0Fh instructions (protected mode, LOADALL, CLTS) and of the 80386's (MOV
// to and from CR, DR and TR, Jcc near, SETcc, PUSH and POP FS and GS, the bit tests and scans, SHLD, SHRD,
// IMUL r,r/m, LSS, LFS, LGS, MOVZX, MOVSX, its LOADALL).
constexpr bool of80286(uint8_t b) {
    return b <= 0x03 || b == 0x05 || b == 0x06;
}
constexpr bool of80386(uint8_t b) {
    return b == 0x07 || (b >= 0x20 && b <= 0x24) || b == 0x26 || (b >= 0x80 && b <= 0xA1) ||
           (b >= 0xA3 && b <= 0xA5) || b == 0xA8 || b == 0xA9 || (b >= 0xAB && b <= 0xAF) ||
           (b >= 0xB2 && b <= 0xB7) || (b >= 0xBA && b <= 0xBF);
}

constexpr Acts actsOf(CpuModel model) {
    Acts a{};
    for (uint8_t p : {0x26, 0x2E, 0x36, 0x3E}) a.first[p] = Act::segment;
    for (uint8_t p : {0xF0, 0xF2, 0xF3}) a.first[p] = Act::prefix;
    for (uint8_t p : {0x64, 0x65, 0x66, 0x67}) a.first[p] = Act::lacked; // FS, GS, operand and address size
    a.first[0x8C] = a.first[0x8E] = Act::segmentMove;
    a.first[0x9C] = Act::pushFlags;
    a.first[0x0F] = Act::extended;
    // 0Fh: the 80286 has its own, the V30 its bit instructions (below), the 8086 pops CS where no later
    // processor's instruction begins so; the rest the processor does not have.
    for (int b = 0; b < 256; ++b) {
        const auto second = static_cast<uint8_t>(b);
        Act& act = a.extended[second];
        act = Act::lacked;
        if (model == CpuModel::i286 && of80286(second)) act = Act::run;
        if (model == CpuModel::i8086 && !of80286(second) && !of80386(second)) act = Act::popCs;
    }
    a.extended[trap] = Act::run;
    if (model == CpuModel::i286) return a;
    a.first[0x63] = Act::lacked; // ARPL
    a.first[0xD2] = a.first[0xD3] = Act::shift;
    if (model == CpuModel::v30) {
        // its other 0Fh instructions (the BCD strings, ROL4, ROR4, INS, EXT, BRKEM) stop it too
        a.first[0xC0] = a.first[0xC1] = Act::shift;
        for (int b = 0x10; b <= 0x1F; ++b) a.extended[b] = Act::necBits;
        return a;
    }
    // the 80186's PUSHA, POPA, BOUND, PUSH and IMUL immediate, INS, OUTS, shifts by an immediate count,
    // ENTER and LEAVE
    for (uint8_t b :
         {0x60, 0x61, 0x62, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0xC0, 0xC1, 0xC8, 0xC9})
        a.first[b] = Act::lacked;
    return a;
}

// In the order of CpuModel.
constexpr std::array<Acts, 3> actsByModel{actsOf(CpuModel::i8086), actsOf(CpuModel::v30),
                                          actsOf(CpuModel::i286)};

constexpr uint32_t longestInstruction = 15;
constexpr uint32_t carryFlag = 0x0001, parityFlag = 0x0004, zeroFlag = 0x0040, signFlag = 0x0080,
                   overflowFlag = 0x0800;
constexpr int byteRegisters[8] = {UC_X86_REG_AL, UC_X86_REG_CL, UC_X86_REG_DL, UC_X86_REG_BL,
                                  UC_X86_REG_AH, UC_X86_REG_CH, UC_X86_REG_DH, UC_X86_REG_BH};
constexpr int wordRegisters[8] = {UC_X86_REG_AX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_BX,
                                  UC_X86_REG_SP, UC_X86_REG_BP, UC_X86_REG_SI, UC_X86_REG_DI};

int overrideRegister(uint8_t prefix) {
    switch (prefix) {
    case 0x26:
        return UC_X86_REG_ES;
    case 0x2E:
        return UC_X86_REG_CS;
    case 0x36:
        return UC_X86_REG_SS;
    default:
        return UC_X86_REG_DS;
    }
}

uint32_t linearOf(uint16_t segment, uint16_t offset) {
    return ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
}

// The core as the hook sees it: registers, and memory written as the CPU writes it (code translated from the
// bytes is dropped; the memory the bus serves, the bus writes).
struct Core {
    uc_struct* uc;
    uint8_t* memory;
    Cpu& cpu;
    CpuBus& bus;
    uint32_t busFrom, busEnd;

    uint16_t reg(int id) const {
        uint32_t value = 0;
        uc_reg_read(uc, id, &value);
        return static_cast<uint16_t>(value);
    }
    void setReg(int id, uint32_t value) const { uc_reg_write(uc, id, &value); }
    uint32_t eflags() const {
        uint32_t value = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &value);
        return value;
    }
    void setEflags(uint32_t value) const { uc_reg_write(uc, UC_X86_REG_EFLAGS, &value); }
    uint8_t byte(uint16_t segment, uint16_t offset) const { return memory[linearOf(segment, offset)]; }
    uint16_t word(uint16_t segment, uint16_t offset) const {
        return static_cast<uint16_t>(byte(segment, offset) |
                                     (byte(segment, static_cast<uint16_t>(offset + 1)) << 8));
    }
    void store(uint16_t segment, uint16_t offset, uint8_t value) const {
        const uint32_t at = linearOf(segment, offset);
        if (at >= busFrom && at < busEnd) return bus.busWrite(at, value);
        memory[at] = value;
        cpu.invalidate(at, 1);
    }
    // The IP behind the instruction at linear, of length bytes (in the library's code hook EIP holds the
    // instruction's linear address, not its IP).
    uint16_t ipBehind(uint32_t linear, uint32_t length) const {
        return static_cast<uint16_t>(linear - (uint32_t(reg(UC_X86_REG_CS)) << 4) + length);
    }
};

// The operand of a ModR/M byte with 16-bit addressing: a register or a place in memory.
struct Operand {
    bool memory = false;
    uint8_t reg = 0; // a register's number
    uint16_t segment = 0, offset = 0;
    uint8_t length = 1; // the ModR/M byte and its displacement
};

Operand operandOf(const Core& core, const uint8_t* modrm, uint8_t overridePrefix) {
    Operand o;
    const uint8_t mod = modrm[0] >> 6, rm = modrm[0] & 7;
    if (mod == 3) {
        o.reg = rm;
        return o;
    }
    o.memory = true;
    // BX+SI, BX+DI, BP+SI, BP+DI, SI, DI, BP (a plain displacement with mod 0), BX
    constexpr int bases[8][2] = {{UC_X86_REG_BX, UC_X86_REG_SI},
                                 {UC_X86_REG_BX, UC_X86_REG_DI},
                                 {UC_X86_REG_BP, UC_X86_REG_SI},
                                 {UC_X86_REG_BP, UC_X86_REG_DI},
                                 {UC_X86_REG_SI, 0},
                                 {UC_X86_REG_DI, 0},
                                 {UC_X86_REG_BP, 0},
                                 {UC_X86_REG_BX, 0}};
    const bool displacementOnly = mod == 0 && rm == 6;
    uint16_t offset = 0;
    if (!displacementOnly)
        for (int id : bases[rm])
            if (id != 0) offset = static_cast<uint16_t>(offset + core.reg(id));
    if (mod == 1) {
        offset = static_cast<uint16_t>(offset + static_cast<int8_t>(modrm[1]));
        o.length = 2;
    } else if (mod == 2 || displacementOnly) {
        offset = static_cast<uint16_t>(offset + (modrm[1] | (modrm[2] << 8)));
        o.length = 3;
    }
    const bool stackSegment = !displacementOnly && (rm == 2 || rm == 3 || rm == 6);
    o.offset = offset;
    o.segment = core.reg(overridePrefix != 0 ? overrideRegister(overridePrefix)
                         : stackSegment      ? UC_X86_REG_SS
                                             : UC_X86_REG_DS);
    return o;
}

uint32_t valueOf(const Core& core, const Operand& o, bool word) {
    if (!o.memory)
        return core.reg(word ? wordRegisters[o.reg] : byteRegisters[o.reg]) & (word ? 0xFFFFu : 0xFFu);
    return word ? core.word(o.segment, o.offset) : core.byte(o.segment, o.offset);
}

void setOperand(const Core& core, const Operand& o, bool word, uint32_t value) {
    if (!o.memory) return core.setReg(word ? wordRegisters[o.reg] : byteRegisters[o.reg], value);
    core.store(o.segment, o.offset, static_cast<uint8_t>(value));
    if (word) core.store(o.segment, static_cast<uint16_t>(o.offset + 1), static_cast<uint8_t>(value >> 8));
}

// One bit at a time, as the 8086 and the V30 shift and rotate: by the whole count. OF as a shift by one
// leaves it (the processors define it for no other count).
struct Shifted {
    uint32_t value;
    bool carry, overflow;
};

Shifted shiftStepwise(uint8_t operation, uint32_t value, unsigned width, unsigned count, bool carry) {
    const uint32_t top = 1u << (width - 1), mask = (top << 1) - 1;
    bool overflow = false;
    for (unsigned i = 0; i < count; ++i) {
        const bool high = (value & top) != 0, low = (value & 1) != 0;
        switch (operation) {
        case 0: // ROL
            value = ((value << 1) | (high ? 1 : 0)) & mask, carry = high;
            break;
        case 1: // ROR
            value = (value >> 1) | (low ? top : 0), carry = low;
            break;
        case 2: // RCL
            value = ((value << 1) | (carry ? 1 : 0)) & mask, carry = high;
            break;
        case 3: // RCR
            value = (value >> 1) | (carry ? top : 0), carry = low;
            break;
        case 5: // SHR
            overflow = high;
            value >>= 1, carry = low;
            break;
        case 7: // SAR
            value = (value >> 1) | (value & top), carry = low;
            break;
        default: // SHL, SAL
            value = (value << 1) & mask, carry = high;
        }
    }
    const bool high = (value & top) != 0;
    if (operation == 1 || operation == 3) overflow = high != ((value & (top >> 1)) != 0);
    if (operation == 0 || operation == 2 || operation == 4 || operation == 6) overflow = high != carry;
    if (operation == 7) overflow = false;
    return {value, carry, overflow};
}

bool evenParity(uint32_t value) {
    return (__builtin_popcount(value & 0xFF) & 1) == 0;
}

// PUSHF, with FLAGS bits 12-15 as the processor has them.
uint16_t pushFlags(const Core& core, CpuModel model, uint32_t linear, uint32_t length) {
    constexpr uint32_t lowFlags = 0x0FD5, alwaysOne = 0x0002;
    const uint16_t word = static_cast<uint16_t>((core.eflags() & lowFlags) | alwaysOne |
                                                (model == CpuModel::i286 ? 0 : 0xF000));
    const uint16_t ss = core.reg(UC_X86_REG_SS), sp = static_cast<uint16_t>(core.reg(UC_X86_REG_SP) - 2);
    core.store(ss, sp, static_cast<uint8_t>(word));
    core.store(ss, static_cast<uint16_t>(sp + 1), static_cast<uint8_t>(word >> 8));
    core.setReg(UC_X86_REG_SP, sp);
    return core.ipBehind(linear, length);
}

// The 8086's POP CS: the core goes on at the next byte in the segment popped.
uint16_t popCs(const Core& core, uint32_t linear, uint32_t length) {
    const uint16_t ss = core.reg(UC_X86_REG_SS), sp = core.reg(UC_X86_REG_SP);
    const uint16_t ip = core.ipBehind(linear, length);
    core.setReg(UC_X86_REG_SP, static_cast<uint16_t>(sp + 2));
    core.setReg(UC_X86_REG_CS, core.word(ss, sp));
    return ip;
}

// A shift or rotate by 32 or more: the core would shift by the count modulo 32, the older processor shifts
// by the whole count. A smaller count the core carries out alike.
std::optional<uint16_t> unmaskedShift(const Core& core, uint32_t linear, const uint8_t* opcode,
                                      uint32_t prefixes, uint8_t override) {
    const bool byCl = (opcode[0] & 0xF0) == 0xD0, word = (opcode[0] & 1) != 0;
    const Operand target = operandOf(core, opcode + 1, override);
    const uint8_t count = byCl ? static_cast<uint8_t>(core.reg(UC_X86_REG_CL)) : opcode[1 + target.length];
    if (count < 32) return std::nullopt;
    const uint8_t operation = (opcode[1] >> 3) & 7;
    uint32_t eflags = core.eflags();
    const Shifted r = shiftStepwise(operation, valueOf(core, target, word), word ? 16 : 8, count,
                                    (eflags & carryFlag) != 0);
    setOperand(core, target, word, r.value);
    eflags &= ~(carryFlag | overflowFlag);
    eflags |= (r.carry ? carryFlag : 0) | (r.overflow ? overflowFlag : 0);
    if (operation >= 4) { // the shifts set the result's flags, the rotates only CF and OF
        eflags &= ~(parityFlag | zeroFlag | signFlag);
        eflags |= (evenParity(r.value) ? parityFlag : 0) | (r.value == 0 ? zeroFlag : 0) |
                  ((r.value & (word ? 0x8000 : 0x80)) != 0 ? signFlag : 0);
    }
    core.setEflags(eflags);
    return core.ipBehind(linear, prefixes + 1 + target.length + (byCl ? 0 : 1));
}

// The V30's TEST1, CLR1, SET1, NOT1 on a byte or a word (0Fh 10h-17h with the bit number in CL, 18h-1Fh with
// it in an immediate byte): TEST1 sets ZF when the bit is clear and clears CF and OF; the others leave the
// flags.
uint16_t necBits(const Core& core, uint32_t linear, const uint8_t* opcode, uint32_t prefixes,
                 uint8_t override) {
    const uint8_t op = opcode[1];
    const bool word = (op & 1) != 0, immediate = (op & 8) != 0;
    const Operand target = operandOf(core, opcode + 2, override);
    const uint8_t number =
        immediate ? opcode[2 + target.length] : static_cast<uint8_t>(core.reg(UC_X86_REG_CL));
    const uint32_t bit = 1u << (number & (word ? 15 : 7));
    const uint32_t value = valueOf(core, target, word);
    switch ((op >> 1) & 3) {
    case 0: // TEST1
        core.setEflags((core.eflags() & ~(carryFlag | overflowFlag | zeroFlag)) |
                       ((value & bit) == 0 ? zeroFlag : 0));
        break;
    case 1: // CLR1
        setOperand(core, target, word, value & ~bit);
        break;
    case 2: // SET1
        setOperand(core, target, word, value | bit);
        break;
    case 3: // NOT1
        setOperand(core, target, word, value ^ bit);
        break;
    }
    return core.ipBehind(linear, prefixes + 2 + target.length + (immediate ? 1 : 0));
}

} // namespace

void Cpu::asOlderProcessor(uc_struct* uc, uint32_t linear) {
    if (linear + longestInstruction > memorySize_) return;
    const Acts& acts = actsByModel[static_cast<size_t>(model_)];
    const uint8_t* at = memory_ + linear;
    const Core core{uc, memory_, *this, bus_, busFrom_, busEnd_};
    uint8_t override = 0;
    for (uint8_t n = 0; n < longestInstruction - 1; ++n) {
        switch (acts.first[at[n]]) {
        case Act::run:
        case Act::necBits:
        case Act::popCs:
            return;
        case Act::prefix:
            continue;
        case Act::segment:
            override = at[n];
            continue;
        case Act::lacked:
            return stopAtLacked(uc, linear, n + 1u);
        case Act::extended:
            switch (acts.extended[at[n + 1]]) {
            case Act::lacked:
                return stopAtLacked(uc, linear, n + 2u);
            case Act::necBits:
                return carriedOut(uc, necBits(core, linear, at + n, n, override));
            case Act::popCs:
                return carriedOut(uc, popCs(core, linear, n + 1u));
            default:
                return;
            }
        case Act::segmentMove: {
            const uint8_t reg = (at[n + 1] >> 3) & 7;
            if (reg == 4 || reg == 5) stopAtLacked(uc, linear, n + 2u);
            return;
        }
        case Act::pushFlags:
            return carriedOut(uc, pushFlags(core, model_, linear, n + 1u));
        case Act::shift:
            if (const auto ip = unmaskedShift(core, linear, at + n, n, override)) carriedOut(uc, *ip);
            return;
        }
    }
}

// The hook has carried out the instruction: the core stops before it and goes on at CS:ip (run()).
void Cpu::carriedOut(uc_struct* uc, uint16_t ip) {
    uint32_t cs = 0;
    uc_reg_read(uc, UC_X86_REG_CS, &cs);
    carriedOut_ = true;
    stopIssued_ = true;
    stoppedBefore_ = (cs << 4) + ip;
    uc_emu_stop(uc);
}

void Cpu::stopAtLacked(uc_struct* uc, uint32_t linear, uint32_t length) {
    --instructions_; // counted by the hook, but it does not run
    lackedAt_ = linear;
    lackedLength_ = length;
    stopIssued_ = true;
    stoppedBefore_ = linear;
    uc_emu_stop(uc);
}

} // namespace sim
