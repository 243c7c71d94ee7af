// The blended rectangle fill's row kernels against the plain loop, and the fill itself against
// the per-pixel definition.

#include "output/blend_kernels.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "output/widget_painter.h"

namespace ovrex::output {
namespace {

// Tests the blend of one colour over rows of 16-bit RGBA samples. weights_for builds the
// BlendWeights a fill uses: each colour byte times 4, times alpha, and a keep factor of 1 - alpha
// for the sample already there. The dispatched blend_pixels and, where it runs, blend_pixels_sse2
// must give exactly the samples of blend_pixels_scalar for every length, start offset, alpha and
// colour tried. Rounding and clamping are pinned down with a few worked pixels.
// TileOverlayPainter::fill_rect_blended is checked against fill_reference, a pixel-by-pixel loop,
// for rectangles inside, across and past the canvas edges.
std::vector<std::uint16_t> random_samples(std::size_t n, std::uint16_t top, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(0, top);
  std::vector<std::uint16_t> v(n);
  for (auto& s : v) s = static_cast<std::uint16_t>(value(rng));
  return v;
}

BlendWeights weights_for(std::uint32_t color, float alpha) {
  BlendWeights w;
  // The lowest byte of the colour goes to sample 0, the next to sample 1 and the third to sample
  // 2, each scaled by 4 from 8 to 10 bits.
  w.colour[0] = alpha * (4.0f * static_cast<float>(color & 0xFF));
  w.colour[1] = alpha * (4.0f * static_cast<float>((color >> 8) & 0xFF));
  w.colour[2] = alpha * (4.0f * static_cast<float>((color >> 16) & 0xFF));
  w.keep = 1.0f - alpha;
  return w;
}

TEST(BlendKernels, VectorFormsGiveThePlainLoopsSamplesForEveryLengthStartAndWeight) {
  // Alphas above 1, and infinity, push sums outside the sample range, so the clamping must match
  // as well.
  const float alphas[] = {1e-6f, 0.25f, 0.5f, 0.72f, 0.9f, 0.999f, 1.0f, 1.5f,
                          std::numeric_limits<float>::infinity()};
  const std::uint32_t colours[] = {0x000000, 0xFFFFFF, 0x0A1432, 0x14A014, 0x1414C8};
  unsigned seed = 1;
  // Canvases of 10-bit levels and of full 16-bit samples.
  for (const std::uint16_t top : {std::uint16_t{1023}, std::uint16_t{65535}}) {
    for (const float alpha : alphas) {
      for (const std::uint32_t colour : colours) {
        const BlendWeights w = weights_for(colour, alpha);
        for (std::size_t start = 0; start < 4; ++start) {  // samples: moves the rows' byte alignment
          for (std::size_t n = 0; n <= 37; ++n) {
            // Four guard pixels on each side show that nothing outside the row changes.
            const std::vector<std::uint16_t> before = random_samples((n + 8) * 4 + start, top, seed++);
            std::vector<std::uint16_t> want = before, got = before, sse2 = before;
            // The row starts 16 samples in, after four guard pixels, and the buffer leaves four
            // more guard pixels after its n pixels.
            blend_pixels_scalar(want.data() + start + 16, n, w);
            blend_pixels(got.data() + start + 16, n, w);
            ASSERT_EQ(got, want) << blend_kernels() << ": n " << n << ", start " << start << ", alpha " << alpha
                                 << ", colour " << colour << ", top " << top;
            // The SSE2 form returns false when it did not run, and only then is its result
            // skipped.
            if (blend_pixels_sse2(sse2.data() + start + 16, n, w)) {
              ASSERT_EQ(sse2, want) << "sse2: n " << n << ", start " << start << ", alpha " << alpha;
            }
          }
        }
      }
    }
  }
}

TEST(BlendKernels, HalvesRoundAwayFromZeroAndSumsAreHeldWithinTheSampleRange) {
  // 0.5 * 4 * 1 + 0.5 * 1 = 2.5 -> 3; alpha 2 over 1000: 2 * 1020 - 1000 = 1040; a negative sum -> 0.
  std::vector<std::uint16_t> p = {1, 1, 1, 0};
  blend_pixels(p.data(), 1, weights_for(0x010101, 0.5f));
  // The alpha sample is set to 1023 whatever it was before.
  EXPECT_EQ(p, (std::vector<std::uint16_t>{3, 3, 3, 1023}));
  p = {1000, 0, 65535, 0};
  blend_pixels(p.data(), 1, weights_for(0x0000FF, 2.0f));
  // Green is 2 × 1020 - 1000 = 1040. Blue sums to a negative value and clamps to 0. 65535 is far
  // over 10 bits, but it is only kept at weight -1.
  EXPECT_EQ(p, (std::vector<std::uint16_t>{1040, 0, 0, 1023}));
  p = {0, 0, 0, 0};
  // 100 × 4 × 255 = 102000 clamps at 65535.
  blend_pixels(p.data(), 1, weights_for(0xFFFFFF, 100.0f));
  EXPECT_EQ(p, (std::vector<std::uint16_t>{65535, 65535, 65535, 1023}));
}

// The fill written pixel by pixel.
void fill_reference(std::vector<std::uint16_t>& canvas, std::size_t cw, std::size_t ch, std::int64_t x0,
                    std::int64_t y0, std::int64_t w, std::int64_t h, std::uint32_t colour, float alpha) {
  const BlendWeights weights = weights_for(colour, alpha);
  // Only the part of the rectangle inside the canvas is touched. Negative origins and overhangs
  // are clipped on each axis.
  for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y0 + h, ch); ++y) {
    for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x0 + w, cw); ++x) {
      std::uint16_t* p = &canvas[(static_cast<std::size_t>(y) * cw + static_cast<std::size_t>(x)) * 4];
      // store_sample turns the weighted sum into a stored sample, as in the kernels.
      for (int c = 0; c < 3; ++c) p[c] = store_sample(weights.colour[c] + weights.keep * p[c]);
      p[3] = 1023;
    }
  }
}

TEST(FillRectBlended, RectanglesOfEverySizeAndPlaceMatchThePixelByPixelBlend) {
  constexpr std::size_t kW = 67, kH = 9;
  struct Case {
    std::int64_t x, y, w, h;
    float alpha;
  };
  // The cases cover the whole canvas, a single pixel, negative origins, a rectangle hanging past
  // the right and bottom edges, and partial rows.
  const Case cases[] = {{0, 0, 67, 9, 0.72f},  {1, 2, 1, 1, 0.9f},    {3, 0, 33, 4, 0.72f}, {-5, -1, 20, 3, 0.5f},
                        {60, 7, 30, 30, 1.0f}, {2, 3, 61, 5, 0.25f}, {5, 1, 6, 8, 0.9f}};
  unsigned seed = 100;
  for (const Case& c : cases) {
    const std::vector<std::uint16_t> before = random_samples(kW * kH * 4, 1023, seed++);
    std::vector<std::uint16_t> got = before, want = before;
    // The painter works on got directly, with its region set to 0, 0, kW, kH.
    TileOverlayPainter painter{got, kW, kH, 0, 0, kW, kH};
    painter.fill_rect_blended(c.x, c.y, c.w, c.h, 0x1414C8, c.alpha);
    fill_reference(want, kW, kH, c.x, c.y, c.w, c.h, 0x1414C8, c.alpha);
    EXPECT_EQ(got, want) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace ovrex::output
