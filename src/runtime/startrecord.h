// What the program's first instructions find before startUp runs (platform/real/start.S): the DOS version
// and the program's path from behind the environment, split into its parts. The entry writes the record
// at layout::startRecord() in the image segment, in both program files alike; startUp takes it over into
// the process state (process.h).
#pragma once

#include <cstdint>

struct [[gnu::packed]] StartRecord {
    uint16_t dosVersion;        // major x 256 + minor
    char programPath[144];      // as DOS stores it, NUL-terminated
    char programDrive[3];       // "A:", or empty
    char programDir[130];       // up to and including the last backslash, or empty
    char programName[9];        // the file name without its extension
    uint16_t programNameLength; // of programName, without its NUL
    char programExt[5];         // the extension with its dot, or empty
};
