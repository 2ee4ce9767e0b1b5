// Frames as PNG files (libpng), 8-bit RGB.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "sim/render/screen.h"

namespace sim::render {

// The file cannot be written or read as a PNG of the screen's size; the message says which and why.
struct PngError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void writePng(const Frame& frame, const std::filesystem::path& file);
// A PNG of 640 x 400 dots, as written by writePng.
Frame readPng(const std::filesystem::path& file);

} // namespace sim::render
