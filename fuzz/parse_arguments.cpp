// Arbitrary argument vectors into the real program's argument walk (parseArguments, config/getopt.S), called
// at its linked address on the machine's CPU inside TOKIPOP.EXE as its start-up leaves it: it must not fault
// or run away, must keep the routines' convention, must write nothing but the settings, the option state,
// argCount, the arguments, letter Z's message, its own work area and the stack below it, and an accepted
// vector must leave the settings within the values the program relies on; a refused one a message and subject
// that can be printed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/default.h"
#include "program_machine.h"
#include "runtime/image.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/routine_call.h"

namespace {

using platform::FarPtr;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "parse_arguments: %s\n", what.c_str());
    std::abort();
}

// An offset range of the program's segment that the walk may write: [from, to).
struct Range {
    uint32_t from, to;
    bool holds(uint32_t at) const { return at >= from && at < to; }
};

// The getopt module's own variables (its work buffer, nextToken's position), from the link map beside the
// linked program, so that they are found wherever the build puts them.
Range getoptVariables() {
    std::ifstream map(TOKIPOP_BUILD_DIR "/real/tokipop.map");
    for (std::string line; std::getline(map, line);) {
        std::istringstream fields(line);
        std::string name;
        uint32_t address = 0, size = 0;
        if (fields >> name && name == ".bss.getopt" && fields >> std::hex >> address >> size)
            return {address, address + size};
    }
    fail("no .bss.getopt in the link map " TOKIPOP_BUILD_DIR "/real/tokipop.map");
}

// The arguments (NUL-separated in the input) as the start-up lays them out: texts one after another above
// the stack, then the vector of their near offsets, the program path first and a 0 last.
struct Laid {
    Range texts;
    uint16_t count = 0;
};

Laid layArguments(uint8_t* segment, const uint8_t* data, size_t size) {
    const uint16_t from = static_cast<uint16_t>(layout::stackTop() + 0x400);
    static const char path[] = "A:\\TOKIPOP.EXE";
    std::vector<uint16_t> vector{from};
    std::memcpy(segment + from, path, sizeof path);
    uint32_t at = from + sizeof path;
    for (size_t i = 0, start = 0; i <= size; ++i) {
        if (i < size && data[i] != 0) continue;
        vector.push_back(static_cast<uint16_t>(at));
        std::memcpy(segment + at, data + start, i - start);
        at += static_cast<uint32_t>(i - start);
        segment[at++] = 0;
        start = i + 1;
    }
    const Laid laid{{from, at}, static_cast<uint16_t>(vector.size())};
    vector.push_back(0);
    if (at + vector.size() * sizeof(uint16_t) > 0xFFF0) fail("the arguments do not fit the segment");
    std::memcpy(segment + at, vector.data(), vector.size() * sizeof(uint16_t));
    const auto vectorPointer = static_cast<uint16_t>(at);
    std::memcpy(segment + layout::argVector(), &vectorPointer, sizeof vectorPointer);
    std::memcpy(segment + layout::argCount(), &laid.count, sizeof laid.count);
    return laid;
}

// The stored defaults in the settings and the option state as a run starts it.
void resetRecords(uint8_t* segment) {
    std::memcpy(segment + layout::settings(), image::builtDefaults, sizeof image::builtDefaults);
    OptionState state{};
    std::memcpy(state.optionPrefix, "  ", 3);
    state.memoryStrategy = 0x41;
    std::memcpy(segment + layout::options(), &state, sizeof state);
}

bool isParserAttr(uint8_t attr) {
    return (attr & 0x1A) == 0 && (attr & 0x01) != 0;
}

