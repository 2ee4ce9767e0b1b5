// Runs a program file in fresh machines, one setup (boot options, clock, drive files) and a sequence of
// command lines, and records what each command left: standard output, standard error, exit code, whether it
// stayed resident and which multiplex ID answers with the program's signature afterwards. Shared by the
// golden test and the differential runner; also the text form the golden files keep those bytes in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace golden {

// ---------------------------------------------------------------- bytes as text

// The bytes as lines of UTF-8 text: Shift-JIS characters converted (only where converting back gives the
// same bytes), CR LF ends a line, and every other byte that is no printable character is an escape: \\ the
// backslash, \t TAB, \e ESC, \r a lone CR, \n a lone LF, \xHH any other byte, \x20 a blank that ends a line
// (so that no editor can take it). A last line that has no CR LF behind it ends in a lone backslash.
std::vector<std::string> encodeLines(const std::string& bytes);
// The bytes of encodeLines' lines, exactly. Throws std::invalid_argument on a malformed escape or a
// character that has no Shift-JIS form.
std::string decodeLines(const std::vector<std::string>& lines);
// One line's escapes without the line-end rules: for command lines.
std::string encodeText(const std::string& bytes);
std::string decodeText(const std::string& text);

// ---------------------------------------------------------------- a run

struct DriveFile {
    std::string path; // on drive A:, DOS style: "HOLIDAY.TBL", "TBL\HOLIDAY.TBL"
    std::string bytes;
};

struct Setup {
    std::vector<std::string> boot;             // boot options as pc98sim takes them, and --foreign-dos
    std::string clock = "2027-05-15T12:00:00"; // the machine's date and time at boot
    std::string programName = "TOKIPOP.EXE";   // the program file on A: ("BIN\TOKIPOP.EXE"), its mtime fixed
    std::vector<uint8_t> defaults; // the stored defaults behind the marker in that file; empty: as built
    std::vector<DriveFile> files;
};

// A key going down or up while the next command runs, DURATION after its start ("after 500ms press RETURN").
struct KeyStep {
    std::string source;
};

struct Command {
    std::vector<KeyStep> keys;
    std::string line; // Shift-JIS
};

struct Outcome {
    enum class End : uint8_t { exited, timeLimit, machineFault, notRun };
    End end = End::exited;
    int exitCode = 0;
    bool stayedResident = false;
    int copyId = 0; // the multiplex ID answering with the signature after the command, 0 when none
    std::string out, err;
    std::string fault; // the machine's report when it stopped
    // The state of memory after the command, for the differential runner: the copy's settings area and the
    // bytes of its memory block, and the memory chain, as text.
    std::string memory;
    bool operator==(const Outcome&) const = default;
};

// The one-line summary the golden files keep: "exit 0, stayed resident, copy C0".
std::string summaryOf(const Outcome& outcome);

// Runs the commands on a new machine booted as the setup says, with program as A:\<programName>. After a
// command that stopped the machine (time limit, fault) the rest are not run.
std::vector<Outcome> replay(const std::vector<uint8_t>& program, const Setup& setup,
                            const std::vector<Command>& commands);

std::vector<uint8_t> readProgram(const std::filesystem::path& file);

// Where two outcomes differ, for a reader: the field, and for a stream the first differing line of both.
std::string describeDifference(const Outcome& expected, const Outcome& actual, const char* expectedName,
                               const char* actualName);

} // namespace golden
