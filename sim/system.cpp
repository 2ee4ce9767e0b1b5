// The whole machine as one object: boot, the runs of programs and command lines with their captured output,
// and the state file.
#include "sim/system.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "sim/dos/console.h"
#include "sim/dos/kernel.h"
#include "sim/shell/shell.h"

namespace sim {

namespace {

constexpr std::array<char, 8> stateMagic{'P', 'C', '9', '8', 'S', 'T', 'A', 'T'};
// 2: the slave 8259A; 3: the CPU registers; 4: the prompt in real code; 5: the interval timer;
// 6: the interrupts not yet back; 8: the shell's echo state and errorlevel; 9: the names the shell said were
// hidden by a twin differing in case; 10: the processor
constexpr uint32_t stateVersion = 10;
constexpr size_t stateHeaderSize = stateMagic.size() + sizeof(uint32_t);
constexpr size_t checksumSize = sizeof(uint64_t);

} // namespace

// A check sum over the state, eight bytes a step (a state is over a megabyte): FNV-1a on 64-bit words.
uint64_t stateCheckSum(const uint8_t* data, size_t n) {
    uint64_t h = 0xCBF29CE484222325u;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        h = (h ^ word) * 0x100000001B3u;
    }
    for (; i < n; ++i) h = (h ^ data[i]) * 0x100000001B3u;
    return h;
}

namespace {

std::filesystem::path checkedDrive(std::filesystem::path driveA) {
    std::error_code ec;
    if (!std::filesystem::is_directory(driveA, ec))
        throw std::runtime_error("drive A: needs a folder, which is missing or a file: " + driveA.string());
    return std::filesystem::absolute(driveA);
}

} // namespace

KeysHoldRoutine::KeysHoldRoutine(std::vector<uint8_t> held)
    : std::runtime_error("a routine runs above the prompt while keys are held"), keys(std::move(held)) {}

struct System::Parts {
    std::unique_ptr<Machine> machine;
    std::unique_ptr<dos::Console> console;
    std::unique_ptr<dos::Kernel> kernel;
    std::unique_ptr<Shell> shell;
    int runDepth = 0; // runs in progress; the outermost one collects the output
};

System::System() : parts_(std::make_unique<Parts>()) {}

// The parts of a machine, not yet booted.
void System::assemble(const BootConfig& config, std::filesystem::path driveA) {
    Parts& p = *parts_;
    p.machine = std::make_unique<Machine>(config);
    p.console = std::make_unique<dos::Console>(*p.machine);
    p.kernel = std::make_unique<dos::Kernel>(*p.machine, *p.console, checkedDrive(std::move(driveA)));
    p.shell = std::make_unique<Shell>(*this);
}

System::System(const BootConfig& config, std::filesystem::path driveA) : System() {
    assemble(config, std::move(driveA));
    parts_->console->reset();
    parts_->kernel->boot();
    parts_->shell->runAutoexec();
    parts_->shell->prompt();
}

System::~System() = default;

Machine& System::machine() {
    parts_->machine->makeCurrent();
    return *parts_->machine;
}
dos::Kernel& System::kernel() {
    machine();
    return *parts_->kernel;
}
dos::Console& System::console() {
    machine();
    return *parts_->console;
}
Shell& System::shell() {
    machine();
    return *parts_->shell;
}

// ---------------------------------------------------------------- runs

// Collects what the run writes to handles 1 and 2; a run inside another (the shell running a program)
// leaves the collecting to the outer one.
struct System::Run {
    explicit Run(System& s) : parts(*s.parts_), kernel(s.kernel()) {
        if (parts.runDepth++ == 0) {
            s.leavePrompt();
            kernel.capturedOutput().clear();
            kernel.capturedErrors().clear();
        }
    }
    ~Run() { --parts.runDepth; }
    RunResult result(int exitCode, bool stayedResident) const {
        return RunResult{exitCode, kernel.capturedOutput(), kernel.capturedErrors(), stayedResident};
    }
    Parts& parts;
    dos::Kernel& kernel;
};

RunResult System::exec(std::string_view commandLine, bool echo) {
    if (std::vector<uint8_t> held = keysHoldingARoutine(); !held.empty())
        throw KeysHoldRoutine(std::move(held));
    Run run(*this);
    if (echo) {
        const std::string echoed = std::string(commandLine) + "\r\n";
        parts_->console->write(reinterpret_cast<const uint8_t*>(echoed.data()), echoed.size());
    }
    const std::string line = parts_->console->takeLineBegun() + std::string(commandLine);
    const uint32_t ended = run.kernel.endCount();
    const int code = parts_->shell->run(line);
    const bool resident = run.kernel.endCount() != ended && run.kernel.lastEnd().stayedResident;
    parts_->shell->prompt();
    return run.result(code, resident);
}

RunResult System::outputSoFar() {
    return RunResult{0, kernel().capturedOutput(), kernel().capturedErrors(), false};
}

RunResult System::runProgram(std::string_view dosPath, std::string_view tail) {
    Run run(*this);
    const dos::ProcessEnd end = run.kernel.execute(dosPath, tail);
    return run.result(end.exitCode, end.stayedResident);
}

