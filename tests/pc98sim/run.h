// Runs the built pc98sim (or console) executable and collects what it printed and its exit code.
#pragma once

#include <filesystem>
#include <optional>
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

// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

// An environment variable set or unset (value null) for one test, put back afterwards.
struct ScopedEnv {
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    const char* name;
    std::optional<std::string> was;
};

} // namespace pc98simtest
