// The kernel's view of a DOS path once resolved on the mounted folder (used inside sim/dos only).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/dos/kernel.h"

namespace sim::dos {

struct Kernel::Resolved {
    char drive = 'A';                    // 'A' the mounted folder, 'Z' the fixture programs
    std::vector<std::string> components; // 8.3 names from the root
    std::string dosPath;                 // "A:\DIR\NAME.EXT"
    int device = -1;                     // a character device the name stands for
    std::filesystem::path host;          // the host entry, or where a new file would be created
    bool exists = false;
    bool directory = false;
};

// Upper-cases the ASCII letters of a name, leaving double-byte characters alone.
std::string upperName(std::string_view name);

// The 8.3 form of one path component, upper-cased; truncate cuts long names as DOS does with what a program
// asks for (host names that do not fit are not shown at all).
std::optional<std::string> dosName(std::string_view part, bool truncate);

// Of the host names that stand for one DOS name (dosPath its full form), the one DOS uses: the one spelled as
// DOS spells it, else the first in name order; the others are hidden.
CaseClash chooseHostName(std::vector<std::string> hostNames, const std::string& name,
                         const std::string& dosPath);

} // namespace sim::dos