void checkSettings(const SettingsRecord& s) {
    bool sound = s.form >= 1 && s.form <= 10 &&
                 (s.frameType == 'f' || s.frameType == 'r' || s.frameType == 's') && s.line <= 99 &&
                 s.lineOffset <= 99 && s.column <= 99 && s.columnOffset <= 99 && s.messageLevel <= 2 &&
                 isParserAttr(s.textAttr) && isParserAttr(s.frameAttr) &&
                 (s.useHolidays == 0x00 || s.useHolidays == 0xFF);
    for (uint8_t attr : s.weekdayAttr) sound = sound && (attr == 0 || isParserAttr(attr));
    const HotkeyRecord& h = s.hotkey;
    sound = sound && h.keyMask == (1 << (h.scanCode & 7)) &&
            h.keyStateAddress == 0x052A + (h.scanCode >> 3) && (h.shiftValue & ~0x19) == 0;
    if (!sound) fail("an accepted vector left settings the program cannot use");
}

// A text of the option state that the messages print: a near offset to a NUL inside the segment. The range
// of its text.
Range printable(const uint8_t* segment, uint16_t pointer, const char* what) {
    if (pointer == 0) fail(std::string(what) + " is missing");
    const void* end = std::memchr(segment + pointer, 0, 0x10000 - pointer);
    if (end == nullptr) fail(std::string(what) + " has no NUL in the segment");
    return {pointer, static_cast<uint32_t>(static_cast<const uint8_t*>(end) - segment) + 1};
}

// The walk over the laid-out arguments; fails on a fault, a broken convention or a stray write.
void walk(sim::Machine& m, uint16_t segmentBase, const uint8_t* data, size_t size) {
    static const Range variables = getoptVariables();
    uint8_t* segment = m.at(FarPtr{segmentBase, 0});
    resetRecords(segment);
    const Laid laid = layArguments(segment, data, size);
    const std::vector<uint8_t> before(segment, segment + 0x10000);
    const uint16_t stackTop = m.stack().off;

    m.setDeadline(m.now() + sim::second);
    programtest::RoutineCall call;
    try {
        call = programtest::callRoutine(m, segmentBase, layout::parseArguments(), {});
    } catch (const std::exception& e) {
        fail(std::string("the walk stopped the machine: ") + e.what());
    }
    m.setDeadline(0);
    if (!call.broken.empty()) fail("the walk broke the convention: " + call.broken);

    OptionState state;
    std::memcpy(&state, segment + layout::options(), sizeof state);
    uint16_t count;
    std::memcpy(&count, segment + layout::argCount(), sizeof count);
    if (count < 1 || count > laid.count) fail("argCount left outside 1 to the arguments given");
    std::vector<Range> written{{layout::settings(), layout::settings() + sizeof(SettingsRecord)},
                               {layout::options(), layout::options() + sizeof state},
                               {layout::argCount(), layout::argCount() + 2u},
                               laid.texts,
                               variables,
                               {stackTop - 0x400u, stackTop},
                               printable(segment, state.letterZMessage, "letter Z's message")};
    if (call.ax == 0) {
        SettingsRecord settings;
        std::memcpy(&settings, segment + layout::settings(), sizeof settings);
        checkSettings(settings);
    } else {
        if (call.ax != 0xFFFF) fail("the walk answered neither 0 nor FFFFh");
        printable(segment, state.errorMessage, "the error message");
        if (state.errorSubject != 0) printable(segment, state.errorSubject, "the error's subject");
    }
    for (uint32_t at = 0; at < 0x10000; ++at) {
        if (segment[at] == before[at]) continue;
        bool allowed = false;
        for (const Range& r : written) allowed = allowed || r.holds(at);
        if (!allowed) {
            char where[64];
            std::snprintf(where, sizeof where, "the walk wrote %04Xh of the program's segment", at);
            fail(where);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Far past any command line (DOS gives at most 127 characters), and the texts and their vector must fit
    // the program's segment above its stack.
    if (size > 8192) return 0;
    static fuzzing::ProgramMachine& machine = fuzzing::ProgramMachine::of(programtest::builtProgram());
    sim::System& system = machine.next();
    programtest::runProgramStarted(system,
                                   [&](platform::Regs& r) { walk(system.machine(), r.cs, data, size); });
    return 0;
}
