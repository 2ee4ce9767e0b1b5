// Real programs assembled by the build, run by DOS on the machine's CPU: console output, keys through the
// CRT BIOS, process end.
#include "realcode/realcode.h"

#include "sim/core/machine.h"

using namespace realcode;

namespace {
constexpr uint8_t scanA = 0x1D;
} // namespace

TEST_F(RealCode, PrintsWithDosAndReadsAKeyThroughTheBios) {
    boot();
    machine().pressKey(scanA);
    const uint64_t start = machine().now();
    const sim::RunResult r = system->exec("PRINTKEY");
    EXPECT_EQ(r.out, "Real code runs\r\nPress a key: a");
    EXPECT_EQ(r.exitCode, 'a');
    // The key's make code takes 0.52 ms on the serial line; the program waited for it in the BIOS.
    EXPECT_GE(machine().now() - start, 520 * sim::us);
    EXPECT_LT(machine().now() - start, 5 * sim::ms);
}
