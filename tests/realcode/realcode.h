// A booted machine whose drive A: holds the real test programs the build assembled (tests/programs) and
// TOKIPOP.EXE.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/system.h"

namespace realcode {

namespace fs = std::filesystem;

struct RealCode : ::testing::Test {
    fs::path drive;
    sim::BootConfig config;
    std::unique_ptr<sim::System> system;

    void SetUp() override {
        static std::atomic<int> counter{0};
        drive = fs::temp_directory_path() /
                ("tokipop-real-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(drive);
        for (const auto& entry : fs::directory_iterator(fs::path(TOKIPOP_BUILD_DIR) / "programs"))
            if (entry.path().extension() == ".COM")
                fs::copy_file(entry.path(), drive / entry.path().filename());
        fs::copy_file(fs::path(TOKIPOP_BUILD_DIR) / "TOKIPOP.EXE", drive / "TOKIPOP.EXE");
    }
    void TearDown() override {
        system.reset();
        std::error_code ec;
        fs::remove_all(drive, ec);
    }

    sim::System& boot() {
        system = std::make_unique<sim::System>(config, drive);
        return *system;
    }
    sim::Machine& machine() { return system->machine(); }
};

} // namespace realcode
