// File and path helpers: environment variables, finding a data file, reading text lines, file time stamps.
#pragma once

#include <cstdint>

// A newly allocated copy (near heap) of the value of an environment variable (case counts), or nullptr.
char* getEnv(const char* name);
// Finds fileName in the current directory, the program's directory, then the directories listed in the
// environment variable variable (may be nullptr): 0 with the path in out (size outSize), or -1. A candidate
// path that does not fit in out is passed over.
int16_t findFileOnPath(const char* fileName, const char* variable, char* out, uint16_t outSize);
// One line of a text file into buffer (size bytes, terminator included), line end as one LF: the count
// stored, 0 at the end of the file.
uint16_t readLine(char* buffer, uint16_t size, uint16_t handle);
// The file's date and time as "YY/MM/DD hh:mm:ss" into out (18 bytes): 17, or 0 when it cannot be opened.
uint16_t fileDateTimeText(const char* path, char* out);
