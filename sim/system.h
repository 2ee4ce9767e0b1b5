// A whole PC-98 with MS-DOS booted on it: the machine, the DOS kernel, the console and the shell, as the
// front ends and the tests drive it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/machine.h"
#include "sim/dos/console.h"

namespace sim {

namespace dos {
class Kernel;
} // namespace dos
class Shell;

// What one program run left behind: its exit code and the raw bytes (Shift-JIS) it wrote to handles 1 and 2.
struct RunResult {
    int exitCode = 0;
    std::string out;
    std::string err;
    bool stayedResident = false; // ended with INT 21h 31h
};

// A command line refused because keys hold a routine open above the prompt (a pop-up whose hotkey is held):
// the machine would not be back at its prompt to run it before they are let go. Nothing ran.
struct KeysHoldRoutine : std::runtime_error {
    explicit KeysHoldRoutine(std::vector<uint8_t> held);
    std::vector<uint8_t> keys; // the scan codes held, in ascending order
};

// The check sum a state file ends with (8 bytes, little-endian) over all the bytes before it.
uint64_t stateCheckSum(const uint8_t* data, size_t n);

class System {
  public:
    // Boots a new machine with DOS; driveA is the host folder mounted as drive A: (the current drive).
    System(const BootConfig& config, std::filesystem::path driveA);
    // A machine saved by save(). Throws StateError for a file of another format version or a damaged one;
    // the file is left untouched.
    static std::unique_ptr<System> load(const std::filesystem::path& stateFile, std::filesystem::path driveA);
    ~System();

    // Saves the whole machine atomically: a new file, then a rename over the old one.
    void save(const std::filesystem::path& stateFile);

    Machine& machine();
    dos::Kernel& kernel();
    dos::Console& console();
    Shell& shell();

    // Runs a command line at the prompt as if typed and ended with RETURN: it goes on from a line begun at
    // the prompt (keys typed and read by a wait), is echoed on the screen unless echo is false, then carried
    // out by the shell. Throws KeysHoldRoutine, before anything runs, while keys hold a routine open above
    // the prompt (keysHoldingARoutine).
    RunResult exec(std::string_view commandLine, bool echo = true);
    // What the run in progress, or the last one, has written to handles 1 and 2 so far: a run the limit cut
    // short keeps what it printed.
    RunResult outputSoFar();
    // Loads and runs a program file (a DOS path such as A:\TOKIPOP.EXE) with the given command tail.
    RunResult runProgram(std::string_view dosPath, std::string_view tail);
    // Loads a program file as EXEC would (PSP, environment, image, registers), but runs body in place of its
    // entry routine, as the process. For tests of the program's routines that need a started process.
    RunResult runAsProgram(std::string_view dosPath, std::string_view tail,
                           std::function<void(platform::Regs&)> body);
    // Lets virtual time pass with DOS waiting for console input at the prompt, as COMMAND does: the keys
    // typed meanwhile are read, echoed and edited, and a line ended by RETURN is carried out there and then
    // (its output on the screen), after which the wait goes on. DOS waits in real code; a stop that cuts the
    // wait short (the front end's alarm throwing, a pop-up open) leaves it running, to go on at the next
    // wait, also in a machine saved and loaded meanwhile. A wait that goes on inside a routine (a pop-up
    // whose hotkey is held) ends only once the routine has returned; the alarm looks in meanwhile.
    void wait(uint64_t duration);
    // Whether no routine runs above the prompt: DOS waits there (or does nothing at all), and no line typed
    // there runs.
    bool atPrompt();
    // The keys held while a routine runs above DOS's wait at the prompt, as a pop-up open while its hotkey is
    // held; empty when DOS waits there itself, a command runs, or no key is held.
    std::vector<uint8_t> keysHoldingARoutine();
    // Whether what runs waits for the next key typed: a console call in DOS's wait loop, or INT 18h 00h in
    // the BIOS's, with no key buffered (a PAUSE, DATE asking for the date, a program reading keys).
    bool waitsForKeys();
    // While the front end's alarm runs: whether the machine can stop here and be saved, and the state goes on
    // from here when it is loaded (the CPU between two instructions of real code above the prompt's wait).
    bool canStopHere();
    // Sets the date and time the machine's clock shows now; it runs on with virtual time.
    void setClock(int year, int month, int day, int hour, int minute, int second);

  private:
    System();
    void assemble(const BootConfig& config, std::filesystem::path driveA);
    void serializeParts(Serializer& s);
    void runPrompt(dos::Console::PromptWork work, uint64_t until);
    void leavePrompt();
    struct Parts;
    struct Run;
    std::unique_ptr<Parts> parts_;
};

} // namespace sim
