// Text helpers the shell's parts share: command words in upper case, blanks told and trimmed, paths split.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "sim/dos/sjis.h"

namespace sim::shelltext {

// The ASCII letters upper-cased; the second byte of a double-byte character stays as it is.
inline std::string upper(std::string_view s) {
    std::string u(s);
    for (size_t i = 0; i < u.size(); ++i) {
        const auto c = static_cast<unsigned char>(u[i]);
        if (sjis::isLeadByte(c))
            ++i;
        else
            u[i] = static_cast<char>(std::toupper(c));
    }
    return u;
}

// Where the last ":", "\" or "/" of a path stands, stepping over double-byte characters (whose second byte
// may be 5Ch); npos when it has none.
inline size_t lastSeparator(std::string_view path) {
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (sjis::isLeadByte(c))
            ++i;
        else if (c == ':' || c == '\\' || c == '/')
            last = i;
    }
    return last;
}

// Whether a path names a directory by its form alone: empty, or ending in a drive or a separator.
inline bool endsInSeparator(std::string_view path) {
    return path.empty() || lastSeparator(path) == path.size() - 1;
}

// What parts the words of a command line.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

inline std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

inline std::string formatted(const char* format, auto... values) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, values...);
    return buf;
}

} // namespace sim::shelltext
