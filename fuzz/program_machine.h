// The machine a fuzz target runs the program on: drive A: a temporary folder holding a program file, the
// machine booted on it and booted afresh every so many inputs. Every run of the program makes the CPU core
// translate the program's code anew, and the core gives that memory back only when it closes, so one machine
// kept for every input would grow past the fuzzer's memory limit within a minute.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "runtime/program_fixture.h"

namespace fuzzing {

class ProgramMachine {
  public:
    explicit ProgramMachine(const std::vector<uint8_t>& program) : drive_(program) {}

    // The machine for the next input: the one the last input ran on, or a new one every rebootEvery inputs.
    sim::System& next() {
        if (inputs_++ % rebootEvery == 0) {
            system_.reset();
            system_ = programtest::boot(drive_);
            system_->setClock(2024, 5, 10, 12, 0, 0);
        }
        return *system_;
    }
    const programtest::Drive& drive() const { return drive_; }

    // The one machine of the process with the program file, made at the first call and never destroyed (the
    // machine's registries go before it at exit); its drive is removed at exit.
    static ProgramMachine& of(const std::vector<uint8_t>& program) {
        static ProgramMachine* machine = nullptr;
        if (machine == nullptr) {
            machine = new ProgramMachine(program);
            std::atexit([] { std::filesystem::remove_all(machine->drive_.path()); });
        }
        return *machine;
    }

  private:
    static constexpr uint64_t rebootEvery = 500;
    programtest::Drive drive_;
    std::unique_ptr<sim::System> system_;
    uint64_t inputs_ = 0;
};

} // namespace fuzzing

// AddressSanitizer keeps the call stack of every allocation for good; the CPU core allocates from code it
// translated, whose addresses differ from one translation to the next, so full stacks would grow without
// bound. Four frames still name the machine's routine that allocated. (Each fuzz target includes this
// header once.)
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=4";
}
