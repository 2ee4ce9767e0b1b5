// The hotkey in its two spellings: a bare argument (CTRL+GRPH+'Q') and option K (-KCT+GR+AQ); and the
// record of a parse error, which the options share. In the real program the assembly of hotkey.S.
#include <cstring>

#include "config/default.h"
#include "config/getopt.h"
#include "config/getopt_texts.h"

namespace {

constexpr uint8_t shiftBit = 0x01, grphBit = 0x08, ctrlBit = 0x10;
constexpr uint8_t shiftCompareMask = shiftBit | grphBit | ctrlBit;

// The function keys F1-F10 and the five extra keys F11-F15.
constexpr uint8_t f1Scan = 0x62, f11Scan = 0x52, f15Scan = 0x56;

struct ShiftKeyName {
    const char* longName; // accepted in a bare argument only
    const char* shortName;
    uint8_t bit;
};
const ShiftKeyName shiftKeyNames[] = {
    {getoptTexts::shiftName, "SH", shiftBit},
    {getoptTexts::grphName, "GR", grphBit},
    {getoptTexts::ctrlName, "CT", ctrlBit},
};

// The bit of a shift-key name, or 0 when the token is none.
uint8_t shiftBitOf(const char* token, uint8_t optionSpelling) {
    for (const ShiftKeyName& name : shiftKeyNames) {
        if (std::strcmp(token, name.shortName) == 0) return name.bit;
        if (!optionSpelling && std::strcmp(token, name.longName) == 0) return name.bit;
    }
    return 0;
}

// Fn with n from 1 to 15 and nothing after it.
uint8_t functionKeyScan(const char* token) {
    uint32_t n;
    const char* rest = readDecimal(token + 1, n);
    if (n < 1 || n > 15 || *rest != '\0') return noKey;
    return static_cast<uint8_t>(n <= 10 ? f1Scan - 1 + n : f11Scan - 11 + n);
}

// 'c': the character between two apostrophes; what follows the second is not looked at.
uint8_t quotedKeyScan(const char* token) {
    if (token[1] == '\0' || token[2] != '\'') return noKey;
    return charToScan(static_cast<uint8_t>(token[1]));
}

// $hh: the character code in hexadecimal.
uint8_t codeKeyScan(const char* token) {
    uint32_t code;
    const char* rest = readHex(token + 1, code);
    if (rest == token + 1 || *rest != '\0' || code > 0xFF) return noKey;
    return charToScan(static_cast<uint8_t>(code));
}

// Ac in option K: exactly the letter A and the character.
uint8_t letterKeyScan(const char* token) {
    if (token[1] == '\0' || token[2] != '\0') return noKey;
    return charToScan(static_cast<uint8_t>(token[1]));
}

// Whether the token names a key rather than a shift key, and which one (noKey when it is malformed).
bool isKeyToken(const char* token, uint8_t optionSpelling, uint8_t& scan) {
    if (token[0] == 'F') {
        scan = functionKeyScan(token);
    } else if (optionSpelling) {
        if (token[0] != 'A') return false;
        scan = letterKeyScan(token);
    } else if (token[0] == '\'') {
        scan = quotedKeyScan(token);
    } else if (token[0] == '$') {
        scan = codeKeyScan(token);
    } else {
        return false;
    }
    return true;
}

// One key and up to three shift-key names, separated by "+"; a hotkey needs GRPH, CTRL or one of F11-F15.
int16_t parseHotkey(char* text, uint8_t optionSpelling) {
    const char* badToken = optionSpelling ? getoptTexts::wrongKey : getoptTexts::invalidSpecification;
    uint8_t keys = 0, shiftNames = 0, needsSpecial = 1;
    // The default's shift keys are dropped as soon as the first name is given; with none, no shift key.
    settings.hotkey.shiftValue = 0;
    char separator;
    for (char* token = nextToken(text, "+", separator); token != nullptr;
         token = nextToken(nullptr, "+", separator)) {
        uint8_t scan;
        if (isKeyToken(token, optionSpelling, scan)) {
            if (scan == noKey) return failParse(badToken, token, !optionSpelling);
            if (scan >= f11Scan && scan <= f15Scan) needsSpecial = 0;
            ++keys;
            settings.hotkey.scanCode = scan;
            updateKeyLocation();
        } else {
            const uint8_t bit = shiftBitOf(token, optionSpelling);
            if (bit == 0) return failParse(badToken, token, !optionSpelling);
            if (bit != shiftBit) needsSpecial = 0;
            settings.hotkey.shiftValue |= bit;
            ++shiftNames;
        }
        if (keys > 1 || shiftNames > 3) return failParse(getoptTexts::tooManyKeys, token, 0);
    }
    if (needsSpecial) return failParse(getoptTexts::noSpecialKey, nullptr, 0);
    if (keys == 0) return failParse(getoptTexts::tooFewKeys, nullptr, 0);
    if (shiftNames != 0) settings.hotkey.shiftMask = shiftCompareMask;
    return 0;
}

} // namespace

int16_t failParse(const char* message, const char* subject, uint8_t withUsage) {
    options.errorMessage = message;
    options.errorSubject = subject;
    if (withUsage) options.showUsage = flagOn;
    return -1;
}

int16_t parseHotkeyArgument(char* text) {
    return parseHotkey(text, 0);
}

int16_t parseHotkeyOption(char* text) {
    return parseHotkey(text, 1);
}

void updateKeyLocation() {
    HotkeyRecord& hotkey = settings.hotkey;
    hotkey.keyMask = static_cast<uint8_t>(1 << (hotkey.scanCode & 7));
    hotkey.keyStateAddress = static_cast<uint16_t>(0x052A + (hotkey.scanCode >> 3));
}
