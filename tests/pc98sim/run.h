// Runs the built pc98sim (or console) executable and collects what it printed and its exit code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pc98simtest {

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

// Runs TOKIPOP_BUILD_DIR/program with the arguments, standard input from input.
Outcome runProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& input = "");
inline Outcome pc98sim(const std::vector<std::string>& arguments) {
    return runProgram("pc98sim", arguments);
}

// A fresh empty folder for one test, removed with the object.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    std::filesystem::path path;
};

std::string readBytes(const std::filesystem::path& file);

} // namespace pc98simtest
