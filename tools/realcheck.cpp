// Checks the linked real program and reports what stays resident.
//
//   realcheck PROGRAM.ELF LAYOUT.H
//
// Reads the layout symbols of the linked file and writes them as the tests' and tools' runtime/layout.h (only
// when they changed, so that an unchanged layout rebuilds nothing). Disassembles the code and fails when a
// call or jump crosses between the parts: resident code that reaches outside the resident part (the part
// before the ResidentBlock may reach only itself, the holiday check also the part before it) would run
// into whatever lies there once the transient program has ended; transient code that reaches into the
// resident part would run into the moved copy's bytes once the copy has moved over the environment. Fails
// as well when the resident part, or the start-up before the command flow, holds an instruction an 8086
// does not have (a 186 or later opcode, an operand- or address-size prefix, a byte the 8086 disassembly
// cannot decode), or the transient routines one an 80186 does not have; every code section of the link is
// one of these, since the link refuses any section its script does not name. Prints the resident part's
// sizes and the bytes of each of its routines, and the sizes of the transient part's sections.
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Symbol {
    std::string name;
    uint32_t value;
    uint32_t size;
    bool function;
};

struct Elf {
    std::vector<Symbol> symbols;
    std::map<std::string, uint32_t> sectionSizes;
};

Elf readElf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(Elf32_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        throw std::runtime_error(path + " is not an ELF file");
    auto at = [&](size_t offset, size_t n) {
        if (offset + n > bytes.size()) throw std::runtime_error(path + " is cut short");
        return bytes.data() + offset;
    };
    Elf32_Ehdr header;
    std::memcpy(&header, at(0, sizeof header), sizeof header);
    std::vector<Elf32_Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i)
        std::memcpy(&sections[i], at(header.e_shoff + i * sizeof(Elf32_Shdr), sizeof(Elf32_Shdr)),
                    sizeof(Elf32_Shdr));
    const char* names = at(sections.at(header.e_shstrndx).sh_offset, 0);
    Elf elf;
    for (const Elf32_Shdr& s : sections) {
        elf.sectionSizes[names + s.sh_name] = s.sh_size;
        if (s.sh_type != SHT_SYMTAB) continue;
        const char* strings = at(sections.at(s.sh_link).sh_offset, 0);
        for (size_t i = 0; i < s.sh_size / sizeof(Elf32_Sym); ++i) {
            Elf32_Sym sym;
            std::memcpy(&sym, at(s.sh_offset + i * sizeof sym, sizeof sym), sizeof sym);
            if (sym.st_name == 0 || sym.st_shndx == SHN_UNDEF || sym.st_shndx == SHN_ABS ||
                ELF32_ST_TYPE(sym.st_info) == STT_FILE || ELF32_ST_TYPE(sym.st_info) == STT_SECTION)
                continue;
            elf.symbols.push_back(
                {strings + sym.st_name, sym.st_value, sym.st_size, ELF32_ST_TYPE(sym.st_info) == STT_FUNC});
        }
    }
    return elf;
}

