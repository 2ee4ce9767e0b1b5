// The options: one argument without its option character, upper-cased, into settings and options. The
// argument as typed is options.errorSubject, which the walk sets before it calls parseOption.
#include <cstring>

#include "config/default.h"
#include "config/getopt.h"
#include "config/getopt_texts.h"
#include "runtime/chars.h"
#include "runtime/process.h"

namespace {

// The parse errors of the options.
int16_t invalidSpecification() {
    return failParse(getoptTexts::invalidSpecification, options.errorSubject, 1);
}
int16_t numberMissing() {
    return failParse(getoptTexts::numberMissing, options.optionPrefix, 0);
}
int16_t numberOutOfRange() {
    return failParse(getoptTexts::numberOutOfRange, options.errorSubject, 0);
}

// Whatever follows an option's value makes the whole argument invalid.
int16_t endCheck(const char* rest) {
    return *rest == '\0' ? 0 : invalidSpecification();
}

// The flag options that stand alone.
int16_t setAlone(const char* text, uint8_t& flag) {
    if (endCheck(text + 1) < 0) return -1;
    flag = flagOn;
    return 0;
}

// O and F: a plus or a minus sign.
int16_t setSwitch(const char* text, uint8_t& field, uint8_t& given) {
    if (text[1] != '+' && text[1] != '-') return invalidSpecification();
    if (endCheck(text + 2) < 0) return -1;
    field = text[1] == '+' ? flagOn : flagOff;
    given = flagOn;
    return 0;
}

int16_t parseStrategy(const char* text) {
    static const char letters[] = "NFL";
    static const uint16_t strategies[] = {0x00, 0x40, 0x42};
    const char* letter = text[1] != '\0' ? std::strchr(letters, text[1]) : nullptr;
    if (letter == nullptr) return invalidSpecification();
    if (endCheck(text + 2) < 0) return -1;
    options.memoryStrategy = strategies[letter - letters];
    return 0;
}

int16_t parseMultiplexId(const char* text) {
    if (!isHexDigit(text[1])) return numberMissing();
    uint32_t id;
    const char* rest = readHex(text + 1, id);
    if (id < 0xC0 || id > 0xFF) return numberOutOfRange();
    if (endCheck(rest) < 0) return -1;
    options.wantedId = static_cast<uint16_t>(id);
    return 0;
}

int16_t parseTextAttr(const char* text) {
    if (!isDigit(text[1])) return numberMissing();
    uint32_t n;
    const char* rest = readHex(text + 1, n);
    if (!isAttributeNumber(n)) return numberOutOfRange();
    if (endCheck(rest) < 0) return -1;
    settings.textAttr = attributeFromNumber(n);
    options.textAttrGiven = flagOn;
    return 0;
}

// B: a frame type letter, an attribute number, or both.
int16_t parseFrame(const char* text) {
    static const char letters[] = "FRS";
    const char* p = text + 1;
    if (*p != '\0' && std::strchr(letters, *p) != nullptr) {
        settings.frameType = static_cast<char>(*p - 'A' + 'a');
        options.frameTypeGiven = flagOn;
        if (*++p == '\0') return 0;
    }
    if (!isDigit(*p)) return invalidSpecification();
    uint32_t n;
    const char* rest = readHex(p, n);
    if (!isAttributeNumber(n)) return numberOutOfRange();
    if (endCheck(rest) < 0) return -1;
    settings.frameAttr = attributeFromNumber(n);
    options.frameAttrGiven = flagOn;
    return 0;
}

// L and C: a place n from 0 to 99, optionally "-" and an offset m from 0 to 99.
int16_t parsePlace(const char* text, uint8_t& place, uint8_t& offset, uint8_t& given) {
    if (!isDigit(text[1])) return numberMissing();
    uint32_t n, m = 0;
    const char* rest = readDecimal(text + 1, n);
    if (n > 99) return numberOutOfRange();
    if (*rest == '-') {
        if (!isDigit(*++rest)) return numberMissing();
        rest = readDecimal(rest, m);
        if (m > 99) return numberOutOfRange();
    }
    if (endCheck(rest) < 0) return -1;
    place = static_cast<uint8_t>(n);
    offset = static_cast<uint8_t>(m);
    given = flagOn;
    return 0;
}

int16_t parseForm(const char* text) {
    if (!isDigit(text[1])) return numberMissing();
    uint32_t n;
    const char* rest = readDecimal(text + 1, n);
    if (n == 0 || n > 10) return numberOutOfRange();
    if (endCheck(rest) < 0) return -1;
    settings.form = static_cast<uint8_t>(n);
    options.formGiven = flagOn;
    return 0;
}

// Q: the message level, with 8 added for the compact messages.
int16_t parseLevel(const char* text) {
    if (!isDigit(text[1])) return numberMissing();
    uint32_t n;
    const char* rest = readDecimal(text + 1, n);
    const uint32_t level = n & ~uint32_t{8};
    if (level > 2) return numberOutOfRange();
    if (endCheck(rest) < 0) return -1;
    if (n & 8) options.compactMessages = flagOn;
    settings.messageLevel = static_cast<uint8_t>(level);
    options.levelGiven = flagOn;
    return 0;
}

// An optional attribute number at p: given tells whether one was there.
const char* readOptionalAttr(const char* p, uint32_t& n, uint8_t& given) {
    given = isDigit(*p) ? 1 : 0;
    n = 0;
    return given ? readHex(p, n) : p;
}

// WS: [sat]:[sun], the colon always present, at least one of the two.
int16_t parseWeekendColours(const char* p) {
    uint32_t saturday, sunday;
    uint8_t saturdayGiven, sundayGiven;
    if (!isDigit(*p) && *p != ':') return numberMissing();
    p = readOptionalAttr(p, saturday, saturdayGiven);
    if (*p != ':') return invalidSpecification();
    ++p;
    if (!isDigit(*p) && *p != '\0') return numberMissing();
    p = readOptionalAttr(p, sunday, sundayGiven);
    if (!saturdayGiven && !sundayGiven) return numberMissing();
    if ((saturdayGiven && !isAttributeNumber(saturday)) || (sundayGiven && !isAttributeNumber(sunday)))
        return numberOutOfRange();
    if (endCheck(p) < 0) return -1;
    if (saturdayGiven) settings.weekdayAttr[6] = attributeFromNumber(saturday);
    if (sundayGiven) settings.weekdayAttr[0] = attributeFromNumber(sunday);
    settings.useHolidays = flagOn;
    return 0;
}

// WA: seven fields, Sunday to Saturday, each empty or one attribute number, at least one number.
int16_t parseWeekColours(const char* p) {
    uint32_t n[7];
    uint8_t given[7];
    uint8_t anyGiven = 0;
    for (uint8_t day = 0;; ++day) {
        p = readOptionalAttr(p, n[day], given[day]);
        anyGiven |= given[day];
        if (day == 6) break;
        if (*p != ':') return numberMissing();
        ++p;
    }
    // A seventh colon, or a Saturday field that is neither empty nor a number, is a field too many or wrong.
    if (*p == ':' || (!given[6] && *p != '\0') || !anyGiven) return numberMissing();
    for (uint8_t day = 0; day < 7; ++day)
        if (given[day] && !isAttributeNumber(n[day])) return numberOutOfRange();
    if (endCheck(p) < 0) return -1;
    for (uint8_t day = 0; day < 7; ++day)
        if (given[day]) settings.weekdayAttr[day] = attributeFromNumber(n[day]);
    settings.useHolidays = flagOn;
    return 0;
}

// W: any W starts from no weekday colours at all.
int16_t parseWeekdays(const char* text) {
    options.weekdayGiven = flagOn;
    std::memset(settings.weekdayAttr, 0, sizeof settings.weekdayAttr);
    switch (text[1]) {
    case 'N':
        if (endCheck(text + 2) < 0) return -1;
        settings.useHolidays = flagOff;
        return 0;
    case 'S':
        return parseWeekendColours(text + 2);
    case 'A':
        return parseWeekColours(text + 2);
    default:
        return invalidSpecification();
    }
}

int16_t unknownOption(char letter) {
    if (letter == '\0') return invalidSpecification();
    if (letter == 'Z') return failParse(options.letterZMessage, options.optionPrefix, 0);
    return failParse(getoptTexts::unsupportedOption, options.optionPrefix, 1);
}

} // namespace

