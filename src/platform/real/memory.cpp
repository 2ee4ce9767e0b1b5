// The block moves the compiler calls on its own (structure copies, zeroed records), resident because
// resident code calls them. Written as the string instructions so that the compiler cannot turn them back
// into calls of themselves.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
    void* to = dst;
    asm volatile("rep movsb" : "+D"(to), "+S"(src), "+c"(n)::"memory");
    return dst;
}

void* memset(void* dst, int value, size_t n) {
    void* to = dst;
    asm volatile("rep stosb" : "+D"(to), "+c"(n) : "a"(value) : "memory");
    return dst;
}

} // extern "C"
