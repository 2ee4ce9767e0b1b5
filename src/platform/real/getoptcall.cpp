// The command line's readers in the real program: the compiled callers' arguments handed to the assembly
// routines (config/getopt.S) as their words, through callTransient.
#include <cstdint>

#include "config/getopt.h"
#include "platform/real/transientcall.h"

extern "C" const char toUpperAsciiRoutine[] asm("toUpperAscii");
extern "C" const char readDecimalRoutine[] asm("readDecimal");
extern "C" const char readHexRoutine[] asm("readHex");
extern "C" const char isAttributeNumberRoutine[] asm("isAttributeNumber");
extern "C" const char attributeFromNumberRoutine[] asm("attributeFromNumber");
extern "C" const char nextTokenRoutine[] asm("nextToken");
extern "C" const char charToScanRoutine[] asm("charToScan");
extern "C" const char scanToCharRoutine[] asm("scanToChar");

namespace {

uint16_t lowWord(uint32_t n) {
    return static_cast<uint16_t>(n);
}
uint16_t highWord(uint32_t n) {
    return static_cast<uint16_t>(n >> 16);
}

} // namespace

void toUpperAscii(char* text) {
    callRoutine(toUpperAsciiRoutine, {nearOffset(text)});
}

const char* readDecimal(const char* text, uint32_t& value) {
    return nearPointer<const char>(callRoutine(readDecimalRoutine, {nearOffset(text), nearOffset(&value)}));
}

const char* readHex(const char* text, uint32_t& value) {
    return nearPointer<const char>(callRoutine(readHexRoutine, {nearOffset(text), nearOffset(&value)}));
}

bool isAttributeNumber(uint32_t n) {
    return callRoutine(isAttributeNumberRoutine, {lowWord(n), highWord(n)}) != 0;
}

uint8_t attributeFromNumber(uint32_t n) {
    return static_cast<uint8_t>(callRoutine(attributeFromNumberRoutine, {lowWord(n), highWord(n)}));
}

char* nextToken(char* text, const char* separators, char& separator) {
    return nearPointer<char>(
        callRoutine(nextTokenRoutine, {nearOffset(text), nearOffset(separators), nearOffset(&separator)}));
}

uint8_t charToScan(uint8_t character) {
    return static_cast<uint8_t>(callRoutine(charToScanRoutine, {character}));
}

uint8_t scanToChar(uint8_t scanCode) {
    return static_cast<uint8_t>(callRoutine(scanToCharRoutine, {scanCode}));
}