uint32_t symbolValue(const Elf& elf, const std::string& name) {
    for (const Symbol& s : elf.symbols)
        if (s.name == name) return s.value;
    throw std::runtime_error("the linked file has no symbol " + name);
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

// The tests' and tools' layout header: the numbers of the linked file under the names of runtime/layout.h.
void writeLayout(const Elf& elf, const std::string& elfPath, const std::string& headerPath) {
    static const std::pair<const char*, const char*> entries[] = {
        {"blockOffset", "layoutBlock"},
        {"holidayCheckEntry", "layoutHolidayCheckEntry"},
        {"holidayTableOffset", "layoutHolidayTable"},
        {"programEntry", "layoutProgramEntry"},
        {"flowEntry", "layoutFlowEntry"},
        {"defaultsMarkerOffset", "layoutDefaultsMarker"},
        {"loadImageSize", "layoutLoadImageEnd"},
        {"startRecord", "layoutStartRecord"},
        {"transferOffset", "layoutTransfer"},
        {"stackTop", "layoutStackTop"},
        {"keyboardHandler", "layoutKeyboardHandler"},
        {"vsyncHandler", "layoutVsyncHandler"},
        {"crtBiosHandler", "layoutCrtBiosHandler"},
        {"timerBiosHandler", "layoutTimerBiosHandler"},
        {"idleHandler", "layoutIdleHandler"},
        {"multiplexHandler", "layoutMultiplexHandler"},
        {"stopKeyHandler", "layoutStopKeyHandler"},
        {"fkeyReturn", "layoutFkeyReturn"},
        {"holidayReturn", "layoutHolidayReturn"},
        {"printFormatted", "layoutPrintFormatted"},
        {"attachFkeyDriver", "layoutAttachFkeyDriver"},
        {"residentSegment", "layoutResidentSegment"},
        {"displayForms", "layoutDisplayForms"},
        {"printFormSummary", "layoutPrintFormSummary"},
        {"readLine", "layoutReadLine"},
        {"fileDateTimeText", "layoutFileDateTimeText"},
        {"toUpperAscii", "layoutToUpperAscii"},
        {"readDecimal", "layoutReadDecimal"},
        {"readHex", "layoutReadHex"},
        {"isAttributeNumber", "layoutIsAttributeNumber"},
        {"attributeFromNumber", "layoutAttributeFromNumber"},
        {"nextToken", "layoutNextToken"},
        {"charToScan", "layoutCharToScan"},
        {"scanToChar", "layoutScanToChar"},
        {"placeResident", "layoutPlaceResident"},
        {"freeKeptEnvironment", "layoutFreeKeptEnvironment"},
        {"pspSegment", "layoutPspSegment"},
        {"dosVersion", "layoutDosVersion"},
        {"programName", "layoutProgramName"},
        {"programNameLength", "layoutProgramNameLength"},
        {"keepSize", "layoutKeepSize"},
        {"placedInUmb", "layoutPlacedInUmb"},
        {"environmentAbsorbed", "layoutEnvironmentAbsorbed"},
        {"blockText", "layoutBlockText"},
        {"blockComplemented", "layoutBlockComplemented"},
        {"revealText", "layoutRevealText"},
        {"readBlockText", "layoutReadBlockText"},
        {"findBytes", "layoutFindBytes"},
        {"complementBytes", "layoutComplementBytes"},
        {"frameSet", "layoutFrameSet"},
        {"loadDefaults", "layoutLoadDefaults"},
        {"fillCopyArea", "layoutFillCopyArea"},
        {"printSettingsReport", "layoutPrintSettingsReport"},
        {"copyPlacement", "layoutCopyPlacement"},
        {"copyFrame", "layoutCopyFrame"},
        {"copyAttributes", "layoutCopyAttributes"},
        {"copyForm", "layoutCopyForm"},
        {"copyHotkey", "layoutCopyHotkey"},
        {"settings", "layoutSettings"},
        {"printUsage", "layoutPrintUsage"},
        {"parseHotkeyArgument", "layoutParseHotkeyArgument"},
        {"parseHotkeyOption", "layoutParseHotkeyOption"},
        {"parseOption", "layoutParseOption"},
        {"parseArguments", "layoutParseArguments"},
        {"parseArgumentList", "layoutParseArgumentList"},
        {"updateKeyLocation", "layoutUpdateKeyLocation"},
        {"failParse", "layoutFailParse"},
        {"options", "layoutOptions"},
        {"argCount", "layoutArgCount"},
        {"argVector", "layoutArgVector"},
        {"heapAlloc", "layoutHeapAlloc"},
        {"allocOrDie", "layoutAllocOrDie"},
        {"fatalStartError", "layoutFatalStartError"},
        {"startUp", "layoutStartUp"},
        {"dataSegment", "layoutDataSegment"},
        {"getEnv", "layoutGetEnv"},
        {"findFileOnPath", "layoutFindFileOnPath"},
        {"programDrive", "layoutProgramDrive"},
        {"programDir", "layoutProgramDir"},
        {"multiplexCall", "layoutMultiplexCall"},
        {"multiplex", "layoutMultiplex"},
        {"readCopyLevel", "layoutReadCopyLevel"},
        {"readCopyPointers", "layoutReadCopyPointers"},
        {"copyHotkeyEnabled", "layoutCopyHotkeyEnabled"},
        {"findFreeId", "layoutFindFreeId"},
        {"windowsRunning", "layoutWindowsRunning"},
        {"findCopy", "layoutFindCopy"},
        {"printBanner", "layoutPrintBanner"},
        {"checkProgramFile", "layoutCheckProgramFile"},
        {"checkTextBlock", "layoutCheckTextBlock"},
        {"programPath", "layoutProgramPath"},
        {"programExt", "layoutProgramExt"},
        {"copyId", "layoutCopyId"},
        {"versionDiffers", "layoutVersionDiffers"},
        {"canRelease", "layoutCanRelease"},
        {"releaseCopy", "layoutReleaseCopy"},
        {"installCopy", "layoutInstallCopy"},
        {"writeChanges", "layoutWriteChanges"},
        {"toggleHotkey", "layoutToggleHotkey"},
        {"outcomeFlags", "layoutOutcomeFlags"},
        {"loadHolidays", "layoutLoadHolidays"},
        {"holidayMessage", "layoutHolidayMessage"},
        {"dispatchMaintenance", "layoutDispatchMaintenance"},
    };
    std::ostringstream out;
    out << "// Generated by realcheck from " << elfPath << "; do not edit.\n"
        << "// Where the parts of the program image lie: the numbers of the linked program file, for the "
           "host\n"
        << "// build, the generator of the program file and the tests.\n"
        << "#pragma once\n\n#include <cstdint>\n\nnamespace layout {\n\n";
    for (const auto& [function, symbol] : entries)
        out << "constexpr uint16_t " << function << "() { return " << hex(symbolValue(elf, symbol))
            << "; }\n";
    out << "\n} // namespace layout\n";
    std::ifstream existing(headerPath);
    std::stringstream old;
    old << existing.rdbuf();
    if (old.str() == out.str()) return;
    std::ofstream header(headerPath, std::ios::trunc);
    header << out.str();
    if (!header) throw std::runtime_error("cannot write " + headerPath);
}

// Every direct call and jump of the code sections, from objdump's 16-bit disassembly.
struct Branch {
    uint32_t from, to;
    std::string text;
};

// The routine a resident address lies in: the nearest label at or below it (the assembly's labels carry no
// sizes).
std::string routineAt(const Elf& elf, uint32_t address) {
    const Symbol* best = nullptr;
    for (const Symbol& s : elf.symbols) {
        if (s.function && address >= s.value && address < s.value + s.size) return s.name;
        if (!s.function && s.value <= address && s.name.rfind("layout", 0) != 0 &&
            (best == nullptr || s.value > best->value))
            best = &s;
    }
    return best != nullptr ? best->name : hex(address);
}

// The lines of objdump's 8086 disassembly of some sections.
std::vector<std::string> disassembly(const std::string& elfPath, const std::string& sections) {
    const std::string command = "objdump -d -z -m i8086 " + sections + " " + elfPath;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run objdump");
    std::vector<std::string> lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) lines.emplace_back(buffer);
    return lines;
}

