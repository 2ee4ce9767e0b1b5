// The hotkey and the record of a parse error in the real program: the compiled callers' arguments handed
// to the assembly routines (config/hotkey.S) as their words, through callTransient.
#include <cstdint>

#include "config/getopt.h"
#include "platform/real/transientcall.h"

extern "C" const char failParseRoutine[] asm("failParse");
extern "C" const char parseHotkeyArgumentRoutine[] asm("parseHotkeyArgument");
extern "C" const char parseHotkeyOptionRoutine[] asm("parseHotkeyOption");
extern "C" const char updateKeyLocationRoutine[] asm("updateKeyLocation");

int16_t failParse(const char* message, const char* subject, uint8_t withUsage) {
    return static_cast<int16_t>(
        callRoutine(failParseRoutine, {nearOffset(message), nearOffset(subject), withUsage}));
}

int16_t parseHotkeyArgument(char* text) {
    return static_cast<int16_t>(callRoutine(parseHotkeyArgumentRoutine, {nearOffset(text)}));
}

int16_t parseHotkeyOption(char* text) {
    return static_cast<int16_t>(callRoutine(parseHotkeyOptionRoutine, {nearOffset(text)}));
}

void updateKeyLocation() {
    callRoutine(updateKeyLocationRoutine);
}
