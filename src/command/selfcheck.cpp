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
    uint16_t blockStoredCrc = crcStart;       // the block's bytes as the file holds them
    uint16_t blockComplementedCrc = crcStart; // and complemented
    uint8_t blockState = 0;
};

void addByte(FileSums& sums, uint8_t byte) {
    switch (fileRegion(sums.length++)) {
    case FileRegion::checked:
        sums.fileCrc = crc16(sums.fileCrc, byte);
        break;
    case FileRegion::free:
        break;
    case FileRegion::block:
        sums.blockStoredCrc = crc16(sums.blockStoredCrc, byte);
        sums.blockComplementedCrc = crc16(sums.blockComplementedCrc, static_cast<uint8_t>(~byte));
        break;
    case FileRegion::blockState:
        sums.blockState = byte;
        break;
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
        for (uint16_t i = 0; i < read && i < image::transferSize; ++i) addByte(sums, bytes[i]);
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
    if (position < image::headerSize) return FileRegion::checked;
    uint32_t at = position - image::headerSize;
    auto inside = [at](uint32_t start, uint32_t size) { return at >= start && at < start + size; };
    if (inside(image::defaultsOffset(), sizeof(SettingsRecord)) ||
        inside(image::fileCheckOffset(), sizeof(image::FileCheck)))
        return FileRegion::free;
    if (at == uint32_t(image::textBlockOffset() + textBlock::stateOffset)) return FileRegion::blockState;
    if (inside(image::textBlockOffset(), textBlock::size)) return FileRegion::block;
    return FileRegion::checked;
}

uint16_t crc16(uint16_t crc, uint8_t byte) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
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
