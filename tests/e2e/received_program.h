#pragma once
// Checks of a program output received by `ndi-test-source --receive` in another process: the
// summary line it prints and the last frame it saved as a PNG.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>

#include "support/process.h"

namespace ovrex::test {

// The summary line says 1920x1080 UYVY at the output's 25 fps (late ticks on a loaded machine are
// never caught up, so never above it).
inline void expect_full_hd_at_25_fps(const ProcessResult& result) {
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  int w = 0, h = 0;
  double fps = 0;
  ASSERT_EQ(std::sscanf(result.out.c_str(), "%dx%d UYVY %lf fps", &w, &h, &fps), 3) << result.out;
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_GT(fps, 18.0) << result.out;
  EXPECT_LT(fps, 28.0) << result.out;
}

// An 8-bit RGBA picture read from a PNG file; empty (no pixels) when it cannot be read.
struct RgbaPicture {
  explicit RgbaPicture(const std::filesystem::path& png) {
    int channels = 0;
    pixels = stbi_load(png.c_str(), &width, &height, &channels, 4);
  }
  ~RgbaPicture() { stbi_image_free(pixels); }
  RgbaPicture(const RgbaPicture&) = delete;
  RgbaPicture& operator=(const RgbaPicture&) = delete;

  // Mean of R + G + B over the rectangle [x0, x1) x [y0, y1).
  double brightness(int x0, int y0, int x1, int y1) const {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const unsigned char* p = pixels + 4 * (static_cast<std::size_t>(y) * width + x);
        sum += p[0] + p[1] + p[2];
      }
    return sum / ((x1 - x0) * (y1 - y0));
  }

  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
};

}  // namespace ovrex::test
