// A small COMMAND at the "A>" prompt: runs program files and a few built-ins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/core/serializer.h"

namespace sim {

class System;

class Shell {
  public:
    explicit Shell(System& system);
    // Carries out one command line; returns the exit code of the program it ran, or the built-in's.
    int run(std::string_view line);
    // Prints the prompt ("A>" with the current drive) on the console.
    void prompt();
    void serialize(Serializer& s);

  private:
    // Built-ins; each returns its exit code.
    int set(std::string_view arguments);
    int path(std::string_view arguments);
    int version();
    int directory(std::string_view arguments);
    int typeFile(std::string_view arguments);
    int clearScreen();
    int echo(std::string_view arguments);
    int memory();
    int runProgramFile(std::string_view name, std::string_view tail);
    std::optional<std::string> findProgram(std::string_view name) const;
    void print(std::string_view text);
    void printError(std::string_view text);

    System& system_;
    bool blankLineBeforePrompt_ = false; // a command ran since the last prompt
};

} // namespace sim
