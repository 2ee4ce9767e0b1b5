// findFileOnPath: the search for a data file, in the current directory, the program's own and a list
// from the environment.
#include "runtime/files.h"

#include <cstring>

#include "config/getopt.h"
#include "runtime/chars.h"
#include "runtime/handles.h"
#include "runtime/process.h"

namespace {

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

int16_t findFileOnPath(const char* fileName, const char* variable, char* out, uint16_t outSize) {
    if (tryCandidate(out, outSize, "", "", fileName)) return 0;
    if (tryCandidate(out, outSize, programDrive, programDir, fileName)) return 0;
    if (variable == nullptr) return -1;
    char* list = getEnv(variable);
    if (list != nullptr && findInList(list, fileName, out, outSize)) return 0;
    return -1;
}
