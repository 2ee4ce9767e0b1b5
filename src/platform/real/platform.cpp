// The program's platform interface on a real PC-98: a 386 or later in real mode, the program in one
// segment (CS = DS = ES = SS while compiled code runs). Far memory goes through FS, which compiled code
// never uses; calls to other code go through realCall (calls.S).
#include "platform/platform.h"

namespace {

// calls.S
extern "C" void realCall(platform::Regs* r, uint32_t target, uint32_t how);

constexpr uint32_t callInterrupt = 1;

uint32_t linear(platform::FarPtr p) {
    return uint32_t(p.seg) << 16 | p.off;
}

void call(platform::Regs& r, platform::FarPtr target, uint32_t how) {
    realCall(&r, linear(target), how);
}

platform::FarPtr vectorOf(uint8_t n) {
    return platform::FarPtr{platform::peekw(platform::FarPtr{0, uint16_t(n * 4 + 2)}),
                            platform::peekw(platform::FarPtr{0, uint16_t(n * 4)})};
}

} // namespace

namespace platform {

void intr(uint8_t n, Regs& r) {
    call(r, vectorOf(n), callInterrupt);
}

void intrNoReturn(uint8_t n, Regs& r) {
    call(r, vectorOf(n), callInterrupt);
    for (;;) {
    }
}

uint8_t peekb(FarPtr p) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(p.seg), "r"(uint32_t(p.off)));
    return v;
}

uint16_t peekw(FarPtr p) {
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(v) : "r"(p.seg), "r"(uint32_t(p.off)));
    return v;
}

void pokeb(FarPtr p, uint8_t v) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)" ::"r"(p.seg), "r"(uint32_t(p.off)), "q"(v)
                 : "memory");
}

void pokew(FarPtr p, uint16_t v) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)" ::"r"(p.seg), "r"(uint32_t(p.off)), "r"(v)
                 : "memory");
}

// The string moves work on SI, DI and CX; DS or ES points at the far segment while they run.
void farRead(void* dst, FarPtr src, uint16_t n) {
    uint32_t to = reinterpret_cast<uintptr_t>(dst), from = src.off, count = n;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+D"(to), "+S"(from), "+c"(count)
                 : "r"(src.seg)
                 : "memory");
}

void farWrite(FarPtr dst, const void* src, uint16_t n) {
    uint32_t to = dst.off, from = reinterpret_cast<uintptr_t>(src), count = n;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+D"(to), "+S"(from), "+c"(count)
                 : "r"(dst.seg)
                 : "memory");
}

void* nearAddress(uint16_t offset) {
    return reinterpret_cast<void*>(uintptr_t(offset));
}

uint8_t inPort(uint16_t port) {
    uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

void outPort(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" ::"a"(value), "Nd"(port));
}

bool disableInterrupts() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags)::"memory");
    return (flags & interruptFlag) != 0;
}

void enableInterrupts() {
    asm volatile("sti" ::: "memory");
}

} // namespace platform
