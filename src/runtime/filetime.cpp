#include "runtime/files.h"
#include "runtime/handles.h"

namespace {

// Two decimal digits with a leading zero, then the separator (or the closing NUL).
char* putTwoDigits(char* out, uint16_t value, char separator) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    out[2] = separator;
    return out + 3;
}

} // namespace

uint16_t fileDateTimeText(const char* path, char* out) {
    out[0] = 0;
    int16_t handle = openFile(path, forReading);
    if (handle < 0) return 0;
    FileStamp stamp{0, 0};
    int16_t got = getFileStamp(static_cast<uint16_t>(handle), stamp);
    closeFile(static_cast<uint16_t>(handle));
    if (got != 0) return 0;
    uint16_t year = static_cast<uint16_t>(1980 + (stamp.date >> 9));
    char* at = putTwoDigits(out, year >= 2000 ? year - 2000 : year - 1900, '/');
    at = putTwoDigits(at, (stamp.date >> 5) & 0x0F, '/');
    at = putTwoDigits(at, stamp.date & 0x1F, ' ');
    at = putTwoDigits(at, stamp.time >> 11, ':');
    at = putTwoDigits(at, (stamp.time >> 5) & 0x3F, ':');
    putTwoDigits(at, static_cast<uint16_t>((stamp.time & 0x1F) * 2), 0);
    return 17;
}
