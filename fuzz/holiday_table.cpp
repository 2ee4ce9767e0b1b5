// Arbitrary holiday.tbl files into the loader, run as the program on the machine: it must neither crash nor
// fault, and a table it accepts must be well formed: month groups 1-12 in calendar order with days 1-31,
// ended by 00h, no larger than its area, with holidayEnd and holidayHook pointing where they belong.
// Reads the host-bound program file from the build folder (the loader runs natively, so that the fuzzer sees
// its branches), or the one TOKIPOP_EXE names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

#include "app/binding/binding.h"
#include "blockview.h"
#include "holidays/holiday.h"
#include "resident/residentblock.h"
#include "runtime/process.h"
#include "runtime/program_fixture.h"
#include "runtime/startup.h"
#include "sim/system.h"

namespace {

namespace fs = std::filesystem;
using platform::FarPtr;

// One machine for every input, never destroyed (the machine's registries go before it at exit); its drive is
// a temporary folder removed at exit.
struct Machine {
    fs::path drive;
    sim::System* system = nullptr;
};

Machine& machine() {
    static Machine m;
    if (m.system != nullptr) return m;
    const char* program = std::getenv("TOKIPOP_EXE");
    std::ifstream in(program != nullptr ? program : TOKIPOP_BUILD_DIR "/TOKIHOST.EXE", std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "no TOKIHOST.EXE in the build folder: build it, or set TOKIPOP_EXE\n");
        std::abort();
    }
    m.drive = fs::temp_directory_path() / ("tokipop-fuzz-holidays-" + std::to_string(::getpid()));
    fs::create_directories(m.drive);
    std::ofstream(m.drive / "TOKIPOP.EXE", std::ios::binary) << in.rdbuf();
    std::atexit([] { fs::remove_all(m.drive); });
    tokipop::bindToMachine();
    m.system = new sim::System(sim::BootConfig{}, m.drive);
    m.system->setClock(2024, 5, 10, 12, 0, 0);
    return m;
}

// A table the loader accepted: twelve months at most, in order, days in range, inside the area.
void checkTable(int16_t stored) {
    if (stored > residentLayout::holidayTableSize) std::abort();
    const FarPtr table{residentSegment, layout::holidayTableOffset()};
    uint16_t at = 0;
    uint8_t lastMonth = 0;
    for (uint8_t month; (month = platform::peekb(platform::offsetBy(table, at++))) != 0;) {
        if (month <= lastMonth || month > 12) std::abort();
        lastMonth = month;
        uint16_t days = 0;
        for (uint8_t day; (day = platform::peekb(platform::offsetBy(table, at++))) != 0; ++days)
            if (day > 31 || at >= stored) std::abort();
        if (days == 0) std::abort();
    }
    if (at != stored) std::abort();
    if (platform::peekw(FarPtr{residentSegment, residentLayout::holidayEndOffset()}) !=
        layout::holidayTableOffset() + stored)
        std::abort();
    if (residentBlockAt(residentSegment).holidayHook != layout::holidayCheckEntry()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Machine& m = machine();
    std::ofstream(m.drive / "HOLIDAY.TBL", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    programtest::runStarted(*m.system, "A:\\TOKIPOP.EXE", [](platform::Regs&) {
        startUp();
        const int16_t result = loadHolidays();
        if (result < -1 || result == 0) std::abort(); // the file is there: 0 would mean it was not found
        if (result > 0) checkTable(result);
    });
    return 0;
}
