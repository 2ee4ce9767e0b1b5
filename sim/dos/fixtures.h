// Native programs on drive Z: for tests and for trying things at the prompt. EXEC runs one as a COM file
// whose image starts with the thunk of its entry routine, so the routine runs with CS = DS = its PSP.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/machine.h"

namespace sim::dos {

struct FixtureProgram {
    std::string name;   // "HOOK.COM"
    NativeId entry;     // the entry routine's id
    uint16_t imageSize; // bytes of the image (behind the PSP), the entry's thunk first
};

// Makes a program Z:\name known, its entry registered under id (nativeIds::fixtureBase + n; the standard
// fixtures use n below 40h, tests from 100h on). Registering a name again with the same id is harmless.
void registerFixtureProgram(std::string_view name, NativeId id, platform::Routine entry, const char* label,
                            uint16_t imageSize = 0x100);
const FixtureProgram* findFixtureProgram(std::string_view name);
const std::vector<FixtureProgram>& fixturePrograms();

// The standard fixtures:
//   HOOK nn   stays resident with a handler on vector nn (hex) that counts its calls and passes each on
//             to the vector it replaced.
//   KLINE     stays resident as the function-key line driver: the character device "$KLINE$", whose control
//             data (IOCTL 4402h) is the far entry point of its function-key line service. Function 21h of
//             that service marks the line shown (value nonzero) or hidden (0) in the DOS work bytes
//             0060:0111h and 0112h, leaving the screen as it is, and returns the state it had.
//   KLINE BUSY  the same, but the device answers its output status as not ready.
//   KEYS [ms] polls the keyboard through DOS for ms milliseconds (none by default), then ends; every key it
//   read
//             on the way, and every key still waiting at the end, goes to standard output as its character.
void registerStandardFixtures();

// Where HOOK keeps its data, from its PSP.
namespace hookFixture {
inline constexpr uint16_t handlerOffset = 0x0108; // the handler's thunk
inline constexpr uint16_t savedOffset = 0x0110;   // the replaced vector, offset then segment
inline constexpr uint16_t numberOffset = 0x0114;  // the vector hooked
inline constexpr uint16_t callsOffset = 0x0116;   // calls seen (a word)
inline constexpr uint16_t keepParagraphs = 0x12;
} // namespace hookFixture

// Where KLINE keeps its data, from its PSP (its memory block is named "KLINE").
namespace klineFixture {
inline constexpr uint16_t deviceOffset = 0x0108; // the device routine's thunk
inline constexpr uint16_t entryOffset = 0x0110;  // the thunk of the entry point the device hands out
inline constexpr uint16_t readyOffset = 0x0118;  // the output status it answers: FFh ready, 00h not
inline constexpr uint16_t callsOffset = 0x011A;  // function 21h calls seen (a word)
inline constexpr uint16_t valuesOffset = 0x011C; // the value of call n at valuesOffset + 2 * (n mod 8)
inline constexpr uint16_t valueSlots = 8;
inline constexpr uint16_t keepParagraphs = 0x13;
inline constexpr uint16_t lineFunction = 0x21;
} // namespace klineFixture

} // namespace sim::dos
