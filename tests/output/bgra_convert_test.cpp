// The DeckLink picture path: narrowing to BGRA, the legal-range table and the letterbox scale.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "output/bgra_convert.h"

namespace ovrex::output {
namespace {

// Tests the path of a picture to DeckLink. It narrows 16-bit RGBA samples holding 10-bit levels to
// 8-bit BGRA, maps 8-bit values into the 16–235 legal range, and letterboxes a picture into a
// target of another size. The scalar, vectorised and row-pooled narrowing forms must give the same
// bytes on random pictures, both with and without the legal-range step. The letterbox tests fill
// the source with pixels that encode their own coordinates, so each output pixel shows which
// source pixel nearest-neighbour picking chose and where the black bars fall. In the first call,
// with bgra false, pixel 0 {R 1023, G 512, B 4, A 1020} comes out as B 1, G 128, R 255, A 255
// (each value shifted right by 2). With bgra true the input order is kept.
TEST(BgraNarrowing, ReordersToBgraAndDropsTheTwoLowestBits) {
  const std::vector<std::uint16_t> rgba = {1023, 512, 4, 1020, 3, 0, 65535, 1};
  std::vector<std::uint8_t> out(8);
  rgba16_to_bgra8(rgba.data(), out.data(), 2, false);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 128, 255, 255, 255, 0, 0, 0}));
  rgba16_to_bgra8(rgba.data(), out.data(), 2, true);  // already B, G, R, A
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 128, 1, 255, 0, 0, 255, 0}));
}

TEST(BgraNarrowing, VectorisedAndPooledFormsGiveTheScalarBytesOnRandomPicturesWithAndWithoutLegalRange) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(0, 65535);
  for (std::size_t w : {1920u, 1u, 3u, 4u, 5u, 13u}) {
    // Full HD, plus small widths of one to thirteen pixels over 3 rows.
    const std::size_t h = w == 1920 ? 1080 : 3;
    std::vector<std::uint16_t> src(4 * w * h);
    // Only the 13-wide picture uses the whole 16-bit range. The others stay within 10-bit levels.
    for (auto& s : src) s = static_cast<std::uint16_t>(level(rng) % (w == 13 ? 65536 : 1024));
    for (bool bgra : {false, true}) {
      std::vector<std::uint8_t> scalar(4 * w * h), vector(scalar.size()), pooled(scalar.size());
      rgba16_to_bgra8_scalar(src.data(), scalar.data(), w * h, bgra);
      rgba16_to_bgra8(src.data(), vector.data(), w * h, bgra);
      // The last argument is the legal-range flag, off here.
      rgba16_to_bgra8_parallel(src.data(), pooled.data(), w, h, bgra, false);
      EXPECT_EQ(vector, scalar) << w;
      EXPECT_EQ(pooled, scalar) << w;
      // Mapping the scalar bytes afterwards gives the reference for the forms that apply the legal
      // range themselves.
      map_legal_range(scalar.data(), w * h);
      rgba16_to_bgra8(src.data(), vector.data(), w * h, bgra, true);
      rgba16_to_bgra8_parallel(src.data(), pooled.data(), w, h, bgra, true);
      EXPECT_EQ(vector, scalar) << w;
      EXPECT_EQ(pooled, scalar) << w;
    }
  }
}

TEST(LegalRange, RunsFrom16To235AndLeavesAlpha) {
  const auto& table = legal_range_table();
  EXPECT_EQ(table[0], 16);
  EXPECT_EQ(table[255], 235);
  EXPECT_EQ(table[128], 126);  // 16 + 219 * 128 / 255 = 125.93
  // The table never decreases from one value to the next.
  for (int v = 1; v < 256; ++v) EXPECT_GE(table[v], table[v - 1]);
  // The fourth byte, 77, is alpha and must come through unchanged.
  std::vector<std::uint8_t> px = {0, 255, 128, 77};
  map_legal_range(px.data(), 1);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{16, 235, 126, 77}));
}

