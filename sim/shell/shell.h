// A small COMMAND at the "A>" prompt: runs program files and a few built-ins.
#pragma once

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
    System& system_;
};

} // namespace sim
