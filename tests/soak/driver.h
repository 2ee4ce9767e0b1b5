// A PC-98 user's day with TOKIPOP resident, played on the simulated machine from a seed: commands at the
// prompt, typing, the hotkey held for a while, changes to the resident copy, its release and a new
// installation, Windows coming and going, the clock set across midnight, month and year ends, the machine
// saved and loaded, DOS failing on purpose. After every step the program's promises are checked; the first
// one broken ends the run with a report that says how to replay it with pc98sim.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace soak {

struct Options {
    uint64_t seed = 1;
    uint64_t virtualTime = 0;           // how much of the machine's time to play, in ns
    std::filesystem::path program;      // the TOKIPOP.EXE to install
    std::filesystem::path testPrograms; // a folder of real test programs (*.COM) for the drive, if any
    std::filesystem::path pc98sim;      // the front end named in the replay
    std::filesystem::path workFolder;   // drive folders and the replay's files; kept when a promise breaks
};

struct Report {
    bool passed = true;
    // The broken promise, the action it broke at, and the pc98sim command lines from the last installation
    // on.
    std::string failure;
    uint64_t virtualTime = 0; // played, in ns
    uint32_t days = 0;        // machines booted
    uint32_t actions = 0;
    uint32_t installations = 0;
    uint32_t windowsSeen = 0;         // checks made while a window was open
    uint32_t reloadsInsideWindow = 0; // machines saved with a window open and run on from the state file
    uint32_t windowsOverPrograms = 0; // windows popped up over a running real program, all promises kept
    // Every step in order with the time it ran at: two runs of one seed give the same trace.
    std::string trace;
};

Report play(const Options& options);

} // namespace soak
