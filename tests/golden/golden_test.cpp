// The program held to its golden files: every scenario of tests/golden/*.golden replayed on the built
// TOKIPOP.EXE, on an 80386, an 80286 and a V30 machine (a scenario that boots its own processor on that one
// only), each command's standard output, standard error, exit code and residency compared byte for
// byte with what the file recorded. `test_golden --update` records them afresh from the built program;
// `test_golden --program FILE` holds another program file to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

#include "golden/goldenfile.h"
#include "golden/replay.h"

namespace golden {
// The scenario by its name in the test's listing.
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.file.filename().string() << ": " << s.name;
}
} // namespace golden

namespace {

namespace fs = std::filesystem;
using namespace golden;

const fs::path sourceFolder = fs::path(TOKIPOP_SOURCE_DIR) / "tests" / "golden";
const fs::path builtProgramFile = fs::path(TOKIPOP_BUILD_DIR) / "TOKIPOP.EXE";
// The program the scenarios replay on: the built one, or another file named by --program.
fs::path testedProgramFile = builtProgramFile;

std::vector<Scenario> allScenarios() {
    std::vector<Scenario> all;
    for (const fs::path& p : goldenFiles(sourceFolder)) {
        GoldenFile f = readGoldenFile(p);
        all.insert(all.end(), f.scenarios.begin(), f.scenarios.end());
    }
    return all;
}

// A scenario on the processor it runs on: the one its boot options name, or the one the suite gives it.
struct ScenarioRun {
    Scenario scenario;
    std::string cpu; // as --cpu names it; empty for the scenario's own
};
void PrintTo(const ScenarioRun& run, std::ostream* os) {
    PrintTo(run.scenario, os);
    if (!run.cpu.empty()) *os << " (--cpu " << run.cpu << ")";
}

bool bootsItsOwnProcessor(const Scenario& s) {
    return std::find(s.setup.boot.begin(), s.setup.boot.end(), "--cpu") != s.setup.boot.end();
}

// Every processor the program accepts runs every scenario alike.
std::vector<ScenarioRun> allRuns() {
    std::vector<ScenarioRun> runs;
    for (const Scenario& s : allScenarios()) {
        if (bootsItsOwnProcessor(s)) {
            runs.push_back({s, ""});
            continue;
        }
        for (const char* cpu : {"386", "286", "v30"}) runs.push_back({s, cpu});
    }
    return runs;
}

std::string testNameOf(const ScenarioRun& run) {
    std::string name = run.scenario.file.stem().string() + "_" + run.scenario.name;
    if (!run.cpu.empty()) name += "_on_" + run.cpu;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class Golden : public testing::TestWithParam<ScenarioRun> {};

TEST_P(Golden, TheProgramPrintsWhatWasRecorded) {
    const Scenario& s = GetParam().scenario;
    golden::Setup setup = s.setup;
    if (!GetParam().cpu.empty()) setup.boot.insert(setup.boot.end(), {"--cpu", GetParam().cpu});
    const std::vector<Outcome> outcomes = replay(readProgram(testedProgramFile), setup, s.commands);
    for (size_t i = 0; i < s.commands.size(); ++i) {
        const std::string difference = differenceFrom(s.recorded[i], outcomes[i]);
        if (!difference.empty())
            ADD_FAILURE() << s.file.filename().string() << ", scenario \"" << s.name << "\" (line " << s.line
                          << ")" << (GetParam().cpu.empty() ? "" : " on --cpu " + GetParam().cpu)
                          << ", command " << i + 1 << ": " << encodeText(s.commands[i].line) << "\n"
                          << difference;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Golden, testing::ValuesIn(allRuns()),
                         [](const testing::TestParamInfo<ScenarioRun>& info) {
                             return testNameOf(info.param);
                         });

// The text form gives every byte string back exactly: each single byte and each lead byte with each byte
// after it, at the end of a line and inside one, with and without the line's CR LF.
TEST(GoldenText, EveryByteComesBackExactly) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string pair{static_cast<char>(a), static_cast<char>(b)};
            for (const std::string& bytes : {pair, pair + "\r\n", "x" + pair + "y\r\nz"}) {
                const std::vector<std::string> lines = encodeLines(bytes);
                ASSERT_EQ(decodeLines(lines), bytes) << encodeText(bytes);
                for (const std::string& l : lines) ASSERT_FALSE(l.ends_with(" ")) << encodeText(bytes);
            }
        }
    }
}

TEST(GoldenText, ReadableWhereTheBytesAllowIt) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"\t\x95\x5C\x8E\xA6\x83\x5E\x83\x43\x83\x76 : \r\n", {"\\t表示タイプ :\\x20"}},
        {"\x1B[31mSun\x1B[0m\r\n\r\n", {"\\e[31mSun\\e[0m", ""}},
        {"A>\r", {"A>\\r\\"}},
        {"\\\n", {"\\\\\\n\\"}},
        // NEC's row 13 characters convert to Unicode and back to other bytes: kept as escapes
        {"\xED\x40\r\n", {"\\xED@"}},
        {"\x80\xA0\xB1\xFD", {"\\x80\\xA0ｱ\\xFD\\"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeLines(c.bytes), c.lines) << encodeText(c.bytes);
        EXPECT_EQ(decodeLines(c.lines), c.bytes);
    }
    EXPECT_THROW(decodeLines({"\\q"}), std::invalid_argument);
    EXPECT_THROW(decodeLines({"a\\", "b"}), std::invalid_argument) << "only the last line goes on";
}

// Replays every scenario and writes each golden file back with the results of now.
int update() {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<uint8_t> program = readProgram(builtProgramFile);
    size_t scenarios = 0, commands = 0;
    for (const fs::path& p : goldenFiles(sourceFolder)) {
        const GoldenFile f = readGoldenFile(p);
        std::vector<std::vector<Outcome>> outcomes;
        for (const Scenario& s : f.scenarios) {
            outcomes.push_back(replay(program, s.setup, s.commands));
            commands += s.commands.size();
        }
        scenarios += f.scenarios.size();
        const std::string text = rewrittenGoldenFile(f, outcomes);
        std::ofstream(p, std::ios::binary) << text;
        std::cout << p.filename().string() << ": " << f.scenarios.size() << " scenarios\n";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "recorded " << scenarios << " scenarios, " << commands << " commands of "
              << builtProgramFile.string() << " in " << seconds << " s\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--program") {
        testedProgramFile = argv[2];
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    if (argc == 2 && std::string(argv[1]) == "--update") {
        try {
            return update();
        } catch (const std::exception& e) {
            std::cerr << "test_golden: " << e.what() << "\n";
            return 1;
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
