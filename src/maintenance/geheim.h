// The texts stored complemented in the program file, made readable one by one.
#pragma once

#include <cstdint>

// The texts of the block that other modules print.
enum BlockText : uint8_t {
    letterZMessageText,     // the message of option letter Z (format, "%s" = the option prefix)
    hiddenTextText,         // the text of -H
    holidaySizeLimitText,   // second line of the holiday table's size-limit message
    blockTextCount
};

// The text as it lies in the loaded program image (still complemented until revealText).
char* blockText(BlockText id);
// Makes one text of the block readable in place; does nothing when the block is stored plain.
void revealText(char* text);
