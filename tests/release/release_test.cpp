// What a PC-98 user takes home (build/release): the floppy image as PC-98 MS-DOS formats a 2HD disk and
// the files on it, the ZIP, the manual as DOS shows it and as the program really behaves, and the sample
// holiday table loaded by the real program.
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "install/session.h"

using namespace installtest;

namespace {

const fs::path releaseDir = fs::path(TOKIPOP_BUILD_DIR) / "release";
const std::vector<std::string> homeFiles = {"TOKIPOP.EXE", "TOKIPOP.DOC", "HOLIDAY.TBL"};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard output of a host command line.
std::string hostOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

uint16_t word(const std::string& b, size_t at) {
    return static_cast<uint16_t>(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// ---- the floppy image, read as a FAT12 volume
struct Volume {
    std::string bytes;
    size_t sectorSize() const { return word(bytes, 11); }
    size_t fatStart() const { return word(bytes, 14) * sectorSize(); }
    size_t rootStart() const { return fatStart() + bytes[16] * word(bytes, 22) * sectorSize(); }
    size_t dataStart() const { return rootStart() + word(bytes, 17) * 32; }
    size_t clusterCount() const { return (word(bytes, 19) * sectorSize() - dataStart()) / sectorSize(); }
    uint16_t fat(size_t cluster) const {
        const uint16_t pair = word(bytes, fatStart() + cluster * 3 / 2);
        return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
    }
    // The files of the root directory by their DOS names ("TOKIPOP.EXE"), read along their cluster chains.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> found;
        for (size_t e = rootStart(); e < dataStart(); e += 32) {
            const uint8_t first = uint8_t(bytes[e]), attributes = uint8_t(bytes[e + 11]);
            if (first == 0) break;
            if (first == 0xE5 || (attributes & 0x18) != 0) continue; // deleted, volume label, directory
            auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
            const std::string name = trimmed(bytes.substr(e, 8)) + "." + trimmed(bytes.substr(e + 8, 3));
            const uint32_t size = word(bytes, e + 28) | uint32_t(word(bytes, e + 30)) << 16;
            std::string content;
            for (uint16_t c = word(bytes, e + 26); content.size() < size && c >= 2 && c < 0xFF8; c = fat(c))
                content += bytes.substr(dataStart() + (c - 2) * sectorSize(), sectorSize());
            found[name] = content.substr(0, size);
        }
        return found;
    }
};

TEST(Floppy, ParameterBlockOfAPc98TwoHdDisk) {
    const Volume v{readFile(releaseDir / "TOKIPOP.HDM")};
    ASSERT_EQ(v.bytes.size(), 1261568u); // 77 cylinders x 2 heads x 8 sectors x 1,024 bytes
    EXPECT_TRUE(uint8_t(v.bytes[0]) == 0xEB || uint8_t(v.bytes[0]) == 0xE9) << "a jump to the boot code";
    const struct {
        const char* field;
        size_t offset, width;
        uint32_t expected;
    } fields[] = {
        {"bytes a sector", 11, 2, 1024}, {"sectors a cluster", 13, 1, 1},
        {"reserved sectors", 14, 2, 1},  {"FATs", 16, 1, 2},
        {"root entries", 17, 2, 192},    {"sectors in all", 19, 2, 1232},
        {"media", 21, 1, 0xFE},          {"sectors a FAT", 22, 2, 2},
        {"sectors a track", 24, 2, 8},   {"heads", 26, 2, 2},
        {"hidden sectors", 28, 4, 0},
    };
    for (const auto& f : fields) {
        uint32_t value = 0;
        for (size_t i = 0; i < f.width; ++i) value |= uint32_t(uint8_t(v.bytes[f.offset + i])) << (8 * i);
        EXPECT_EQ(value, f.expected) << f.field;
    }
    EXPECT_EQ(word(v.bytes, 510), 0xAA55);
    // Both FATs begin with the media byte.
    for (size_t fat = 0; fat < 2; ++fat)
        EXPECT_EQ(v.bytes.substr(v.fatStart() + fat * 2 * 1024, 3), "\xFE\xFF\xFF") << "FAT " << fat;
    EXPECT_EQ(v.bytes.substr(v.fatStart(), 2048), v.bytes.substr(v.fatStart() + 2048, 2048));
}

TEST(Floppy, HoldsTheReleaseFilesAndCountsItsFreeSpaceRight) {
    const Volume v{readFile(releaseDir / "TOKIPOP.HDM")};
    const auto files = v.files();
    EXPECT_EQ(files.size(), homeFiles.size());
    size_t used = 0;
    for (const std::string& name : homeFiles) {
        ASSERT_TRUE(files.count(name)) << name;
        const std::string original = readFile(releaseDir / name);
        EXPECT_EQ(files.at(name), original) << name;
        used += (original.size() + 1023) / 1024;
    }
    // 1,232 sectors less the boot sector, the two FATs and the root directory: 1,221 clusters of 1 KB.
    ASSERT_EQ(v.clusterCount(), 1221u);
    size_t free = 0;
    for (size_t c = 2; c < 2 + v.clusterCount(); ++c) free += v.fat(c) == 0;
    EXPECT_EQ(free, v.clusterCount() - used);
    // mtools reads the same figure from the parameter block.
    std::string listing = hostOutput("MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 mdir -i '" +
                                     (releaseDir / "TOKIPOP.HDM").string() + "' ::");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(listing, m, std::regex("([0-9 ]+) bytes free"))) << listing;
    std::string digits = m[1];
    std::erase(digits, ' ');
    EXPECT_EQ(std::stoul(digits), free * 1024) << listing;
}

TEST(Zip, HoldsTheReleaseFiles) {
    const std::string zip = (releaseDir / "TOKIPOP.ZIP").string();
    const std::string listing = hostOutput("zipinfo -1 '" + zip + "'");
    EXPECT_EQ(listing, "TOKIPOP.EXE\nTOKIPOP.DOC\nHOLIDAY.TBL\n");
    for (const std::string& name : homeFiles)
        EXPECT_EQ(hostOutput("unzip -p '" + zip + "' " + name), readFile(releaseDir / name)) << name;
}

// ---- the manual
std::string fromSjis(const std::string& bytes, bool& valid) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out(bytes.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size(), outLeft = out.size();
    char* o = out.data();
    valid = iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1) && inLeft == 0;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

std::vector<std::string> dosLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Display columns of a Shift-JIS line: a double-byte character takes two, a tab runs to the next stop of 8.
size_t columns(const std::string& line) {
    size_t n = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const uint8_t c = uint8_t(line[i]);
        if (c == '\t') {
            n = (n / 8 + 1) * 8;
        } else if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            n += 2;
            ++i;
        } else {
            ++n;
        }
    }
    return n;
}

