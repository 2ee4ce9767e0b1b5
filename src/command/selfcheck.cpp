#include "command/selfcheck.h"

#include <array>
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
    uint16_t blockStoredCrc = crcStart;       // the block's bytes as the file holds them
    uint16_t blockComplementedCrc = crcStart; // and complemented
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

// Adds count bytes that all lie in one region.
void addRun(FileSums& sums, FileRegion region, const uint8_t* bytes, uint16_t count) {
    sums.length += count;
    switch (region) {
    case FileRegion::checked:
        for (uint16_t i = 0; i < count; ++i) sums.fileCrc = crc16(sums.fileCrc, bytes[i]);
        break;
    case FileRegion::free:
        break;
    case FileRegion::block:
        for (uint16_t i = 0; i < count; ++i) {
            sums.blockStoredCrc = crc16(sums.blockStoredCrc, bytes[i]);
            sums.blockComplementedCrc = crc16(sums.blockComplementedCrc, static_cast<uint8_t>(~bytes[i]));
        }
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

namespace {

// CRC-16 with the polynomial 1021h, four bits at a time: entry n is what the four steps of the bitwise
// division make of n in the top four bits.
constexpr std::array<uint16_t, 16> crcNibbleTable() {
    std::array<uint16_t, 16> table{};
    for (uint16_t n = 0; n < 16; ++n) {
        uint16_t crc = static_cast<uint16_t>(n << 12);
        for (int bit = 0; bit < 4; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        table[n] = crc;
    }
    return table;
}
constexpr std::array<uint16_t, 16> crcNibbles = crcNibbleTable();

uint16_t addNibble(uint16_t crc, uint8_t nibble) {
    return static_cast<uint16_t>(crc << 4 ^ crcNibbles[(crc >> 12 ^ nibble) & 0x0F]);
}

} // namespace

uint16_t crc16(uint16_t crc, uint8_t byte) {
    return addNibble(addNibble(crc, static_cast<uint8_t>(byte >> 4)), static_cast<uint8_t>(byte & 0x0F));
}

int16_t checkProgramFile(BlockText& failure) {
    FileSums sums = sumProgramFile();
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
    FileSums sums = sumProgramFile();
    uint16_t crc = sums.blockState == 0xFF ? sums.blockComplementedCrc : sums.blockStoredCrc;
    bool known = sums.blockState == 0xFF || sums.blockState == 0x00;
    return sums.readable && known && crc == recorded().blockCrc ? 0 : -1;
}
