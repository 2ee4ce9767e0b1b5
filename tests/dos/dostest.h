// A booted machine on a scratch folder, and the few helpers the DOS tests share: DOS calls from a routine
// that runs as a process, ASCIIZ strings in the process's own segment.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "sim/dos/kernel.h"
#include "sim/system.h"

namespace dostest {

namespace fs = std::filesystem;
using platform::FarPtr;
using platform::Regs;

// INT 21h with the given registers; the registers DOS hands back.
inline Regs int21(Regs r) {
    platform::intr(0x21, r);
    return r;
}
inline Regs int21(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return int21(r);
}

// Where tests put their strings and buffers inside the running process: PSP:1000h onwards.
inline constexpr uint16_t scratch = 0x1000;

inline FarPtr putString(uint16_t seg, const std::string& s, uint16_t off = scratch) {
    platform::farWrite(FarPtr{seg, off}, s.c_str(), static_cast<uint16_t>(s.size() + 1));
    return FarPtr{seg, off};
}

// INT 21h 3Dh on a path put into the process's segment; INT 21h 40h of bytes put there.
inline Regs open(uint16_t seg, const std::string& path, uint8_t mode) {
    return int21(Regs{.ax = static_cast<uint16_t>(0x3D00 | mode), .dx = putString(seg, path).off, .ds = seg});
}
inline Regs write(uint16_t seg, uint16_t handle, const std::string& bytes) {
    platform::farWrite(FarPtr{seg, scratch + 0x100}, bytes.data(), static_cast<uint16_t>(bytes.size()));
    return int21(Regs{.ax = 0x4000,
                      .bx = handle,
                      .cx = static_cast<uint16_t>(bytes.size()),
                      .dx = static_cast<uint16_t>(scratch + 0x100),
                      .ds = seg});
}

inline std::string readBytes(FarPtr p, uint16_t n) {
    std::string s(n, '\0');
    platform::farRead(s.data(), p, n);
    return s;
}

inline std::string readFileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFileBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// An MZ file of an empty module that asks for 200h paragraphs, so the rest of memory stays free.
inline std::string testProgram() {
    std::string f(0x30, '\0');
    sim::dos::ExeHeader h{};
    h.signature = 0x5A4D;
    h.pages = 1;
    h.lastPageBytes = 0x30;
    h.headerParagraphs = 2;
    h.minAlloc = h.maxAlloc = 0x200;
    h.sp = 0x0100;
    std::memcpy(f.data(), &h, sizeof h);
    return f;
}

// A scratch folder with drive/ mounted as A: (holding TEST.EXE to run routines as) beside outside/, which
// no DOS path may reach.
struct DosTest : ::testing::Test {
    fs::path root, drive, outside;
    sim::BootConfig config;
    std::unique_ptr<sim::System> system;

    void SetUp() override {
        static std::atomic<int> counter{0};
        root = fs::temp_directory_path() /
               ("tokipop-dos-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        drive = root / "drive";
        outside = root / "outside";
        fs::create_directories(drive);
        fs::create_directories(outside);
        writeFileBytes(drive / "TEST.EXE", testProgram());
        writeFileBytes(outside / "SECRET.TXT", "secret");
    }
    void TearDown() override {
        system.reset();
        fs::remove_all(root);
    }

    sim::System& boot() {
        system = std::make_unique<sim::System>(config, drive);
        return *system;
    }
    sim::dos::Kernel& kernel() { return system->kernel(); }

    // Runs body as the process of A:\TEST.EXE.
    sim::RunResult run(const std::function<void(Regs&)>& body, std::string_view tail = "") {
        return system->runAsProgram("A:\\TEST.EXE", tail, body);
    }
};

} // namespace dostest