class Manual : public ::testing::Test {
  protected:
    const std::string bytes = readFile(releaseDir / "TOKIPOP.DOC");
    bool valid = false;
    const std::string text = fromSjis(bytes, valid); // UTF-8, CR LF
};

TEST_F(Manual, IsShiftJisWithCrLfWithinSeventyEightColumns) {
    EXPECT_TRUE(valid) << "the manual is not valid Shift-JIS";
    ASSERT_GT(bytes.size(), 1000u);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a bare LF at byte " << i;
        }
        if (bytes[i] == '\r') {
            EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "a bare CR at " << i;
        }
    }
    EXPECT_TRUE(bytes.ends_with("\r\n"));
    const std::vector<std::string> lines = dosLines(bytes);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_LE(columns(lines[i]), 78u) << "line " << i + 1;
}

// Every option of the usage text, as the program prints it, has an example command line in the manual.
TEST_F(Manual, GivesAnExampleOfEveryOptionOfTheUsageText) {
    Session s;
    const sim::RunResult usage = s.tokipop(" -?");
    ASSERT_EQ(usage.exitCode, 0);
    std::set<char> letters;
    const std::regex option("\\t\\s*(?:Options : )?-([A-Z])");
    for (std::sregex_iterator it(usage.out.begin(), usage.out.end(), option), end; it != end; ++it)
        letters.insert((*it)[1].str()[0]);
    EXPECT_EQ(letters.size(), 14u) << usage.out;
    for (char letter : letters)
        EXPECT_NE(text.find(std::string("TOKIPOP -") + letter), std::string::npos) << "-" << letter;
}

