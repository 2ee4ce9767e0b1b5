// What the front ends share around the steps: their command-line options, booting or loading the machine,
// saving it, and their exit codes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/script/steps.h"

namespace sim {
class System;
}

namespace sim::script {

namespace exitCode {
inline constexpr int usage = 64;    // the command line is not as the usage text says
inline constexpr int badInput = 65; // a step or option value names what does not exist; a damaged state file
inline constexpr int noInput = 66;  // the drive folder or the state file cannot be read
inline constexpr int unavailable = 69;  // the fonts or the display are missing
inline constexpr int internal = 70;     // the front end itself failed
inline constexpr int cannotCreate = 73; // a file a step writes (a screenshot) could not be written
inline constexpr int notSaved = 74;     // the state file could not be written
inline constexpr int refused = 75;      // an exec refused: keys hold a pop-up open above the prompt
inline constexpr int inputEnded = 76;   // the console's input ended while a program waited for keys
inline constexpr int timeLimit = 124;
inline constexpr int machineFault = 125;
} // namespace exitCode

// The drive folder or the state file cannot be read.
struct NoInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Boot options given with the state file of a machine booted earlier with others: they cannot change it.
struct BootOptionsDiffer : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The state file could not be saved where it was asked for (its folder is missing or not writable).
struct NotSavedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::optional<std::filesystem::path> stateFile;
    std::filesystem::path driveA;
    bool raw = false;
    uint64_t execLimit = 60 * second;
    BootConfig boot;
    std::vector<std::string> bootOptionsGiven; // the boot options on the command line, by name
    std::vector<Step> steps;                   // the arguments after the options
};

// Parses the options (either "--name VALUE" or "--name=VALUE"); the first argument that is no option starts
// the steps when takesSteps (each is parsed), else it is a usage error. Throws UsageError or InputError.
Options parseOptions(const std::vector<std::string>& arguments, bool takesSteps);

// The options and boot options both front ends take, for their usage texts.
extern const char* const optionsUsage;

// A machine kept in a state file goes on as it was booted: each boot option given with it must say what the
// machine was booted with. Throws BootOptionsDiffer naming those that differ and how to boot anew.
void checkBootOptions(const Options& options, const BootConfig& booted);

// Loads the machine from the state file when it exists, else boots a new one. Before anything runs it makes
// sure that the machine can be saved back and that the boot options given are the loaded machine's
// (checkBootOptions): throws BootOptionsDiffer, InputError for a damaged state file (the file is left as
// it is), NoInputError for a drive that is no folder or a state file that cannot be read (a folder, say),
// NotSavedError for a state file whose folder is missing or not writable.
std::unique_ptr<System> openSystem(const Options& options);

// A front end's run ends early: the message goes to standard error, the code is the exit code, and the
// machine is not saved.
struct Stop {
    int code;
    std::string message;
};

// The frame of a front end: parses the options (--help prints the usage), opens the machine (the program's
// routines must be known to the machine before), runs body, and saves the machine when body returned. Every
// failure becomes a message "NAME: ..." on standard error and its exit code; a usage error also prints the
// usage text. body returns the exit code; it may throw Stop, TimeLimitReached, MachineFault.
int runFrontEnd(const char* name, int argc, char** argv, bool takesSteps, const std::string& usage,
                const std::function<int(System&, const Options&)>& body);

// The folder this executable lies in: the build folder, where drive-a (drive A: by default) lies.
std::filesystem::path executableFolder();

} // namespace sim::script
