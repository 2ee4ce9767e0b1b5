// Files through DOS handles: open, read, write, close and the time stamp, with DOS's carry turned into the
// program's results (0 success, -1 failure; an open gives the handle or -1).
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum FileAccess : uint8_t { forReading = 0, forWriting = 1 };

// The date and time words of a file as DOS keeps them (INT 21h 5700h: CX time, DX date).
struct FileStamp {
    uint16_t date;
    uint16_t time;
};

// INT 21h 3Dh with the path through the transfer buffer; writing keeps the file's length.
int16_t openFile(const char* path, FileAccess access);
// INT 21h 3Eh.
int16_t closeFile(uint16_t handle);
// INT 21h 3Fh into machine memory: count bytes at most; read is what DOS delivered.
int16_t readFileFar(uint16_t handle, platform::FarPtr into, uint16_t count, uint16_t& read);
// INT 21h 40h from machine memory; a short write is a failure.
int16_t writeFileFar(uint16_t handle, platform::FarPtr from, uint16_t count);
// INT 21h 4200h: the file position back to the file's start.
int16_t rewindFile(uint16_t handle);
// INT 21h 5700h and 5701h.
int16_t getFileStamp(uint16_t handle, FileStamp& stamp);
int16_t setFileStamp(uint16_t handle, FileStamp stamp);