std::vector<Branch> branches(const std::string& elfPath) {
    static const std::regex line(
        R"(^\s*([0-9a-f]+):\s+(?:[0-9a-f]{2} )+\s*(\S+)\s+(?:\S+\s+)?([0-9a-f]+)\s*(<.*>)?\s*$)");
    static const std::regex branch(R"(^(call|jmp|j[a-z]+|loop[a-z]*)[wl]?$)");
    std::vector<Branch> branches;
    for (const std::string& text :
         disassembly(elfPath, "-j .resident.text -j .holiday.text -j .start.text -j .transient.text")) {
        std::smatch m;
        if (!std::regex_match(text, m, line) || !std::regex_match(m[2].str(), branch)) continue;
        branches.push_back({static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)),
                            static_cast<uint32_t>(std::stoul(m[3], nullptr, 16)), text});
    }
    return branches;
}

// An instruction's first byte after its prefixes of the 8086 (segment, LOCK, REP) that no 8086 has: the
// two-byte opcodes, PUSHA to BOUND and ARPL, FS and GS, the operand- and address-size prefixes, PUSH and
// IMUL with an immediate, the string I/O, shifts by an immediate, ENTER and LEAVE, and the undefined ones.
bool newerThan8086(uint8_t opcode) {
    switch (opcode) {
    case 0x0F:
    case 0x60 ... 0x6F:
    case 0xC0:
    case 0xC1:
    case 0xC8:
    case 0xC9:
    case 0xD6:
    case 0xF1:
        return true;
    default:
        return false;
    }
}

