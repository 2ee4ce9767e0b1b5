// Where each byte of the program file counts in its check: the generator of the file and the tests place
// the sums by it, as the program's check (command/selfcheck.S) does.
#include "command/selfcheck.h"

#include "runtime/image.h"

namespace {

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

} // namespace

FileRegion fileRegion(uint32_t position) {
    return regionOrder[regionAt(position)];
}
