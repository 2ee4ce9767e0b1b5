// Damaged machine state files that still carry a valid check sum: loading one must either refuse it with a
// clear error or give a machine that runs a command at the prompt (a machine fault or the time limit being
// the worst that may happen), never a crash. The input edits the state that follows the machine's memory (the
// devices, the DOS kernel, the console and the shell), where a wrong byte changes structure, not just data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

#include "sim/system.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t checkSumSize = 8;

struct Base {
    fs::path folder;
    std::vector<uint8_t> body; // the saved state without its check sum
    size_t editable = 0;       // where the state behind the machine's memory begins
};

Base& base() {
    static Base b;
    if (!b.body.empty()) return b;
    b.folder = fs::temp_directory_path() / ("tokipop-fuzz-state-" + std::to_string(::getpid()));
    fs::create_directories(b.folder);
    std::atexit([] { fs::remove_all(b.folder); });
    {
        sim::System system(sim::BootConfig{}, b.folder);
        system.exec("ECHO ready");
        system.save(b.folder / "base.state");
    }
    std::ifstream in(b.folder / "base.state", std::ios::binary);
    b.body.assign(std::istreambuf_iterator<char>(in), {});
    b.body.resize(b.body.size() - checkSumSize);
    sim::Serializer config;
    sim::BootConfig{}.serialize(config);
    const size_t header = 8 + 4; // magic and format version
    b.editable = header + config.bytes().size() + sim::Machine::memorySize + sim::Machine::memorySlack;
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Base& b = base();
    std::vector<uint8_t> bytes = b.body;
    // Each input record: a 2-byte offset into the editable part and the byte to put there; a last odd byte
    // cuts that many bytes off the end.
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const size_t at = b.editable + (data[i] | (data[i + 1] << 8)) % (bytes.size() - b.editable);
        bytes[at] = data[i + 2];
    }
    if (i < size) bytes.resize(bytes.size() - std::min<size_t>(data[i], bytes.size() - b.editable));
    const uint64_t sum = sim::stateCheckSum(bytes.data(), bytes.size());
    for (size_t k = 0; k < checkSumSize; ++k) bytes.push_back(static_cast<uint8_t>(sum >> (8 * k)));
    const fs::path file = b.folder / "input.state";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    std::unique_ptr<sim::System> system;
    try {
        system = sim::System::load(file, b.folder);
    } catch (const std::exception&) {
        return 0; // refused with a message: what a damaged file should get
    }
    try {
        system->machine().setDeadline(system->machine().now() + 2 * sim::second);
        system->exec("VER");
    } catch (const sim::MachineFault&) {
    } catch (const sim::TimeLimitReached&) {
    } catch (const std::exception&) {
    }
    return 0;
}
