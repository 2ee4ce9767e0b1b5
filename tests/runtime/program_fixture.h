// Runs TOKIPOP.EXE, or routines of the program inside its loaded image, on a booted machine.
#pragma once

#include <iconv.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/image.h"
#include "sim/system.h"

namespace programtest {

namespace fs = std::filesystem;

// A program file of the build, TOKIPOP.EXE unless named.
inline std::vector<uint8_t> builtProgram(const std::string& name = "TOKIPOP.EXE") {
    std::ifstream in(fs::path(TOKIPOP_BUILD_DIR) / name, std::ios::binary);
    if (!in) throw std::runtime_error(name + " has not been built");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where an offset of the program image lies in the file.
inline size_t fileOffset(uint32_t imageOffset) {
    return image::headerSize + imageOffset;
}

// Stores the file's TextBlock the other way (complemented <-> plain).
inline void flipTextBlock(std::vector<uint8_t>& file) {
    for (size_t i = 0; i < textBlock::size; ++i) file[fileOffset(image::textBlockOffset()) + i] ^= 0xFF;
}

// A host folder mounted as drive A:, holding one program file; removed with the object.
class Drive {
  public:
    explicit Drive(const std::vector<uint8_t>& program = builtProgram(),
                   const std::string& name = "TOKIPOP.EXE") {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("tokipop-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path_);
        std::ofstream out(path_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(program.data()),
                  static_cast<std::streamsize>(program.size()));
    }
    ~Drive() { fs::remove_all(path_); }
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

inline std::unique_ptr<sim::System> boot(const Drive& drive, const sim::BootConfig& config = {}) {
    return std::make_unique<sim::System>(config, drive.path());
}

// The body that runStarted puts in place of the command flow, behind a thunk of its own.
inline std::function<void(platform::Regs&)>& startedBody() {
    static std::function<void(platform::Regs&)> body;
    return body;
}
inline void runStartedBody(platform::Regs& r) {
    startedBody()(r);
}
inline constexpr sim::NativeId startedBodyId = sim::nativeIds::fixtureBase + 0x180;

// Runs the program file at dosPath as a process: its own start-up in real code first (the DOS and processor
// checks and the program's path, into the StartRecord; a refusal ends the process there), then body where
// the start-up calls the command flow's set-up, so that the body may go on with startUp. before, when given,
// runs in the process ahead of the start-up.
inline sim::RunResult runStarted(sim::System& system, const std::string& dosPath,
                                 const std::function<void(platform::Regs&)>& body,
                                 const std::string& tail = "", const std::function<void()>& before = {}) {
    sim::registerNative(startedBodyId, runStartedBody, "the test's body in place of the command flow");
    startedBody() = body;
    return system.runAsProgram(dosPath, tail, [&](platform::Regs& r) {
        if (before) before();
        const uint16_t image = r.cs;
        system.machine().placeThunk(platform::FarPtr{image, layout::flowEntry()}, startedBodyId,
                                    sim::ThunkReturn::near);
        system.machine().enter(platform::FarPtr{image, layout::programEntry()}, r);
    });
}

// Runs the program file at dosPath as a process, the whole of its own process start first (the DOS and
// processor checks, the data segment, the near heap, the argument vector from the tail); where the program
// then makes its first self-check, body runs instead, with the program's registers (CS = DS = the image),
// and the process ends there with exit code 0. So the body finds the program as its start-up left it, for
// calls of its routines at their linked offsets. A program that ends before (a refusal) throws.
inline sim::RunResult runProgramStarted(sim::System& system, const std::function<void(platform::Regs&)>& body,
                                        const std::string& tail = "",
                                        const std::string& dosPath = "A:\\TOKIPOP.EXE") {
    sim::registerNative(startedBodyId, runStartedBody,
                        "the test's body in place of the program's self-check");
    sim::Machine& m = system.machine();
    bool reached = false;
    startedBody() = [&](platform::Regs& r) {
        reached = true;
        body(r);
        platform::Regs end;
        end.ax = 0x4C00;
        m.interrupt(0x21, end);
    };
    sim::RunResult result = system.runAsProgram(dosPath, tail, [&](platform::Regs& r) {
        m.placeThunk(platform::FarPtr{r.cs, layout::checkProgramFile()}, startedBodyId,
                     sim::ThunkReturn::near);
        m.enter(platform::FarPtr{r.cs, layout::programEntry()}, r);
    });
    if (!reached) throw std::runtime_error("the program ended before its first self-check: " + result.err);
    return result;
}

// The body runs as the process of A:\TOKIPOP.EXE with the given tail, behind the file's own start-up.
inline sim::RunResult runBody(sim::System& system, const std::function<void(platform::Regs&)>& body,
                              const std::string& tail = "") {
    return runStarted(system, "A:\\TOKIPOP.EXE", body, tail);
}

// A text as the machine prints it: UTF-8 in the test, Shift-JIS on the machine.
inline std::string sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = out.data();
    size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) throw std::runtime_error("no Shift-JIS form: " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

inline const std::string& banner() {
    static const std::string text = sjis("\r\n    Tokipop Version 1.30  PC-98 ポップアップ時計\r\n\r\n");
    return text;
}

} // namespace programtest
