/*
 * Loads a PNG through stb_image, always asking for 4 channels so pixels is RGBA whatever the file
 * holds, and frees it in the destructor.
 */
#include "support/rgba_picture.h"

#include <stb_image.h>

#include <algorithm>
#include <cstdlib>

namespace ovrex::test {

RgbaPicture::RgbaPicture(const std::filesystem::path& png) {
  int channels = 0;
  pixels = stbi_load(png.c_str(), &width, &height, &channels, 4);
  // With width and height at 0, count() visits no pixels.
  if (!pixels) width = height = 0;
}

RgbaPicture::~RgbaPicture() { stbi_image_free(pixels); }

double RgbaPicture::brightness(int x0, int y0, int x1, int y1) const {
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = at(x, y);
      sum += p[0] + p[1] + p[2];
    }
  }
  // The mean covers R+G+B, so it ranges from 0 to 765. The rectangle is not cut to the picture
  // here, unlike in count_in.
  return sum / ((x1 - x0) * (y1 - y0));
}

bool is_coloured(const unsigned char* p) {
  const int r = p[0], g = p[1], b = p[2];
  // The largest pairwise difference equals max minus min: (200, 100, 50) gives 150.
  return std::max({std::abs(r - g), std::abs(g - b), std::abs(r - b)}) > 60;
}

bool is_saturated(const unsigned char* p, int spread) {
  return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > spread;
}

bool is_near(const unsigned char* p, int r, int g, int b, int tolerance) {
  return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

}  // namespace ovrex::test
