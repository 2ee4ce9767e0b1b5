// The build's check of the linked real program: it passes the program as built, and refuses a resident part
// or a start-up that holds an instruction an 8086 does not have, and a transient routine in assembly that
// holds one an 80186 does not have, naming the routine.
#include <elf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::string buildDir = TOKIPOP_BUILD_DIR;

std::vector<char> readFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector, not an error, so a caller has to check
    // for that before reading structures out of it.
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies the value out with memcpy because a structure in the byte buffer need not be aligned for
// T. Nothing checks the range: offset plus the size of T must lie within bytes.
template <typename T>
T at(const std::vector<char>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The file offset of a symbol's first byte in the linked program.
size_t fileOffsetOf(const std::vector<char>& elf, const std::string& symbol) {
    const auto header = at<Elf32_Ehdr>(elf, 0);
    std::vector<Elf32_Shdr> sections;
    for (size_t i = 0; i < header.e_shnum; ++i)
        sections.push_back(at<Elf32_Shdr>(elf, header.e_shoff + i * sizeof(Elf32_Shdr)));
    for (const Elf32_Shdr& s : sections) {
        if (s.sh_type != SHT_SYMTAB) continue;
        // For a symbol table, sh_link is the index of the section that holds its names, and
        // st_name is an offset into that section.
        const char* names = elf.data() + sections[s.sh_link].sh_offset;
        for (size_t i = 0; i < s.sh_size / sizeof(Elf32_Sym); ++i) {
            const auto sym = at<Elf32_Sym>(elf, s.sh_offset + i * sizeof(Elf32_Sym));
            // Reserved section indexes, such as SHN_ABS at 0xFFF1, lie past the table and have no
            // section to take an offset from.
            if (symbol != names + sym.st_name || sym.st_shndx >= sections.size()) continue;
            const Elf32_Shdr& in = sections[sym.st_shndx];
            // st_value is an address, so the distance from the section's start carries over to the
            // file: address 0x1010 in a section at address 0x1000 and file offset 0x200 gives
            // 0x210.
            return in.sh_offset + (sym.st_value - in.sh_addr);
        }
    }
    throw std::runtime_error("no symbol " + symbol);
}

struct Checked {
    int status;
    std::string output;
};

Checked runRealcheck(const std::string& elfPath) {
    const std::string layout = testing::TempDir() + "realcheck_layout.h";
    const std::string command = buildDir + "/realcheck " + elfPath + " " + layout + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
    // Released first so that pclose runs only once; the deleter is there for an exception while
    // reading. The status has the exit code packed in it, which WEXITSTATUS takes out.
    const int status = pclose(pipe.release());
    return {WEXITSTATUS(status), output};
}

TEST(Realcheck, PassesTheProgramAsBuiltAndPrintsItsResidentSizes) {
    const Checked c = runRealcheck(buildDir + "/real/tokipop.elf");
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_NE(c.output.find("keepSize: "), std::string::npos) << c.output;
    EXPECT_NE(c.output.find(" keyboardHandler "), std::string::npos) << c.output;
}

// The linked program with bytes put at a routine's first byte, checked.
Checked checkPatched(const std::vector<char>& elf, const char* routine, const std::vector<uint8_t>& bytes) {
    std::vector<char> patched = elf;
    std::memcpy(patched.data() + fileOffsetOf(elf, routine), bytes.data(), bytes.size());
    // A file of this process's own: the tests run side by side, and other builds' tests beside them.
    const std::string path = testing::TempDir() + "realcheck_patched_" + std::to_string(getpid()) + ".elf";
    std::ofstream(path, std::ios::binary).write(patched.data(), static_cast<std::streamsize>(patched.size()));
    const Checked checked = runRealcheck(path);
    std::filesystem::remove(path);
    return checked;
}

TEST(Realcheck, RefusesAnInstructionBeyondTheProcessorOfItsPart) {
    const std::vector<char> elf = readFile(buildDir + "/real/tokipop.elf");
    ASSERT_FALSE(elf.empty());
    struct Case {
        const char* what;
        const char* routine;
        std::vector<uint8_t> bytes;
        const char* part = "resident ";
        const char* processor = "8086";
    };
    const Case cases[] = {
        {"an operand-size prefix", "vsyncHandler", {0x66, 0x9C}},     // pushfd
        {"an address-size prefix", "multiplexHandler", {0x67, 0x90}}, // addr32 nop
        {"a 186 instruction", "safeToPopUp", {0x6A, 0x01}},           // push 1
        {"a 386 two-byte opcode", "vsyncRearm", {0x0F, 0xB6}},        // movzx
        {"behind a segment prefix", "crtBiosHandler", {0x2E, 0x66}},  // cs: operand-size
        // the start-up runs on any processor until it has found an 80386
        {"in the start-up", "checkPc98Dos", {0x66, 0x90}, "start-up "}, // operand-size nop
        // the transient routines in assembly are 80186 code, as a V30 and an 80286 share it
        {"a 386 prefix in a transient routine", "printFormatted", {0x66, 0x60}, "transient ", "80186"},
        {"a 286 instruction in a transient routine", "readLine", {0x0F, 0x01, 0xE0}, "transient ", "80186"},
        {"an FS prefix in a transient routine", "nextToken", {0x64, 0x90}, "transient ", "80186"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Checked checked = checkPatched(elf, c.routine, c.bytes);
        EXPECT_EQ(checked.status, 1) << checked.output;
        EXPECT_NE(checked.output.find(std::string(c.part) + c.routine + " at "), std::string::npos)
            << checked.output;
        EXPECT_NE(checked.output.find(std::string("an ") + c.processor + " does not have"), std::string::npos)
            << checked.output;
    }
}

// What an 80186 has is the transient routines' to use: PUSHA, PUSH immediate, ENTER, a shift by a count.
TEST(Realcheck, TakesThe80186SetInATransientRoutine) {
    const std::vector<char> elf = readFile(buildDir + "/real/tokipop.elf");
    ASSERT_FALSE(elf.empty());
    const Checked checked =
        checkPatched(elf, "printFormatted", {0x60, 0x6A, 0x01, 0xC8, 0x04, 0x00, 0x00, 0xC1, 0xE0, 0x03});
    EXPECT_EQ(checked.status, 0) << checked.output;
}

} // namespace
