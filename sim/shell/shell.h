// A small COMMAND at the "A>" prompt: runs program files and a few built-ins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

    // ---- batch files (batch.cpp)
    // A new machine's boot: A:\AUTOEXEC.BAT, when drive A: has one, runs as COMMAND runs it before the first
    // prompt. It has the virtual time a command line has at most; past it the boot fails with a MachineFault
    // that says so.
    void runAutoexec();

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

    // ---- batch files (batch.cpp)
    // A batch file being run: its DOS path, its parameters (%0 the file itself, then the words of its
    // command tail, SHIFT taking the first away), the byte offset of its next line, and the echo state its
    // caller had, which comes back when the file ends.
    struct BatchFile {
        std::string path;
        std::vector<std::string> parameters;
        size_t shifted = 0;
        size_t next = 0;
        bool echoBefore = true;
    };
    // Runs a batch file found by the program search. Typed at the prompt (or CALLed) it runs to its end; a
    // line of a running batch that names another one, without CALL, ends the first and goes on in the new.
    int runBatchFile(const std::string& dosPath, std::string_view tail);
    // The commands that steer batch files (ECHO ON/OFF and ECHO's state, REM, GOTO, IF, PAUSE, CALL, SHIFT),
    // or nothing for a word they do not take.
    std::optional<int> runBatchCommand(const std::string& word, std::string_view tail);
    int runBatches();
    void runBatchLine(std::string line);
    std::optional<std::string> nextBatchLine(BatchFile& file);
    std::optional<std::string> batchText(const BatchFile& file);
    std::string expandBatchLine(std::string_view line, const BatchFile& file) const;
    int goTo(std::string_view arguments);
    int ifCommand(std::string_view arguments);
    int pause();
    int call(std::string_view arguments);
    int shift();
    void readKey();

    std::vector<BatchFile> batches_; // the one typed first, each file it CALLed after it
    bool calling_ = false;           // CALL is starting a batch file: it runs nested, not in place
    bool echo_ = true;               // ECHO ON: the prompt is shown, and each batch line before it runs
    uint8_t errorLevel_ = 0;         // the exit code of the program that ran last, as IF ERRORLEVEL sees it

    System& system_;
    bool blankLineBeforePrompt_ = false; // a command ran since the last prompt
};

} // namespace sim
