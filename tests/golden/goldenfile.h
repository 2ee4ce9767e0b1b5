// The golden files (tests/golden/*.golden): scenarios, each a machine's setup and its command lines, with
// what the program printed for each command. The file's own header says how they are written.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "golden/replay.h"

namespace golden {

struct Recorded {
    std::string summary; // the "= ..." line without "= "
    std::string out, err, fault;
};

struct Scenario {
    std::string name;
    std::filesystem::path file;
    int line = 0; // of its "scenario:" line
    Setup setup;
    std::vector<Command> commands;
    std::vector<Recorded> recorded; // one for each command; empty fields where the file has none
};

struct GoldenFile {
    std::filesystem::path path;
    std::vector<std::string> lines; // as read, without line ends
    std::vector<Scenario> scenarios;
    // For each line: whether it belongs to a command's recorded result (an update writes those anew), and for
    // a "> " line the scenario and the command it is (else -1, -1).
    std::vector<bool> resultLine;
    std::vector<std::pair<int, int>> commandAt;
};

// Throws std::runtime_error naming the file and line of what is malformed.
GoldenFile readGoldenFile(const std::filesystem::path& path);
// The file with every command's result written from outcomes (one vector for each scenario, one outcome
// for each command); everything else stays as it was.
std::string rewrittenGoldenFile(const GoldenFile& file, const std::vector<std::vector<Outcome>>& outcomes);
// The golden files of the source tree, in name order.
std::vector<std::filesystem::path> goldenFiles(const std::filesystem::path& folder);

// Where the recorded result of a command and what the program did now differ, for the reader; empty when
// they agree byte for byte.
std::string differenceFrom(const Recorded& recorded, const Outcome& now);

} // namespace golden