// An instruction's first byte after its prefixes that no 80186 (nor a V30 in its native mode) has: the
// two-byte opcodes (the 80286's protected mode and the 80386's), ARPL, FS and GS, the operand- and
// address-size prefixes, and the undefined ones.
bool newerThan80186(uint8_t opcode) {
    switch (opcode) {
    case 0x0F:
    case 0x63 ... 0x67:
    case 0xD6:
    case 0xF1:
        return true;
    default:
        return false;
    }
}

bool prefixOf8086(uint8_t byte) {
    return byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E || byte == 0xF0 || byte == 0xF2 ||
           byte == 0xF3;
}

// The instructions of some sections that a processor lacks, each as objdump's 8086 disassembly shows them:
// every instruction whose first byte after its 8086 prefixes newer() refuses, or that objdump cannot decode,
// except the one at allowed. Each is reported as part's, by routine.
int checkInstructions(const Elf& elf, const std::string& elfPath, const std::string& sections,
                      bool (*newer)(uint8_t), uint32_t allowed, const char* (*part)(const Elf&, uint32_t),
                      const char* processor) {
    static const std::regex line(R"(^\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*([^\n]*)\n?$)");
    int faults = 0;
    for (const std::string& text : disassembly(elfPath, sections)) {
        std::smatch m;
        if (!std::regex_match(text, m, line) || m[3].length() == 0) continue; // no line of a long one's bytes
        std::istringstream bytes(m[2].str());
        unsigned byte = 0;
        while (bytes >> std::hex >> byte && prefixOf8086(static_cast<uint8_t>(byte))) {
        }
        const uint32_t at = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
        if (at == allowed ||
            (!newer(static_cast<uint8_t>(byte)) && m[3].str().find("(bad)") == std::string::npos))
            continue;
        std::cerr << "realcheck: " << part(elf, at) << " " << routineAt(elf, at) << " at " << hex(at)
                  << " holds an instruction an " << processor << " does not have: " << text;
        ++faults;
    }
    return faults;
}

// The resident part's instructions and the start-up's up to the command flow, each as an 8086 runs it;
// the start-up's NEC probe is two-byte opcode on purpose.
int check8086(const Elf& elf, const std::string& elfPath) {
    return checkInstructions(
        elf, elfPath, "-j .resident.text -j .holiday.text -j .start.text", newerThan8086,
        symbolValue(elf, "necProbe"),
        [](const Elf& e, uint32_t at) {
            return at < symbolValue(e, "residentEnd") ? "resident" : "start-up";
        },
        "8086");
}

// The transient routines, the command flow's set-up first, each as an 80186 runs it.
int check80186(const Elf& elf, const std::string& elfPath) {
    return checkInstructions(
        elf, elfPath, "-j .transient.text", newerThan80186, UINT32_MAX,
        [](const Elf&, uint32_t) { return "transient"; }, "80186");
}

int checkBranches(const Elf& elf, const std::string& elfPath) {
    const uint32_t codeEnd = symbolValue(elf, "layoutBlock");
    const uint32_t holidayStart = symbolValue(elf, "layoutHolidayEnd");
    const uint32_t residentEnd = symbolValue(elf, "residentEnd");
    int faults = 0;
    for (const Branch& b : branches(elfPath)) {
        const bool transient = b.from >= residentEnd;
        const bool toResidentCode = b.to < codeEnd,
                   toHolidayCheck = b.to >= holidayStart && b.to < residentEnd;
        const bool allowed =
            transient ? b.to >= residentEnd : toResidentCode || (b.from >= holidayStart && toHolidayCheck);
        if (allowed) continue;
        std::cerr << "realcheck: " << (transient ? "transient " : "resident ") << routineAt(elf, b.from)
                  << " at " << hex(b.from) << " reaches " << routineAt(elf, b.to) << " at " << hex(b.to)
                  << (transient ? ", inside the resident part\n" : ", outside the resident part\n");
        ++faults;
    }
    return faults;
}