// The window as the manual draws it: its rows as the screen's text shows them, with the PC-98's line
// characters of the frame drawn as . - | ' (round corners) or + (square ones).
std::vector<std::string> drawnWindow(const Screen& shown) {
    const std::pair<std::string, std::string> frame[] = {{"─", "-"}, {"│", "|"}, {"╭", "."}, {"╮", "."},
                                                         {"╰", "'"}, {"╯", "'"}, {"┌", "+"}, {"┐", "+"},
                                                         {"└", "+"}, {"┘", "+"}};
    size_t right = 1; // the top-right corner, round or square
    while (right < 80 && shown.chars[right] != 0x9D && shown.chars[right] != 0x99) ++right;
    std::vector<std::string> rows;
    for (int row = 0; right < 80 && row < 4; ++row) {
        std::string drawn = sim::sjis::rowToUtf8(&shown.chars[row * 80], right + 1);
        for (const auto& [shownAs, drawnAs] : frame)
            for (size_t at; (at = drawn.find(shownAs)) != std::string::npos;)
                drawn.replace(at, shownAs.size(), drawnAs);
        rows.push_back(drawn);
        if (shown.chars[row * 80] == 0x9E || shown.chars[row * 80] == 0x9A) break; // bottom-left corner
    }
    return rows;
}

// Each form, and the round and the square frame, as the manual draws them are the window the program
// opens, row for row.
TEST_F(Manual, DrawsEveryFormAndFrameAsTheProgramShowsThem) {
    Session s;
    ASSERT_TRUE(s.tokipop(" -Q2 -L0-0 -C0-0").stayedResident);
    std::vector<std::string> settings;
    for (int form = 1; form <= 10; ++form) settings.push_back(" -T" + std::to_string(form));
    settings.insert(settings.end(), {" -T5 -BF", " -T5 -BR"});
    for (const std::string& setting : settings) {
        SCOPED_TRACE(setting);
        ASSERT_EQ(s.tokipop(setting).exitCode, 0);
        s.system().setClock(2027, 1, 23, 14, 5, 9);
        const std::vector<std::string> rows = drawnWindow(s.holdHotkey());
        ASSERT_GE(rows.size(), 3u);
        for (const std::string& drawn : rows) EXPECT_NE(text.find(drawn), std::string::npos) << drawn;
    }
}

// The manual quotes the sample table's month lines, and says nothing of the maintenance keywords.
TEST_F(Manual, QuotesTheSampleTableAndKeepsTheMaintenanceKeywordsOut) {
    bool tableValid = false;
    const std::string table = fromSjis(readFile(releaseDir / "HOLIDAY.TBL"), tableValid);
    EXPECT_TRUE(tableValid);
    for (const std::string& line : dosLines(table))
        if (!line.empty() && line[0] != '#') {
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }

    const std::string texts = readFile(fs::path(TOKIPOP_SOURCE_DIR) / "src/maintenance/geheim.texts");
    const std::regex keyword("\\nkeyword\\w+: (\\S+)");
    int keywords = 0;
    for (std::sregex_iterator it(texts.begin(), texts.end(), keyword), end; it != end; ++it, ++keywords)
        EXPECT_EQ(text.find((*it)[1].str()), std::string::npos) << (*it)[1];
    EXPECT_EQ(keywords, 4);
    for (const char* hidden : {"-P", "-H", "-Z", "/P", "/H", "/Z"})
        EXPECT_EQ(std::regex_search(text, std::regex(std::string(" ") + hidden + "\\b")), false) << hidden;
}

// A program text of src/*.texts as a pattern of what it prints: the escapes \t and \n and the control bytes
// dropped, the conversions matching what they print. A text that begins with a blank is printed behind
// another (a path), one that begins with ": Error" behind the program's name.
std::string printedPattern(std::string value) {
    value = std::regex_replace(value, std::regex(R"(\\x\{20\})"), " ");
    value = std::regex_replace(value, std::regex(R"(\\x\{[0-9A-F]{2}\}|\\[tn]|\$$)"), "");
    const bool behindAnother = value.starts_with(" "), behindName = value.starts_with(": Error");
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    value = std::regex_replace(value, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    value = std::regex_replace(value, std::regex(R"(%(\.\*)?F?s)"), ".+");
    value = std::regex_replace(value, std::regex(R"(%2?u)"), " ?[0-9]+");
    value = std::regex_replace(value, std::regex(R"(%0[24]X)"), "[0-9A-F]+");
    value = std::regex_replace(value, std::regex("%c"), ".");
    return (behindAnother ? ".+ " : behindName ? "TOKIPOP" : "") + value;
}

// Every message the manual quotes (a text ending in "." on a line indented by 8 or more, texts apart by 3
// blanks or more) is one the program prints, word for word.
TEST_F(Manual, QuotesOnlyTheProgramsOwnMessages) {
    std::vector<std::regex> printed;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TOKIPOP_SOURCE_DIR) / "src")) {
        if (entry.path().extension() != ".texts") continue;
        std::istringstream in(readFile(entry.path()));
        for (std::string line; std::getline(in, line);) {
            const size_t colon = line.find(": ");
            if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
            // A text that is all conversions ("%s") would let any quote pass.
            const std::string value = line.substr(colon + 2);
            const std::string words = std::regex_replace(value, std::regex(R"(%[.*0-9F]*[sucX]|\\.)"), "");
            if (std::regex_search(words, std::regex("[A-Za-z\x80-\xFF]{2}")))
                printed.emplace_back(printedPattern(value));
        }
    }
    ASSERT_GT(printed.size(), 100u);
    int quoted = 0;
    for (const std::string& line : dosLines(text)) {
        if (!line.starts_with("        ")) continue;
        const std::regex apart(" {3,}");
        for (std::sregex_token_iterator it(line.begin(), line.end(), apart, -1), end; it != end; ++it) {
            const std::string piece = *it;
            if (!piece.ends_with(".")) continue;
            ++quoted;
            const bool known = std::any_of(printed.begin(), printed.end(),
                                           [&](const std::regex& p) { return std::regex_match(piece, p); });
            EXPECT_TRUE(known) << piece;
        }
    }
    EXPECT_GT(quoted, 40);
}