// Byte 0 and 1 hold x, byte 2 the low byte of y, byte 3 one plus the high byte of y. Byte 3 is
// therefore never 0 in a picture pixel, which sets it apart from zeroed bars.
std::vector<std::uint8_t> numbered_picture(std::size_t w, std::size_t h) {
  std::vector<std::uint8_t> p(4 * w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* px = &p[4 * (y * w + x)];
      px[0] = static_cast<std::uint8_t>(x);
      px[1] = static_cast<std::uint8_t>(x >> 8);
      px[2] = static_cast<std::uint8_t>(y);
      px[3] = static_cast<std::uint8_t>(1 + (y >> 8));
    }
  }
  return p;
}

TEST(LetterboxScale, SameAspectFillsTheWholeTarget) {
  const auto src = numbered_picture(1920, 1080);
  std::vector<std::uint8_t> dst(4 * 1280 * 720, 0);
  letterbox_scale(src.data(), 1920, 1080, dst.data(), 1280, 720);
  for (std::size_t y : {0u, 1u, 359u, 719u}) {
    for (std::size_t x : {0u, 1u, 2u, 640u, 1279u}) {
      // Same aspect ratio, so nearest-neighbour picking maps x by 1920 / 1280 and y by 1080 / 720
      // over the whole target.
      const std::size_t sx = x * 1920 / 1280, sy = y * 1080 / 720;
      const std::uint8_t* px = &dst[4 * (y * 1280 + x)];
      EXPECT_EQ(px[0] | (px[1] << 8), static_cast<int>(sx)) << x << "," << y;
      // Byte 3 has 1 taken off to undo the offset numbered_picture adds.
      EXPECT_EQ(px[2] | ((px[3] - 1) << 8), static_cast<int>(sy)) << x << "," << y;
    }
  }
}

TEST(LetterboxScale, WiderPictureIsCentredBetweenBlackBars) {
  const auto src = numbered_picture(1920, 1080);
  std::vector<std::uint8_t> dst(4 * 720 * 576, 0);
  // The scale is limited by the width: 720 / 1920 = 0.375, which makes the picture 1080 × 0.375 =
  // 405 rows tall, with 171 rows left for the bars.
  letterbox_scale(src.data(), 1920, 1080, dst.data(), 720, 576);
  auto row_is_black = [&](std::size_t y) {
    for (std::size_t i = 0; i < 4 * 720; ++i) {
      if (dst[4 * 720 * y + i] != 0) return false;
    }
    return true;
  };
  // 720x405 picture: 85 rows above, 86 below.
  for (std::size_t y = 0; y < 85; ++y) EXPECT_TRUE(row_is_black(y)) << y;
  for (std::size_t y = 85; y < 490; ++y) EXPECT_FALSE(row_is_black(y)) << y;
  for (std::size_t y = 490; y < 576; ++y) EXPECT_TRUE(row_is_black(y)) << y;
  // The last picture pixel is row 489, column 719, and it maps to source column 719 × 1920 / 720 =
  // 1917 and row 404 × 1080 / 405 = 1077.
  const std::uint8_t* last = &dst[4 * (489 * 720 + 719)];
  EXPECT_EQ(last[0] | (last[1] << 8), 719 * 1920 / 720);
  EXPECT_EQ(last[2] | ((last[3] - 1) << 8), 404 * 1080 / 405);
}

TEST(LetterboxScale, TallerPictureGetsBarsLeftAndRight) {
  const auto src = numbered_picture(4, 4);
  std::vector<std::uint8_t> dst(4 * 8 * 4, 0);
  // A 4x4 picture in an 8x4 target: the height limits the scale to 1, so the picture takes columns
  // 2 to 5.
  letterbox_scale(src.data(), 4, 4, dst.data(), 8, 4);
  for (std::size_t y = 0; y < 4; ++y) {
    for (std::size_t x = 0; x < 8; ++x) {
      const std::uint8_t* px = &dst[4 * (y * 8 + x)];
      if (x < 2 || x >= 6) {
        // Bar pixels keep the zeroed target's alpha. Picture pixels always have byte 3 at 1 or
        // more.
        EXPECT_EQ(px[3], 0) << x;
      } else {
        EXPECT_EQ(px[0], x - 2);
        EXPECT_EQ(px[2], y);
      }
    }
  }
}

}  // namespace
}  // namespace ovrex::output
