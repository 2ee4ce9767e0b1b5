// The near heap's allocator and the start-up refusal in C++, which the host build runs natively; the real
// program has them in assembly (runtime/startup.S).
#include <cstring>

#include "runtime/dos.h"
#include "runtime/nearheap.h"
#include "runtime/startup.h"
#include "runtime/startup_texts.h"

using namespace nearheap;

void fatalStartError(const char* text, uint16_t length) {
    writeHandle(2, startupTexts::libraryBanner, sizeof startupTexts::libraryBanner - 2);
    writeHandle(2, programName, programNameLength);
    writeHandle(2, text, length);
    exitProcess(2);
}

uint16_t heapAlloc(uint16_t size) {
    for (uint16_t at = start(); headerNext(at) != heapTerminal; at = headerNext(at)) {
        uint32_t next = headerNext(at);
        uint32_t dataStart = uint32_t(at) + headerSize;
        if (headerInUse(at) != 0 || next < dataStart || next - dataStart < size) continue;
        uint32_t rest = dataStart + size;
        if (next - rest > headerSize) {
            writeHeader(static_cast<uint16_t>(rest), static_cast<uint16_t>(next), 0);
            next = rest;
        }
        writeHeader(at, static_cast<uint16_t>(next), heapTaken);
        std::memset(platform::nearAddress(static_cast<uint16_t>(dataStart)), 0, size);
        return static_cast<uint16_t>(dataStart);
    }
    return 0;
}

uint16_t allocOrDie(uint16_t size) {
    uint16_t block = heapAlloc(size);
    if (block == 0) fatalStartError(startupTexts::noMemory);
    return block;
}
