// A small COMMAND at the "A>" prompt: runs program files, batch files and the built-ins, with the standard
// handles redirected as COMMAND redirects them.
//
//   shell.cpp      the command line: redirection, the built-ins' table, the program search; SET, PATH, VER,
//                  CLS, ECHO, MEM
//   builtins.cpp   the file built-ins: DIR, TYPE, COPY, DEL/ERASE, REN, MD, CD, RD
//   clock.cpp      DATE and TIME
//   batch.cpp      batch files and the commands that steer them
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/serializer.h"

namespace sim {

class System;
namespace dos {
struct DirectoryEntry;
class Kernel;
} // namespace dos

class Shell {
  public:
    explicit Shell(System& system);
    // Carries out one command line; returns the exit code of the program it ran, or the built-in's.
    int run(std::string_view line);
    // Prints the prompt on the console: "A>", or as the variable PROMPT forms it.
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
    int version(std::string_view);
    int directory(std::string_view arguments);
    int typeFile(std::string_view arguments);
    int clearScreen(std::string_view);
    int echo(std::string_view arguments);
    int memory(std::string_view);
    int runProgramFile(std::string_view name, std::string_view tail);
    std::optional<std::string> findProgram(std::string_view name) const;
    void print(std::string_view text);
    void printError(std::string_view text);

    // ---- the command line and the built-ins (shell.cpp, builtins.cpp, clock.cpp)
    // Carries out a command with its redirections already made.
    int dispatch(std::string_view command);
    int copy(std::string_view arguments);
    int erase(std::string_view arguments);
    int rename(std::string_view arguments);
    int makeDirectory(std::string_view arguments);
    int changeDirectory(std::string_view arguments);
    int removeDirectory(std::string_view arguments);
    int directoryCommand(std::string_view arguments, void (dos::Kernel::*operation)(std::string_view),
                         const char* refusal);
    int date(std::string_view arguments);
    int time(std::string_view arguments);
    int askClock(std::string_view question, std::string_view invalid, bool (Shell::*set)(std::string_view));
    bool setDate(std::string_view text);
    bool setTime(std::string_view text);
    // The clock and the version as DATE, TIME, VER and the prompt's $D, $T, $V show them.
    std::string dateText() const;
    std::string timeText() const;
    std::string versionText() const;
    // A line read from standard input (a file when it is redirected), without its CR LF; nothing at its end.
    std::optional<std::string> readLine();
    std::string readHandle(uint16_t handle, uint16_t count);
    // What a character device (CON, NUL) gives up to its end of file (^Z), for COPY CON FILE.
    std::optional<std::string> readDevice(const std::string& name);
    // A DOS call of the shell's file work failed: DOS's message for it on standard error; exit code 1.
    int fail(std::string_view message);
    std::string promptText() const;
    // Says once for each name which host file drive A: shows where two differ only in case.
    void reportCaseClashes();
    struct FileSet;
    FileSet filesNamed(const std::string& spec) const;
    bool anyFileNamed(const std::string& spec) const;
    std::optional<std::string> writeCopy(const std::string& target, const std::string& bytes,
                                         const dos::DirectoryEntry* stamp);
    int combine(const std::vector<FileSet>& sets, const std::string& target);
    bool samePlace(const std::string& a, const std::string& b) const;
    bool isDevice(const std::string& path) const;
    // COPY's last line; exit code 1 when nothing was copied.
    int copied(unsigned files);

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
    bool blankLineBeforePrompt_ = false;           // a command ran since the last prompt
    std::vector<std::string> caseClashesReported_; // DOS paths whose hidden host twins were named
};

} // namespace sim
