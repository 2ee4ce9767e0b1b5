// getEnv and findFileOnPath: the environment and the search for a data file.
#include "runtime/files.h"

#include <cstring>

#include "config/getopt.h"
#include "platform/platform.h"
#include "runtime/chars.h"
#include "runtime/files_texts.h"
#include "runtime/handles.h"
#include "runtime/process.h"
#include "runtime/startup.h"

namespace {

using platform::FarPtr;

// DOS keeps an environment block below 32 KB; a walk over it never goes further.
constexpr uint16_t environmentLimit = 0x8000;

// ---------------------------------------------------------------- environment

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

// ---------------------------------------------------------------- candidate paths

bool canOpenForReading(const char* path) {
    const int16_t handle = openFile(path, forReading);
    if (handle < 0) return false;
    closeFile(static_cast<uint16_t>(handle));
    return true;
}

// The three parts joined in out, and whether that file can be opened. A path that does not fit in out is
// passed over and leaves out as it was.
bool tryCandidate(char* out, uint16_t outSize, const char* first, const char* second, const char* fileName) {
    const size_t a = std::strlen(first), b = std::strlen(second), c = std::strlen(fileName);
    if (a + b + c >= outSize) return false;
    std::memcpy(out, first, a);
    std::memcpy(out + a, second, b);
    std::memcpy(out + a + b, fileName, c + 1);
    return canOpenForReading(out);
}

// Whether the last character of a directory name is a backslash; the second byte of a double-byte
// character never counts as one.
bool endsInBackslash(const char* name) {
    bool backslash = false;
    for (const char* p = name; *p != 0; ++p) {
        backslash = *p == '\\';
        if (isLeadByte(static_cast<uint8_t>(*p)) && p[1] != 0) ++p;
    }
    return backslash;
}

bool findInList(char* list, const char* fileName, char* out, uint16_t outSize) {
    char separator;
    for (char* dir = nextToken(list, ";", separator); dir != nullptr;
         dir = nextToken(nullptr, ";", separator)) {
        if (*dir == 0) continue;
        if (tryCandidate(out, outSize, dir, endsInBackslash(dir) ? "" : "\\", fileName)) return true;
    }
    return false;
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

int16_t findFileOnPath(const char* fileName, const char* variable, char* out, uint16_t outSize) {
    if (tryCandidate(out, outSize, "", "", fileName)) return 0;
    if (tryCandidate(out, outSize, programDrive, programDir, fileName)) return 0;
    if (variable == nullptr) return -1;
    char* list = getEnv(variable);
    if (list != nullptr && findInList(list, fileName, out, outSize)) return 0;
    return -1;
}