int16_t parseOption(char* text) {
    switch (text[0]) {
    case 'U':
        return parseStrategy(text);
    case '?':
        return setAlone(text, options.helpWanted);
    case 'P':
        options.maintenanceArg = options.errorSubject;
        return 0;
    case 'R':
        return setAlone(text, options.releaseWanted);
    case 'S':
        return setAlone(text, options.toggleWanted);
    case 'I':
        if (setAlone(text, options.noInstall) < 0) return -1;
        --argCount; // so that the maintenance commands' count of arguments leaves -I out
        return 0;
    case 'H':
        return setAlone(text, options.hiddenTextWanted);
    case 'X':
        return parseMultiplexId(text);
    case 'A':
        return parseTextAttr(text);
    case 'B':
        return parseFrame(text);
    case 'K':
        options.hotkeyGiven = flagOn;
        return parseHotkeyOption(text + 1);
    case 'L':
        return parsePlace(text, settings.line, settings.lineOffset, options.lineGiven);
    case 'C':
        return parsePlace(text, settings.column, settings.columnOffset, options.columnGiven);
    case 'T':
        return parseForm(text);
    case 'Q':
        return parseLevel(text);
    case 'O':
        return setSwitch(text, settings.hotkey.continuous, options.modeGiven);
    case 'F':
        return setSwitch(text, settings.followCursor, options.followGiven);
    case 'W':
        return parseWeekdays(text);
    default:
        return unknownOption(text[0]);
    }
}
