// Generates a program file: an MZ executable whose load image is the program image of src/runtime/image.h,
// with the resident image first, then the transient data, the defaults, the complemented TextBlock and the
// revision lines; the check record is filled in last.
//
//   mkimage OUTPUT.EXE PROGRAM.BIN          the real program: the linked load image, its areas filled in
//   mkimage --host OUTPUT.EXE PROGRAM.BIN   the host-bound variant: the same resident part and start-up, and
//                                           a thunk of the native program entry where they call the
//                                           compiled program
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "app/binding/binding.h"
#include "command/selfcheck.h"
#include "resident/residentblock.h"
#include "runtime/image.h"
#include "sim/core/machine.h"

namespace {

void put(std::vector<uint8_t>& bytes, size_t at, const void* from, size_t n) {
    if (at + n > bytes.size()) throw std::runtime_error("image layout overlaps its end");
    std::memcpy(bytes.data() + at, from, n);
}

void putWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    uint8_t le[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    put(bytes, at, le, 2);
}

// The block with its plain bytes laid out, then complemented as the file stores it.
void putTextBlock(std::vector<uint8_t>& image) {
    std::vector<uint8_t> block(textBlock::size, 0);
    std::memcpy(block.data(), geheimTexts::openingMarker, sizeof geheimTexts::openingMarker);
    block[textBlock::stateOffset] = 0x00;
    for (uint8_t id = 0; id < blockTextCount; ++id)
        std::memcpy(block.data() + textBlock::textOffset(id), textBlock::plainTexts[id],
                    textBlock::textLength(textBlock::plainTexts[id]) + 1);
    std::memcpy(block.data() + textBlock::closingFieldOffset, geheimTexts::closingMarker,
                sizeof geheimTexts::closingMarker);
    for (uint8_t& b : block) b = static_cast<uint8_t>(~b);
    put(image, image::textBlockOffset(), block.data(), block.size());
}

// The real program's code: the load image as linked, which leaves the areas below zero.
std::vector<uint8_t> linkedImage(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in || image.size() != layout::loadImageSize())
        throw std::runtime_error(std::string(path) + " is not the linked load image of this layout");
    return image;
}

// The host-bound variant's code: the real resident part and the real start-up (its 8086 code and texts), so
// that its checks run on the machine's CPU as the real program's do; where the start-up calls the compiled
// program, the native program entry's thunk (which returns near, though the program ends through DOS).
std::vector<uint8_t> hostImage(const std::vector<uint8_t>& linked) {
    std::vector<uint8_t> image(linked.begin(), linked.begin() + residentLayout::holidaySectionEnd());
    image.resize(layout::loadImageSize(), 0);
    put(image, layout::programEntry(), linked.data() + layout::programEntry(),
        layout::flowEntry() - layout::programEntry());
    if (layout::flowEntry() + sim::thunkSize > image.size())
        throw std::runtime_error("thunk outside the image");
    sim::writeThunk(image.data() + layout::flowEntry(), tokipop::programEntryId, sim::ThunkReturn::near);
    return image;
}

// The layout of the link agrees with the sizes of what the generator puts into it.
void checkLayout() {
    if (layout::holidayCheckEntry() != residentLayout::holidayEndOffset() + 2 ||
        layout::programEntry() < residentLayout::holidaySectionEnd() ||
        layout::loadImageSize() != image::revisionsOffset() + image::revisionsSize())
        throw std::runtime_error("the image layout does not hold what the program file needs");
}

// The data areas, the same in both variants.
void putAreas(std::vector<uint8_t>& image) {
    ResidentBlock block;
    initResidentBlock(block);
    put(image, layout::blockOffset(), &block, sizeof block);
    putWord(image, residentLayout::holidayEndOffset(),
            residentLayout::holidaySectionOffset()); // no table yet
    put(image, layout::defaultsMarkerOffset(), image::defaultsMarker, image::defaultsMarkerSize);
    put(image, image::defaultsOffset(), image::builtDefaults, sizeof image::builtDefaults);
    putTextBlock(image);
    uint16_t at = image::revisionsOffset();
    for (const char* line : image::revisionLines) {
        uint16_t n = static_cast<uint16_t>(textBlock::textLength(line) + 1);
        put(image, at, line, n);
        at = static_cast<uint16_t>(at + n);
    }
}

std::vector<uint8_t> buildHeader() {
    std::vector<uint8_t> header(image::headerSize, 0);
    uint16_t lastPage = image::fileLength() % 512;
    uint16_t pages = static_cast<uint16_t>((image::fileLength() + 511) / 512);
    uint16_t minAlloc =
        static_cast<uint16_t>((layout::stackTop() + image::heapMinimum - layout::loadImageSize() + 15) / 16);
    const uint16_t words[] = {
        0x5A4D,
        lastPage,
        pages,
        0,
        image::headerParagraphs,
        minAlloc,
        0xFFFF,
        0,
        layout::stackTop(),
        0,
        layout::programEntry(),
        0,
        0x001C,
        0,
    };
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) putWord(header, 2 * i, words[i]);
    return header;
}

// The check record: the file's length and the two CRCs the program compares at its start.
void putFileCheck(std::vector<uint8_t>& file) {
    image::FileCheck check{static_cast<uint16_t>(file.size()), crcStart, crcStart};
    for (uint32_t i = 0; i < file.size(); ++i) {
        FileRegion region = fileRegion(i);
        if (region == FileRegion::checked) check.fileCrc = crc16(check.fileCrc, file[i]);
        if (region == FileRegion::block)
            check.blockCrc = crc16(check.blockCrc, static_cast<uint8_t>(~file[i]));
    }
    put(file, image::headerSize + image::fileCheckOffset(), &check, sizeof check);
}

} // namespace

int main(int argc, char** argv) {
    const bool host = argc == 4 && std::strcmp(argv[1], "--host") == 0;
    if (argc != 3 && !host) {
        std::cerr << "usage: mkimage [--host] OUTPUT.EXE PROGRAM.BIN\n";
        return 64;
    }
    const char* output = argv[argc - 2];
    try {
        checkLayout();
        std::vector<uint8_t> file = buildHeader();
        const std::vector<uint8_t> linked = linkedImage(argv[argc - 1]);
        std::vector<uint8_t> image = host ? hostImage(linked) : linked;
        putAreas(image);
        file.insert(file.end(), image.begin(), image.end());
        putFileCheck(file);
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) throw std::runtime_error(std::string("cannot write ") + output);
        unsigned withoutHolidays = (residentLayout::blockEnd() + 256 + 15) / 16;
        unsigned withHolidays = (residentLayout::holidaySectionEnd() + 256 + 15) / 16;
        std::printf("%s: %zu bytes; resident part %u paragraphs (%u with a full holiday section), "
                    "PSP included\n",
                    output, file.size(), withoutHolidays, withHolidays);
    } catch (const std::exception& e) {
        std::cerr << "mkimage: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
