// The screen as the interactive console shows it on a terminal: each cell in its PC-98 colour.
#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/script/steps.h"

namespace {

using sim::FarPtr;

void put(sim::Machine& m, unsigned cell, uint16_t code, uint8_t attr) {
    m.writeWord(FarPtr{sim::textSegment, static_cast<uint16_t>(cell * 2)}, code);
    m.writeByte(FarPtr{sim::attrSegment, static_cast<uint16_t>(cell * 2)}, attr);
}

std::string firstRow(sim::Machine& m) {
    const std::string text = sim::script::colouredScreenText(m);
    return text.substr(0, text.find('\n'));
}

TEST(ColouredScreen, CellsCarryTheirColourReverseAndHiding) {
    sim::Machine m{sim::BootConfig{}};
    put(m, 0, 'A', 0x41);    // red
    put(m, 1, 'B', 0xA5);    // cyan, reverse
    put(m, 2, 'C', 0x40);    // red, not shown
    put(m, 3, 0x7C26, 0x81); // 日, green, both halves
    put(m, 4, 0x7CA6, 0x81);
    put(m, 5, 'D', 0x81);
    const std::string row = firstRow(m);
    const std::string expected = "\x1b[0;31mA\x1b[0;36;7mB\x1b[0;31m \x1b[0;32m\xE6\x97\xA5"
                                 "D\x1b[0;37m ";
    EXPECT_EQ(row.substr(0, expected.size()), expected);
    EXPECT_EQ(row.substr(row.size() - 4), "\x1b[0m");
}

} // namespace