// ---- the sample holiday table in the real program, installed in December for the year after
// The memory the manual says the copy keeps: without a holiday table, with the sample table, with a full one.
TEST_F(Manual, StatesTheMemoryTheCopyKeeps) {
    const std::regex stated(
        R"(テーブルなしで ([0-9,]+) バイト、付属の\r\n +HOLIDAY\.TBL を読み込んで ([0-9,]+) )"
        R"(バイト、祝日テーブルがいっぱいの\r\n +ときで ([0-9,]+) バイトです)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, stated));
    auto bytesOf = [](std::string figure) {
        std::erase(figure, ',');
        return std::stoul(figure);
    };
    auto keptBytes = [](bool sampleTable) {
        Session s;
        if (sampleTable) fs::copy_file(releaseDir / "HOLIDAY.TBL", s.drive().path() / "HOLIDAY.TBL");
        EXPECT_TRUE(s.tokipop().stayedResident);
        const std::optional<CopyFound> copy = s.copy();
        return copy ? s.blockAt(copy->psp)->size * 16ul : 0ul;
    };
    EXPECT_EQ(bytesOf(m[1]), keptBytes(false));
    EXPECT_EQ(bytesOf(m[2]), keptBytes(true));
    EXPECT_EQ(bytesOf(m[3]), (residentLayout::holidaySectionEnd() + 256 + 15) / 16 * 16ul);
}

TEST(SampleHolidayTable, MarksItsDaysTheEquinoxesAndASubstituteMonday) {
    Session s;
    fs::copy_file(releaseDir / "HOLIDAY.TBL", s.drive().path() / "HOLIDAY.TBL");
    s.system().setClock(2026, 12, 20, 9, 0, 0);
    const sim::RunResult install = s.tokipop();
    ASSERT_TRUE(install.stayedResident) << install.err;
    EXPECT_EQ(install.err, "");
    EXPECT_NE(install.out.find(sjis("\tholiday.tbl を読み込みました.\r\n")), std::string::npos);

    const uint8_t sunday = 0x41, text = 0xE1; // the built defaults
    const struct {
        int month, day;
        const char* weekday;
        uint8_t colour;
    } days[] = {
        {1, 1, "Fri", sunday},  {1, 11, "Mon", sunday},  {1, 12, "Tue", text},   {2, 11, "Thu", sunday},
        {2, 23, "Tue", sunday}, {3, 22, "Mon", sunday},  {3, 23, "Tue", text},   {4, 29, "Thu", sunday},
        {5, 3, "Mon", sunday},  {5, 4, "Tue", sunday},   {5, 5, "Wed", sunday},  {5, 6, "Thu", text},
        {7, 19, "Mon", sunday}, {8, 11, "Wed", sunday},  {9, 20, "Mon", sunday}, {9, 22, "Wed", text},
        {9, 23, "Thu", sunday}, {10, 11, "Mon", sunday}, {11, 3, "Wed", sunday}, {11, 23, "Tue", sunday},
        {12, 23, "Thu", text},
    };
    for (const auto& d : days) {
        s.system().setClock(2027, d.month, d.day, 12, 0, 0);
        EXPECT_EQ(weekdayColour(s.holdHotkey(), d.weekday), d.colour) << "2027-" << d.month << "-" << d.day;
    }
}

} // namespace
