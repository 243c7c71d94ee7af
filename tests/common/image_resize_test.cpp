/*
 * Tests Lanczos-3 resizing of RGBA8 pictures held as flat byte buffers, four bytes per pixel, row
 * after row. The checks cover an unchanged size and one colour at shrunken and enlarged sizes.
 * They also cover colour hidden under transparent pixels, averaging of detail finer than the new
 * size, and the empty result for zero sizes or a short buffer.
 */
#include "common/image_resize.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ovrex {
namespace {

// Builds w by h pixels of one colour, four bytes each.
std::vector<std::uint8_t> filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), c.begin(), c.end());
  return px;
}

TEST(ResizeLanczos3, SameSizeReturnsTheSamePixels) {
  std::vector<std::uint8_t> px;
  for (int i = 0; i < 7 * 5; ++i) {
    px.push_back(static_cast<std::uint8_t>(i * 7));
    px.push_back(static_cast<std::uint8_t>(255 - i * 3));
    px.push_back(static_cast<std::uint8_t>(i * 11 % 256));
    px.push_back(255);
  }
  // The same size must give back the pixels byte for byte, with no filtering round-off.
  const Rgba8Image out = resize_lanczos3(px, 7, 5, 7, 5);
  EXPECT_EQ(out.width, 7u);
  EXPECT_EQ(out.height, 5u);
  EXPECT_EQ(out.pixels, px);
}

TEST(ResizeLanczos3, AConstantPictureStaysConstantAtEverySize) {
  const std::array<std::uint8_t, 4> colour{37, 200, 90, 255};
  // Sizes include 1x1, a strip three rows high and a 1000x1000 enlargement; any output byte that
  // differs from the colour fails.
  const std::array<std::array<std::uint32_t, 2>, 5> sizes{{{300, 104}, {1, 1}, {64, 3}, {17, 211}, {1000, 1000}}};
  for (const auto& size : sizes) {
    const Rgba8Image out = resize_lanczos3(filled(129, 47, colour), 129, 47, size[0], size[1]);
    ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(size[0]) * size[1] * 4);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      ASSERT_EQ(out.pixels[i], colour[i % 4]) << size[0] << "x" << size[1] << " sample " << i;
    }
  }
}

TEST(ResizeLanczos3, TheColourUnderTransparentPixelsDoesNotBleed) {
  // Left half opaque blue, right half fully transparent red.
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool left = x < 8;
      px.insert(px.end(), {static_cast<std::uint8_t>(left ? 0 : 255), 0, static_cast<std::uint8_t>(left ? 255 : 0),
                           static_cast<std::uint8_t>(left ? 255 : 0)});
    }
  const Rgba8Image out = resize_lanczos3(px, 16, 8, 5, 3);
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    // Fully transparent output pixels carry no colour to check; every other pixel must be pure
    // blue, so the transparent red adds nothing.
    if (out.pixels[i + 3] == 0) continue;
    EXPECT_EQ(out.pixels[i], 0) << "pixel " << i / 4 << " has red from a transparent neighbour";
    EXPECT_EQ(out.pixels[i + 2], 255);
  }
}

TEST(ResizeLanczos3, ShrinkingAveragesAFineCheckerboard) {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t v = (x + y) % 2 ? 255 : 0;
      px.insert(px.end(), {v, v, v, 255});
    }
  const Rgba8Image out = resize_lanczos3(px, 64, 64, 8, 8);
  // Alternating 0 and 255 averages to about 127.5, so each shrunken red sample must lie within 2
  // of 128.
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) EXPECT_NEAR(out.pixels[i], 128, 2);
}

TEST(ResizeLanczos3, GivesAnEmptyPictureForASizeOfZeroOrAShortBuffer) {
  const auto px = filled(4, 4, {1, 2, 3, 255});
  EXPECT_TRUE(resize_lanczos3(px, 4, 4, 0, 3).empty());
  EXPECT_TRUE(resize_lanczos3(px, 4, 4, 3, 0).empty());
  EXPECT_TRUE(resize_lanczos3(px, 0, 4, 3, 3).empty());
  // The buffer is one byte short of 4 x 4 pixels x 4 bytes, so the result is empty with width and
  // height zero.
  const Rgba8Image short_buffer = resize_lanczos3(std::span(px).first(4 * 4 * 4 - 1), 4, 4, 2, 2);
  EXPECT_TRUE(short_buffer.empty());
  EXPECT_EQ(short_buffer.width, 0u);
  EXPECT_EQ(short_buffer.height, 0u);
}

}  // namespace
}  // namespace ovrex
