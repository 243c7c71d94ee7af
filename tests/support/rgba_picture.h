#pragma once
// A PNG file read as an 8-bit RGBA picture, and the pixel counts the screenshot and received-frame
// tests check.

#include <cstddef>
#include <filesystem>

namespace ovrex::test {

// An 8-bit RGBA picture read from a PNG file; empty (no pixels) when it cannot be read.
struct RgbaPicture {
  explicit RgbaPicture(const std::filesystem::path& png);
  ~RgbaPicture();
  RgbaPicture(const RgbaPicture&) = delete;
  RgbaPicture& operator=(const RgbaPicture&) = delete;

  bool ok() const { return pixels != nullptr; }
  // The four bytes of pixel (x, y).
  const unsigned char* at(int x, int y) const { return pixels + 4 * (static_cast<std::size_t>(y) * width + x); }

  // Pixels of the rectangle [x0, x1) x [y0, y1), cut to the picture, for which `test(pixel)` holds.
  template <class Test>
  int count_in(int x0, int y0, int x1, int y1, Test test) const {
    int count = 0;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < height; ++y) {
      for (int x = x0 < 0 ? 0 : x0; x < x1 && x < width; ++x) count += test(at(x, y)) ? 1 : 0;
    }
    return count;
  }
  template <class Test>
  int count(Test test) const {
    return count_in(0, 0, width, height, test);
  }
  // Mean of R + G + B over the rectangle [x0, x1) x [y0, y1).
  double brightness(int x0, int y0, int x1, int y1) const;

  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
};

// Neither grey nor near black: two channels differ by more than 60 (test pictures, meters).
bool is_coloured(const unsigned char* rgba);
// The largest and smallest channel differ by more than `spread`.
bool is_saturated(const unsigned char* rgba, int spread);
// Every channel within `tolerance` of (r, g, b).
bool is_near(const unsigned char* rgba, int r, int g, int b, int tolerance);

}  // namespace ovrex::test
