// The compiled real program's side of a call into a transient routine in assembly (transient.S): the
// shim, and the pointers as the near offsets the tiny model's routines take and give.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" uint16_t callTransient(uint16_t routine, const uint16_t* words, uint16_t count);

inline uint16_t nearOffset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// A near pointer that a routine answers with, as the compiled program's pointer (0 is nullptr).
template <typename T>
T* nearPointer(uint16_t offset) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(offset));
}

// Calls the routine at a label with these words, pushed last first; its AX.
template <size_t n>
uint16_t callRoutine(const char* routine, const uint16_t (&words)[n]) {
    return callTransient(nearOffset(routine), words, static_cast<uint16_t>(n));
}

// Calls the routine at a label that takes no words; its AX.
inline uint16_t callRoutine(const char* routine) {
    return callTransient(nearOffset(routine), nullptr, 0);
}
