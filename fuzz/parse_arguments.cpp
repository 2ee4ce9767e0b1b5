// Arbitrary argument vectors into the argument walk: it must neither crash nor touch memory outside the
// record, its work buffer and the arguments, and an accepted vector must leave the record within the values
// the program relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "getopt/parse.h"

namespace {

// Each argument in a heap block of its own size, so that a read or write past its NUL is caught.
std::vector<std::unique_ptr<char[]>> splitArguments(const uint8_t* data, size_t size) {
    std::vector<std::unique_ptr<char[]>> args;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0) continue;
        auto arg = std::make_unique<char[]>(i - start + 1);
        std::memcpy(arg.get(), data + start, i - start);
        args.push_back(std::move(arg));
        start = i + 1;
    }
    return args;
}

bool isParserAttr(uint8_t attr) {
    return (attr & 0x1A) == 0 && (attr & 0x01) != 0;
}

void checkRecord() {
    const SettingsRecord& s = settings;
    bool sound = s.form >= 1 && s.form <= 10 &&
                 (s.frameType == 'f' || s.frameType == 'r' || s.frameType == 's') && s.line <= 99 &&
                 s.lineOffset <= 99 && s.column <= 99 && s.columnOffset <= 99 && s.messageLevel <= 2 &&
                 isParserAttr(s.textAttr) && isParserAttr(s.frameAttr) &&
                 (s.useHolidays == 0x00 || s.useHolidays == 0xFF);
    for (uint8_t attr : s.weekdayAttr) sound = sound && (attr == 0 || isParserAttr(attr));
    const HotkeyRecord& h = s.hotkey;
    sound = sound && h.keyMask == (1 << (h.scanCode & 7)) &&
            h.keyStateAddress == 0x052A + (h.scanCode >> 3) && (h.shiftValue & ~0x19) == 0;
    if (!sound) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::unique_ptr<char[]>> args = splitArguments(data, size);
    char path[] = "A:\\TOKIPOP.EXE";
    std::vector<char*> vector{path};
    for (auto& arg : args) vector.push_back(arg.get());
    vector.push_back(nullptr);

    getopt_test::resetToDefaults();
    argVector = vector.data();
    argCount = static_cast<uint16_t>(vector.size() - 1);
    const uint16_t countBefore = argCount;
    if (parseArgumentList(getopt_test::letterZAnswer) == 0) {
        checkRecord();
    } else {
        // The message and its subject must be printable: NUL-terminated where they lie.
        if (options.errorMessage == nullptr) std::abort();
        if (options.errorSubject != nullptr) (void)std::strlen(options.errorSubject);
    }
    if (argCount < 1 || argCount > countBefore) std::abort();
    return 0;
}
