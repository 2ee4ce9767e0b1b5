#include "sim/render/png.h"

#include <png.h>

#include <cstring>

namespace sim::render {

namespace {

png_image newImage() {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    return image;
}

} // namespace

void writePng(const Frame& frame, const std::filesystem::path& file) {
    std::vector<uint8_t> rgb;
    rgb.reserve(frame.pixels.size() * 3);
    for (uint32_t p : frame.pixels) {
        rgb.push_back(uint8_t(p >> 16));
        rgb.push_back(uint8_t(p >> 8));
        rgb.push_back(uint8_t(p));
    }
    png_image image = newImage();
    image.width = screenWidth;
    image.height = screenHeight;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr))
        throw PngError("cannot write " + file.string() + ": " + image.message);
}

Frame readPng(const std::filesystem::path& file) {
    png_image image = newImage();
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        throw PngError("cannot read " + file.string() + ": " + image.message);
    if (image.width != screenWidth || image.height != screenHeight) {
        png_image_free(&image);
        throw PngError(file.string() + " is not a picture of the screen (640 x 400)");
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        throw PngError("cannot read " + file.string() + ": " + image.message);
    Frame frame;
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return frame;
}

} // namespace sim::render
