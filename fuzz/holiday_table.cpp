// Arbitrary holiday.tbl files for the real program: TOKIPOP.EXE of the build installed on the machine with
// the input as A:\HOLIDAY.TBL, then released (-R). The installation must end without a fault, either resident
// with exit code 0 or refused with exit code 1 and a message on standard error; a copy must hold a
// well-formed table (month groups 1-12 in calendar order with days 1-31, ended by 00h) inside its holiday
// area, with its holiday end, its holiday hook and the size of its memory block to match; the release must
// leave no copy and no block of memory taken. Reads the program file named by TOKIPOP_EXE when set.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "blockview.h"
#include "program_machine.h"
#include "resident/residentblock.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "sim/dos/kernel.h"

namespace {

using platform::FarPtr;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "holiday_table: %s\n", what.c_str());
    std::abort();
}

// TOKIPOP.EXE of the build, or the program file TOKIPOP_EXE names.
std::vector<uint8_t> programFile() {
    const char* program = std::getenv("TOKIPOP_EXE");
    if (program == nullptr) return programtest::builtProgram();
    std::ifstream in(program, std::ios::binary);
    if (!in) fail(std::string("no program file ") + program);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A run of the program file with the tail, which must end without a fault inside ten seconds of virtual time.
sim::RunResult run(sim::System& system, const char* tail) {
    sim::Machine& m = system.machine();
    m.setDeadline(m.now() + 10 * sim::second);
    try {
        const sim::RunResult r = system.runProgram("A:\\TOKIPOP.EXE", tail);
        m.setDeadline(0);
        return r;
    } catch (const std::exception& e) {
        fail(std::string("TOKIPOP") + tail + " stopped the machine: " + e.what());
    }
}

// The copy answering the multiplex interrupt with the program's signature: its PSP, 0 when none.
uint16_t copyPsp(sim::Machine& m) {
    for (uint16_t id = 0xC0; id <= 0xFF; ++id) {
        platform::Regs r;
        r.ax = static_cast<uint16_t>(id << 8);
        m.interrupt(0x2F, r);
        if (r.al() == 0 || std::memcmp(m.at(FarPtr{r.es, r.di}), "TOKIPOPX002", 12) != 0) continue;
        r = platform::Regs{};
        r.ax = static_cast<uint16_t>(id << 8 | 0x01);
        m.interrupt(0x2F, r);
        return r.ax;
    }
    return 0;
}

// The copy's holiday area: the stored table well formed and inside it, the end and the block to match.
void checkCopy(sim::System& system, uint16_t psp) {
    sim::Machine& m = system.machine();
    const uint16_t segment = static_cast<uint16_t>(psp + 0x10);
    const uint16_t end = m.readWord(FarPtr{segment, residentLayout::holidayEndOffset()});
    const uint16_t table = layout::holidayTableOffset();
    if (end <= table || end > residentLayout::holidaySectionEnd())
        fail("the holiday end lies outside the area");
    uint16_t at = table;
    uint8_t lastMonth = 0;
    for (uint8_t month; (month = m.readByte(FarPtr{segment, at++})) != 0;) {
        if (month <= lastMonth || month > 12) fail("a month out of order or past 12");
        lastMonth = month;
        uint16_t days = 0;
        for (uint8_t day; (day = m.readByte(FarPtr{segment, at++})) != 0; ++days)
            if (day > 31 || at >= end) fail("a day past 31 or past the holiday end");
        if (days == 0) fail("a month group without days");
    }
    if (at != end) fail("the holiday end is not behind the table's closing 00h");
    if (residentBlockAt(segment).holidayHook != layout::holidayCheckEntry())
        fail("the holiday hook is not set");
    uint16_t blockSize = 0;
    for (const sim::dos::MemoryBlock& b : system.kernel().memoryBlocks())
        if (b.mcb + 1 == psp) blockSize = b.size;
    if (blockSize != (end + 256 + 15) / 16) fail("the copy's block does not end with its holiday table");
}

// The blocks of the memory chain that someone owns, as text, to tell that a release gave back what the
// installation took (the free blocks it leaves behind DOS joins only when it next allocates).
std::string ownedBlocks(sim::System& system) {
    std::string text;
    for (const sim::dos::MemoryBlock& b : system.kernel().memoryBlocks())
        if (b.owner != 0)
            text +=
                std::to_string(b.mcb) + " " + std::to_string(b.owner) + " " + std::to_string(b.size) + "\n";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzing::ProgramMachine& machine = fuzzing::ProgramMachine::of(programFile());
    sim::System& system = machine.next();
    std::ofstream(machine.drive().path() / "HOLIDAY.TBL", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::string owned = ownedBlocks(system);
    const sim::RunResult install = run(system, " -Q1");
    const uint16_t psp = copyPsp(system.machine());
    if (install.exitCode == 1 && !install.stayedResident && psp == 0) { // the table refused
        if (install.err.empty()) fail("a table was refused without a message on standard error");
        return 0;
    }
    if (install.exitCode != 0 || !install.stayedResident || psp == 0)
        fail("the installation ended with exit code " + std::to_string(install.exitCode) +
             (install.stayedResident ? ", resident" : ", not resident") + (psp ? ", a copy answering" : ""));
    checkCopy(system, psp);
    const sim::RunResult release = run(system, " -R");
    if (release.exitCode != 0 || release.stayedResident || copyPsp(system.machine()) != 0)
        fail("the release left a copy or ended with exit code " + std::to_string(release.exitCode));
    if (ownedBlocks(system) != owned) fail("the release left a block of memory taken");
    return 0;
}
