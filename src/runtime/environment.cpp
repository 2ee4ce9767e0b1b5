// getEnv in C++, which the host build runs natively; the real program has it in assembly (runtime/files.S).
#include <cstring>

#include "platform/platform.h"
#include "runtime/files.h"
#include "runtime/files_texts.h"
#include "runtime/process.h"
#include "runtime/startup.h"

namespace {

using platform::FarPtr;

// DOS keeps an environment block below 32 KB; a walk over it never goes further.
constexpr uint16_t environmentLimit = 0x8000;

// The offset of the NUL that ends the string at at (environmentLimit when none does).
uint16_t stringEnd(uint16_t environment, uint16_t at) {
    while (at < environmentLimit && platform::peekb(FarPtr{environment, at}) != 0) ++at;
    return at;
}

bool namesVariable(uint16_t environment, uint16_t at, uint16_t end, const char* name, uint16_t nameLength) {
    if (end - at <= nameLength) return false;
    for (uint16_t i = 0; i < nameLength; ++i)
        if (platform::peekb(FarPtr{environment, uint16_t(at + i)}) != static_cast<uint8_t>(name[i]))
            return false;
    return platform::peekb(FarPtr{environment, uint16_t(at + nameLength)}) == '=';
}

char* copyToHeap(FarPtr from, uint16_t length) {
    const uint16_t block = heapAlloc(static_cast<uint16_t>(length + 1));
    if (block == 0) fatalStartError(filesTexts::noEnvironmentSpace);
    char* copy = static_cast<char*>(platform::nearAddress(block));
    platform::farRead(copy, from, length);
    copy[length] = 0;
    return copy;
}

} // namespace

char* getEnv(const char* name) {
    const uint16_t environment = platform::peekw(FarPtr{pspSegment, 0x2C});
    const uint16_t nameLength = static_cast<uint16_t>(std::strlen(name));
    for (uint16_t at = 0; at < environmentLimit && platform::peekb(FarPtr{environment, at}) != 0;) {
        const uint16_t end = stringEnd(environment, at);
        if (namesVariable(environment, at, end, name, nameLength)) {
            const uint16_t value = static_cast<uint16_t>(at + nameLength + 1);
            return copyToHeap(FarPtr{environment, value}, static_cast<uint16_t>(end - value));
        }
        at = static_cast<uint16_t>(end + 1);
    }
    return nullptr;
}
