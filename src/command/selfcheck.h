// The program's checks of its own file, run before it trusts its image.
//
// The generator records in the image (image::FileCheck) the file's length and two CRC-16 values: one over
// every byte of the file except the stored defaults (which users may edit), the check record itself and the
// TextBlock; one over the TextBlock's plain bytes except its state byte, so that it holds whether the block
// is stored complemented or plain. The program reads its file again (programPath) and compares: a file that
// was patched, cut or lengthened fails the file check, a block with altered bytes fails the block check, and
// a file that is genuine but carries another name than the one recorded in the block fails the name check.
#pragma once

#include <cstdint>

#include "maintenance/geheim.h"

// Where a byte of the file counts.
enum class FileRegion : uint8_t { checked, free, block, blockState };
FileRegion fileRegion(uint32_t position);

uint16_t crc16(uint16_t crc, uint8_t byte);
inline constexpr uint16_t crcStart = 0xFFFF;

// 0 when the file is as built and has its name; otherwise -1 and the text that tells what failed.
int16_t checkProgramFile(BlockText& failure);
// 0 when the file's TextBlock is as built (stored either way); otherwise -1.
int16_t checkTextBlock();
