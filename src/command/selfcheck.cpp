#include "command/selfcheck.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/dos.h"
#include "runtime/handles.h"
#include "runtime/image.h"
#include "runtime/process.h"
#include "runtime/startup.h"

namespace {

struct FileSums {
    bool readable = false;
    uint32_t length = 0;
    uint16_t fileCrc = crcStart;
    uint16_t blockStoredCrc = crcStart; // the block's bytes as the file holds them
    uint16_t blockBytes = 0;            // how many of them
    uint8_t blockState = 0;
};

// The file's regions in file order, each beginning where the one before ends: the stored defaults and the
// check record behind them form one free run, and the TextBlock follows them directly (image.h).
constexpr FileRegion regionOrder[] = {FileRegion::checked,    FileRegion::free,  FileRegion::block,
                                      FileRegion::blockState, FileRegion::block, FileRegion::checked};
constexpr uint8_t regionCount = sizeof regionOrder;

uint32_t regionStart(uint8_t region) {
    const uint32_t block = uint32_t(image::headerSize) + image::textBlockOffset();
    const uint32_t starts[regionCount] = {
        0,
        uint32_t(image::headerSize) + image::defaultsOffset(),
        block,
        block + textBlock::stateOffset,
        block + textBlock::stateOffset + 1,
        block + textBlock::size,
    };
    return starts[region];
}

// The index in regionOrder of the region that holds position.
uint8_t regionAt(uint32_t position) {
    uint8_t region = regionCount - 1;
    while (regionStart(region) > position) --region;
    return region;
}

// A routine of its own, so that the sum stays in a register over the run: the check folds every byte of the
// file at each start.
[[gnu::noinline]] uint16_t crc16Run(uint16_t crc, const uint8_t* bytes, uint16_t count) {
    for (const uint8_t* end = bytes + count; bytes != end; ++bytes) crc = crc16(crc, *bytes);
    return crc;
}

// Adds count bytes that all lie in one region.
void addRun(FileSums& sums, FileRegion region, const uint8_t* bytes, uint16_t count) {
    sums.length += count;
    switch (region) {
    case FileRegion::checked:
        sums.fileCrc = crc16Run(sums.fileCrc, bytes, count);
        break;
    case FileRegion::free:
        break;
    case FileRegion::block:
        sums.blockStoredCrc = crc16Run(sums.blockStoredCrc, bytes, count);
        sums.blockBytes = static_cast<uint16_t>(sums.blockBytes + count);
        break;
    case FileRegion::blockState:
        sums.blockState = bytes[count - 1];
        break;
    }
}

// Adds what one read brought, a run of one region at a time.
void addBytes(FileSums& sums, const uint8_t* bytes, uint16_t count) {
    while (count > 0) {
        const uint8_t region = regionAt(sums.length);
        uint16_t run = count;
        if (region + 1 < regionCount && regionStart(static_cast<uint8_t>(region + 1)) - sums.length < run)
            run = static_cast<uint16_t>(regionStart(static_cast<uint8_t>(region + 1)) - sums.length);
        addRun(sums, regionOrder[region], bytes, run);
        bytes += run;
        count = static_cast<uint16_t>(count - run);
    }
}

// What the file check found, for the block check that follows it in the same run.
FileSums fileSums;

// Reads the program file through the transfer buffer and sums it up.
FileSums sumProgramFile() {
    FileSums sums;
    const int16_t handle = openFile(programPath, forReading);
    if (handle < 0) return sums;
    const platform::FarPtr buffer = transferBuffer();
    for (;;) {
        uint16_t read = 0;
        if (readFileFar(static_cast<uint16_t>(handle), buffer, image::transferSize, read) != 0) break;
        if (read == 0) {
            sums.readable = true;
            break;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(platform::nearAddress(buffer.off));
        addBytes(sums, bytes, read < image::transferSize ? read : image::transferSize);
    }
    closeFile(static_cast<uint16_t>(handle));
    return sums;
}

const image::FileCheck& recorded() {
    return *static_cast<const image::FileCheck*>(platform::nearAddress(image::fileCheckOffset()));
}

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool hasRecordedName() {
    char expected[16], actual[nameBufferSize + extBufferSize];
    readBlockText(programFileNameText, expected, sizeof expected);
    std::strcpy(actual, programName);
    std::strcat(actual, programExt);
    size_t n = std::strlen(actual);
    if (n != std::strlen(expected)) return false;
    for (size_t i = 0; i < n; ++i)
        if (upperAscii(actual[i]) != upperAscii(expected[i])) return false;
    return true;
}

} // namespace

FileRegion fileRegion(uint32_t position) {
    return regionOrder[regionAt(position)];
}

int16_t checkProgramFile(BlockText& failure) {
    fileSums = sumProgramFile();
    const FileSums& sums = fileSums;
    if (!sums.readable) {
        failure = fileUnreadableText;
    } else if (sums.length != recorded().fileLength || sums.fileCrc != recorded().fileCrc) {
        failure = fileAlteredText;
    } else if (!hasRecordedName()) {
        failure = fileRenamedText;
    } else {
        return 0;
    }
    return -1;
}

int16_t checkTextBlock() {
    const FileSums& sums = fileSums;
    const uint16_t crc = sums.blockState == 0xFF ? sums.blockStoredCrc ^ blockOnesSum : sums.blockStoredCrc;
    const bool known = sums.blockState == 0xFF || sums.blockState == 0x00;
    const bool whole = sums.blockBytes == blockSumBytes;
    return sums.readable && known && whole && crc == recorded().blockCrc ? 0 : -1;
}
