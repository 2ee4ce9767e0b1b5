// The program's checks of its own file, run before it trusts its image.
//
// The generator records in the image (image::FileCheck) the file's length and two CRC-16 values: one over
// every byte of the file except the stored defaults (which users may edit), the check record itself and the
// TextBlock; one over the TextBlock's plain bytes except its state byte, so that it holds whether the block
// is stored complemented or plain. The program reads its file again (programPath) and compares: a file that
// was patched, cut or lengthened fails the file check, a block with altered bytes fails the block check, and
// a file that is genuine but carries another name than the one recorded in the block fails the name check.
#pragma once

#include <array>
#include <cstdint>

#include "maintenance/geheim.h"

// Where a byte of the file counts.
enum class FileRegion : uint8_t { checked, free, block, blockState };
FileRegion fileRegion(uint32_t position);

// CRC-16 with the polynomial 1021h, a byte at a time: entry n is what the eight steps of the bitwise
// division make of n in the top eight bits.
constexpr std::array<uint16_t, 256> crcByteTable() {
    std::array<uint16_t, 256> table{};
    for (uint16_t n = 0; n < 256; ++n) {
        uint16_t crc = static_cast<uint16_t>(n << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        table[n] = crc;
    }
    return table;
}
inline constexpr std::array<uint16_t, 256> crcBytes = crcByteTable();
inline constexpr uint16_t crcStart = 0xFFFF;

// In the header and constexpr: the file check folds every byte of the file, and some sums are made at build
// time.
constexpr uint16_t crc16(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>(crc << 8 ^ crcBytes[(crc >> 8 ^ byte) & 0xFF]);
}

// The sum is linear in its start and its bytes: over the block's bytes complemented it is the sum over them
// as stored, exclusive-or the sum of as many FFh bytes from 0.
constexpr uint16_t onesSum(uint16_t count) {
    uint16_t crc = 0;
    for (uint16_t i = 0; i < count; ++i) crc = crc16(crc, 0xFF);
    return crc;
}
inline constexpr uint16_t blockSumBytes = textBlock::size - 1; // all but its state byte
inline constexpr uint16_t blockOnesSum = onesSum(blockSumBytes);