// The labels of the resident code in [from, to) with the bytes up to the next one (or to): its routines.
std::vector<std::pair<std::string, uint32_t>> routineSizes(const Elf& elf, uint32_t from, uint32_t to) {
    std::vector<Symbol> labels;
    for (const Symbol& s : elf.symbols)
        if (s.value >= from && s.value < to && s.name.rfind("layout", 0) != 0 && s.name != "residentCodeEnd")
            labels.push_back(s);
    std::sort(labels.begin(), labels.end(),
              [](const Symbol& a, const Symbol& b) { return a.value < b.value; });
    std::vector<std::pair<std::string, uint32_t>> sizes;
    for (size_t i = 0; i < labels.size(); ++i) {
        const uint32_t end = i + 1 < labels.size() ? labels[i + 1].value : to;
        if (end > labels[i].value) sizes.emplace_back(labels[i].name, end - labels[i].value);
    }
    return sizes;
}

void printRoutines(const char* part, const std::vector<std::pair<std::string, uint32_t>>& sizes) {
    std::printf("%s:", part);
    for (size_t i = 0; i < sizes.size(); ++i)
        std::printf("%s %s %u", i == 0 ? "" : ",", sizes[i].first.c_str(), sizes[i].second);
    std::printf("\n");
}

// The most paragraphs the copy may keep, as the manual promises them: without holidays, and with a full
// holiday table.
constexpr uint32_t keepSizeBar = 185;
constexpr uint32_t keepSizeBarWithHolidays = 219;

// Prints what stays resident; returns whether the copy keeps no more than the manual promises.
bool reportSizes(const Elf& elf) {
    const uint32_t block = symbolValue(elf, "layoutBlock");
    const uint32_t blockEnd = symbolValue(elf, "layoutHolidayEnd");
    const uint32_t checkEntry = symbolValue(elf, "layoutHolidayCheckEntry");
    const uint32_t table = symbolValue(elf, "layoutHolidayTable");
    const uint32_t end = symbolValue(elf, "residentEnd");
    auto paragraphs = [](uint32_t e) { return (e + 256 + 15) / 16; };
    std::printf("resident part: code %u bytes, ResidentBlock %u bytes, holiday check %u bytes\n", block,
                blockEnd - block, table - checkEntry);
    std::printf("keepSize: %u paragraphs without holidays (at most %u), %u with a full holiday table "
                "(at most %u)\n",
                paragraphs(blockEnd), keepSizeBar, paragraphs(end), keepSizeBarWithHolidays);
    printRoutines("resident routines (bytes)", routineSizes(elf, 0, block));
    printRoutines("holiday check (bytes)", routineSizes(elf, checkEntry, table));
    auto size = [&](const char* section) { // a section with nothing in it is not in the file at all
        const auto found = elf.sectionSizes.find(section);
        return found != elf.sectionSizes.end() ? found->second : 0u;
    };
    std::printf("transient part: start-up code %u bytes and its texts %u; code %u, its constants and texts "
                "%u, data %u, image data (defaults, TextBlock, revision lines) %u; uninitialised %u\n",
                size(".start.text"), size(".start.data"), size(".transient.text"), size(".rodata"),
                size(".data"), size(".imagedata"), size(".bss"));
    return paragraphs(blockEnd) <= keepSizeBar && paragraphs(end) <= keepSizeBarWithHolidays;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: realcheck PROGRAM.ELF LAYOUT.H\n";
        return 64;
    }
    try {
        const Elf elf = readElf(argv[1]);
        writeLayout(elf, argv[1], argv[2]);
        if (const int faults = checkBranches(elf, argv[1]); faults != 0) {
            std::cerr << "realcheck: " << faults
                      << " branch(es) cross between the resident and the transient part\n";
            return 1;
        }
        if (const int faults = check8086(elf, argv[1]); faults != 0) {
            std::cerr << "realcheck: " << faults
                      << " instruction(s) of the resident part need more than an 8086\n";
            return 1;
        }
        if (const int faults = check80186(elf, argv[1]); faults != 0) {
            std::cerr << "realcheck: " << faults
                      << " instruction(s) of the transient routines need more than an 80186\n";
            return 1;
        }
        if (!reportSizes(elf)) {
            std::cerr << "realcheck: the resident copy keeps more paragraphs than the manual promises\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "realcheck: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
