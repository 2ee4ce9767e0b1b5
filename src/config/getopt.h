// The command line: options, the hotkey specification, the settings report and the usage text.
//
//   getopt.cpp   the walk over the arguments
//   parseoption.cpp  the options; in the real program the assembly of getopt.S
//   hotkey.cpp   the hotkey in both spellings, the record of a parse error; in the real program the
//                assembly of hotkey.S
//   readers.cpp  upper-casing, the number readers, attribute numbers, tokens, the key tables; in the real
//                program the assembly of getopt.S (its interface is given at each routine below)
//   report.cpp   the settings report and the usage text; in the real program the assembly of report.S
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- options (getopt.cpp)

// Parses argVector into settings and options; 0 when every argument was accepted, -1 on the first error
// (options.errorMessage, errorSubject and showUsage then tell what to print). Makes the letter-Z message
// printable first, once per run.
int16_t parseArguments();
// The walk over the arguments after the program path, without touching the text block: letterZMessage is
// the (already printable) message that option letter Z answers with.
int16_t parseArgumentList(const char* letterZMessage);
// One option (parseoption.cpp; in the real program the assembly of getopt.S): text is the argument without
// its option character, upper-cased; options.errorSubject is the argument as typed and options.letterZMessage
// what letter Z answers with. 0 or -1. Assembly: the text.
int16_t parseOption(char* text);

// ---------------------------------------------------------------- the readers (readers.cpp, getopt.S)
// In the assembly each routine takes its arguments as words in the order given here (a pointer or a
// reference as a near pointer, a uint32_t as two words, the low one first) and answers in AX.

// a-z to A-Z in place; a Shift-JIS lead byte and the byte after it are left alone.
void toUpperAscii(char* text);
// At most five decimal digits from text; value is 0 when there are none. Returns where reading stopped.
// Assembly: the text, a near pointer to the double word; AX = where reading stopped.
const char* readDecimal(const char* text, uint32_t& value);
// At most four hexadecimal digits (either case) from text. Returns where reading stopped.
// Assembly: the text, a near pointer to the double word; AX = where reading stopped.
const char* readHex(const char* text, uint32_t& value);
// An attribute number is 0-7 (a colour) or 10h-17h (the colour in reverse). Assembly: AX = 1 or 0.
bool isAttributeNumber(uint32_t n);
// The text attribute byte for an attribute number: colour in bits 5-7, reverse bit, shown bit.
uint8_t attributeFromNumber(uint32_t n);
// The next token of text (or, given nullptr, of the text of the previous call), cut off in place with a NUL;
// nullptr at the end. A token ends at a blank, a tab, one of separators or the end; the separator that
// followed it (possibly after blanks) is consumed and reported in separator: a blank when none followed, NUL
// at the end. Assembly: AX = the token, 0 for nullptr.
char* nextToken(char* text, const char* separators, char& separator);
// What charToScan and scanToChar answer for a character or a key that has no counterpart.
inline constexpr uint8_t noKey = 0xFF;
// The PC-98 scan code of a character key (a-z folded to A-Z), noKey when the character names no key.
uint8_t charToScan(uint8_t character);
// The character of a scan code, noKey when the key has none here.
uint8_t scanToChar(uint8_t scanCode);

// ---------------------------------------------------------------- the hotkey (hotkey.cpp, hotkey.S)
// In the assembly each routine takes its arguments as words in the order given here and answers in AX.

// Records a parse error for the command flow (subject may be nullptr; withUsage sets showUsage); -1.
// Assembly: the message, the subject (0 for nullptr), withUsage.
int16_t failParse(const char* message, const char* subject, uint8_t withUsage);

// A bare argument such as CTRL+GRPH+'Q', already upper-cased. 0 or -1.
int16_t parseHotkeyArgument(char* text);
// What follows the K of option K, such as CT+GR+AQ, upper-cased. 0 or -1.
int16_t parseHotkeyOption(char* text);
// keyMask and keyStateAddress of settings.hotkey from its scanCode.
void updateKeyLocation();

// ---------------------------------------------------------------- report and usage (report.cpp, report.S)
// In the assembly printSettingsReport takes no words and reads copyPlacement ... copyHotkey and settings;
// printUsage takes the handle.

// The settings of the resident copy that copyPlacement ... copyHotkey point at, to handle 1.
void printSettingsReport();
// The fourteen lines of the usage text, to the given handle.
void printUsage(uint16_t handle);