RunResult System::runAsProgram(std::string_view dosPath, std::string_view tail,
                               std::function<void(platform::Regs&)> body) {
    Run run(*this);
    const dos::ProcessEnd end = run.kernel.execute(dosPath, tail, body);
    return run.result(end.exitCode, end.stayedResident);
}

// DOS waits at its prompt in the console's loop of real code, entered as a call the machine may leave cut
// short: then it stays running (InDOS up), and the next wait goes on with it.
void System::runPrompt(dos::Console::PromptWork work, uint64_t until) {
    Machine& m = machine();
    dos::Console& console = *parts_->console;
    if (console.promptWork() == dos::Console::PromptWork::none) m.startCall(dos::Console::promptLoop());
    console.setPromptWork(work, until);
    m.resume();
    console.setPromptWork(dos::Console::PromptWork::none);
}

// A command needs DOS back from its prompt: a wait left running ends (its routines return first).
void System::leavePrompt() {
    if (parts_->console->promptWork() != dos::Console::PromptWork::none && machine().depth() == 0)
        runPrompt(dos::Console::PromptWork::wait, parts_->machine->now());
}

void System::wait(uint64_t duration) {
    if (duration == 0 && parts_->console->promptWork() == dos::Console::PromptWork::none) return;
    const uint64_t until = machine().now() + duration;
    for (;;) {
        runPrompt(dos::Console::PromptWork::wait, until);
        const std::optional<std::string> line = parts_->console->takeTypedLine();
        if (!line) return;
        exec(*line, false);
        if (parts_->machine->now() >= until) return;
    }
}

bool System::atPrompt() {
    const dos::Console& c = console();
    return parts_->runDepth == 0 && (c.promptWork() == dos::Console::PromptWork::none || c.inPromptLoop());
}

std::vector<uint8_t> System::keysHoldingARoutine() {
    if (parts_->runDepth != 0 || atPrompt()) return {}; // a command runs, or DOS waits there itself
    return parts_->machine->keysHeld();
}

bool System::waitsForKeys() {
    return console().waitsForKey() || biosWaitsForKey(*parts_->machine);
}

bool System::canStopHere() {
    return console().promptWork() != dos::Console::PromptWork::none && parts_->machine->betweenInstructions();
}

void System::setClock(int year, int month, int day, int hour, int minute, int second) {
    kernel().setClock(year, month, day, hour, minute, second);
}

// ---------------------------------------------------------------- state

// The file: magic, format version, every part's state in a fixed order, a check sum of all that.
void System::save(const std::filesystem::path& stateFile) {
    machine();
    Serializer s;
    std::array<char, 8> magic = stateMagic;
    uint32_t version = stateVersion;
    s.raw(magic.data(), magic.size());
    s(version);
    serializeParts(s);
    std::vector<uint8_t> bytes = s.bytes();
    const uint64_t sum = stateCheckSum(bytes.data(), bytes.size());
    for (size_t i = 0; i < checksumSize; ++i) bytes.push_back(static_cast<uint8_t>(sum >> (8 * i)));

    std::filesystem::path temporary = stateFile;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
            throw std::runtime_error("cannot write the state file " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, stateFile);
}

void System::serializeParts(Serializer& s) {
    Parts& p = *parts_;
    s(*p.machine);
    s(*p.kernel);
    s(*p.console);
    s(*p.shell);
}

std::unique_ptr<System> System::load(const std::filesystem::path& stateFile, std::filesystem::path driveA) {
    const std::string name = stateFile.string();
    std::ifstream in(stateFile, std::ios::binary);
    if (!in) throw StateError("cannot read the state file " + name);
    in.seekg(0, std::ios::end);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) throw StateError("cannot read the state file " + name);
    if (bytes.size() < stateHeaderSize + checksumSize ||
        !std::equal(stateMagic.begin(), stateMagic.end(), bytes.begin()))
        throw StateError(name + " is not a machine state file");
    uint32_t version = 0;
    std::memcpy(&version, bytes.data() + stateMagic.size(), sizeof version);
    if (version != stateVersion)
        throw StateError(name + " has state format version " + std::to_string(version) +
                         "; this machine reads version " + std::to_string(stateVersion));
    uint64_t sum = 0;
    std::memcpy(&sum, bytes.data() + bytes.size() - checksumSize, checksumSize);
    bytes.resize(bytes.size() - checksumSize);
    if (stateCheckSum(bytes.data(), bytes.size()) != sum) throw StateError(name + " is truncated or damaged");

    // The boot configuration leads the machine's own state; the machine is built with it, then loaded.
    BootConfig config;
    Serializer peek(std::vector<uint8_t>(bytes.begin() + stateHeaderSize,
                                         bytes.begin() + std::min(bytes.size(), stateHeaderSize + 64)));
    peek(config);

    std::unique_ptr<System> system(new System());
    system->assemble(config, std::move(driveA));
    Serializer s(std::move(bytes));
    std::array<char, 8> magic;
    s.raw(magic.data(), magic.size());
    s(version);
    try {
        system->serializeParts(s);
    } catch (const StateError& e) {
        throw StateError(name + ": " + e.what());
    }
    if (!s.atEnd()) throw StateError(name + " holds more than a machine state");
    system->machine();
    return system;
}

} // namespace sim
