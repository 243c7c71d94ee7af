#pragma once
// Helpers for tests of program-picture drawing: pictures, pixels and PNG files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/image_resize.h"
#include "ndi/processed_frame.h"
#include "output/font.h"

namespace ovrex::output::testing {

using Pixel = std::array<std::uint16_t, 4>;

struct Picture {
  std::vector<std::uint16_t> samples;
  std::size_t width = 0;
  std::size_t height = 0;

  Picture(std::size_t w, std::size_t h, Pixel fill = {0, 0, 0, 0}) : samples(w * h * 4), width(w), height(h) {
    for (std::size_t i = 0; i < w * h; ++i)
      for (int c = 0; c < 4; ++c) samples[i * 4 + c] = fill[c];
  }
  Pixel at(std::size_t x, std::size_t y) const {
    const std::uint16_t* p = &samples[(y * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

inline Pixel pixel(const ndi::ProcessedVideoFrame& f, std::size_t x, std::size_t y) {
  const std::uint16_t* p = &f.data[(y * f.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// A picture of one colour.
inline Rgba8Image solid_image(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
  Rgba8Image image;
  image.width = w;
  image.height = h;
  for (std::uint32_t i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), c.begin(), c.end());
  return image;
}

// Writes `image` as a PNG file.
void write_png(const std::filesystem::path& path, const Rgba8Image& image);

// The system's DejaVu Sans, which the tests draw with.
std::shared_ptr<Font> test_font();

}  // namespace ovrex::output::testing
