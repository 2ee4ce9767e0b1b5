// The walk over the command line's arguments; each option goes to parseOption (parseoption.cpp).
#include "config/getopt.h"

#include <cstring>

#include "config/default.h"
#include "config/getopt_texts.h"
#include "maintenance/geheim.h"
#include "runtime/process.h"

namespace {

// A DOS command line has at most 127 characters, so one option's text always fits; an argument vector
// built any other way may hold a longer one, which is refused rather than cut.
constexpr uint16_t workBufferSize = 128;
char workBuffer[workBufferSize];

// What follows the option character goes upper-cased into the work buffer.
int16_t parseOptionArgument(const char* argument) {
    const size_t length = std::strlen(argument + 1);
    if (length >= workBufferSize) return failParse(getoptTexts::invalidSpecification, argument, 1);
    std::memcpy(workBuffer, argument + 1, length + 1);
    toUpperAscii(workBuffer);
    return parseOption(workBuffer);
}

int16_t parseArgument(char* argument) {
    options.errorSubject = argument;
    options.optionPrefix[0] = argument[0];
    options.optionPrefix[1] = argument[0] != '\0' ? argument[1] : '\0';
    options.optionPrefix[2] = '\0';
    if (argument[0] == '-' || argument[0] == '/') return parseOptionArgument(argument);
    options.hotkeyGiven = flagOn;
    toUpperAscii(argument);
    return parseHotkeyArgument(argument);
}

} // namespace

int16_t parseArguments() {
    char* answer = blockText(letterZMessageText);
    revealText(answer);
    return parseArgumentList(answer);
}

int16_t parseArgumentList(const char* letterZMessage) {
    options.letterZMessage = letterZMessage;
    updateKeyLocation();
    // Walked to the closing nullptr, not to argCount: -I lowers argCount on the way.
    for (uint16_t i = 1; argVector[i] != nullptr; ++i)
        if (parseArgument(argVector[i]) < 0) return -1;
    return 0;
}
