/*
 * Holds scaled_blit to its pixel-by-pixel reference over a table of sources, canvases and
 * rectangles, on one thread and on the pool. It also holds compose_rows over prepared jobs to a
 * zeroed canvas plus the reference blits. Inputs are pseudo-random 16-bit samples, four per pixel,
 * so a pixel taken from the wrong place changes the result. A third test compares the vector
 * pixel-pick kernels, by column table and by fixed step, with their scalar loops, and uses a
 * sentinel slot to catch writes past the end.
 */
#include "output/frame_blit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/pixel_pick.h"

namespace ovrex::output {
namespace {

// Samples that differ from pixel to pixel and sample to sample, so a pixel taken from the wrong
// place or with its samples shuffled shows.
std::vector<std::uint16_t> noise(std::size_t samples, std::uint32_t seed) {
  std::vector<std::uint16_t> out(samples);
  // The seed is scrambled by one multiply, then each step is a linear congruential update whose
  // upper 16 bits become the sample.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : out) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<std::uint16_t>(x >> 16);
  }
  return out;
}

// Grid tiles are the canvas split evenly and inset 2 pixels: a 4x4 tile of 1920x1080 is 480x270,
// so it sits at 480 + 2 = 482, 270 + 2 = 272 and measures 476x266.
struct BlitCase {
  const char* what;
  std::size_t sw, sh;           // source picture
  std::size_t cw, ch;           // canvas
  std::int64_t rx, ry, rw, rh;  // rectangle
  // In samples, four per pixel: 4 * 1920 * 200 + 4 * 777 leaves the source 200 rows and 777 pixels
  // short of sw * sh.
  std::size_t cut = 0;          // source samples missing at the end
};

// Source sizes and rectangles the layouts meet: full HD into the 16:9 tiles of the built-in
// grids (with their 2-pixel insets), whole-number reductions, enlargements, proxies, odd sizes,
// rectangles reaching past the canvas, and sources shorter than their stated size.
const BlitCase kCases[] = {
    {"1080p into a 4x4 tile", 1920, 1080, 1920, 1080, 482, 272, 476, 266},
    {"1080p into a 3x3 tile", 1920, 1080, 1920, 1080, 642, 362, 636, 356},
    {"1080p into a 2x2 tile", 1920, 1080, 1920, 1080, 962, 2, 956, 536},
    {"1080p into a docked-strip tile", 1920, 1080, 1863, 1080, 2, 2, 461, 266},
    {"2:1 down", 1920, 1080, 1920, 1080, 0, 0, 960, 540},
    {"4:1 down", 1920, 1080, 1920, 1080, 480, 270, 480, 270},
    {"4:1 down, odd offsets", 1920, 1080, 1920, 1080, 481, 3, 480, 270},
    {"3:1 down", 1920, 1080, 1920, 1080, 7, 9, 640, 360},
    {"same size", 640, 360, 1920, 1080, 100, 50, 640, 360},
    {"proxy up 1.5", 640, 360, 1920, 1080, 962, 542, 956, 536},
    {"2:1 up", 320, 180, 1920, 1080, 10, 10, 640, 360},
    {"odd sizes", 333, 177, 1920, 1080, 11, 13, 101, 59},
    {"one pixel wide", 1, 1, 64, 64, 3, 3, 17, 9},
    {"into one pixel", 1920, 1080, 64, 64, 5, 5, 1, 1},
    {"past the left and top", 1920, 1080, 1920, 1080, -101, -57, 476, 266},
    {"past the right and bottom", 1920, 1080, 1920, 1080, 1700, 950, 476, 266},
    {"4:1 past the left", 1920, 1080, 1920, 1080, -5, 0, 480, 270},
    {"2:1 past the right", 1920, 1080, 1920, 1080, 1500, 0, 960, 540},
    {"larger than the canvas", 1920, 1080, 1920, 1080, -10, -10, 1940, 1100},
    {"source cut inside a row", 1920, 1080, 1920, 1080, 482, 272, 476, 266, 4 * 1920 * 200 + 4 * 777},
    {"4:1 source cut inside a row", 1920, 1080, 1920, 1080, 0, 0, 480, 270, 4 * 1920 * 3 + 4 * 5},
    {"source of half its rows", 640, 360, 1920, 1080, 0, 0, 960, 540, 4 * 640 * 180},
    {"quarter level into a 4x4 tile", 480, 270, 1920, 1080, 482, 272, 476, 266},
    {"half level into a 3x3 tile", 960, 540, 1920, 1080, 642, 362, 636, 356},
    {"quarter level into a docked-strip tile", 480, 270, 1863, 1080, 2, 2, 461, 266},
    {"a few columns wider, past the left", 480, 270, 1920, 1080, -7, 0, 476, 266},
    {"a few columns wider, cut inside a row", 480, 270, 1920, 1080, 10, 10, 476, 266, 4 * 480 * 100 + 4 * 300},
};

// Each case runs the reference on a copy of the background, then runs scaled_blit from the same
// background once sequentially and once in parallel, sharing one scratch across all cases.
TEST(ScaledBlit, MatchesThePixelByPixelDefinitionForEveryCase) {
  // Buffers kept across the cases (fresh pages are slow to come by on some machines).
  const std::vector<std::uint16_t> full_source = noise(1920 * 1080 * 4, 7);
  const std::vector<std::uint16_t> full_background = noise(1920 * 1080 * 4, 11);
  std::vector<std::uint16_t> source, background, expected, got;
  BlitScratch scratch;
  for (const BlitCase& c : kCases) {
    SCOPED_TRACE(c.what);
    source.assign(full_source.begin(), full_source.begin() + static_cast<std::ptrdiff_t>(c.sw * c.sh * 4 - c.cut));
    background.assign(full_background.begin(), full_background.begin() + static_cast<std::ptrdiff_t>(c.cw * c.ch * 4));
    expected = background;
    scaled_blit_reference(CanvasView{expected, c.cw, c.ch}, source, c.sw, c.sh, c.rx, c.ry, c.rw, c.rh);
    // Keeps a case from passing vacuously: even rectangles reaching off the canvas must change
    // some sample.
    ASSERT_NE(expected, background);
    for (bool parallel : {false, true}) {
      got = background;
      scaled_blit(CanvasView{got, c.cw, c.ch}, source, c.sw, c.sh, c.rx, c.ry, c.rw, c.rh, scratch, parallel);
      // ASSERT_TRUE on == reports a mismatch without printing vectors of millions of samples.
      ASSERT_TRUE(got == expected) << (parallel ? "on the pool" : "on one thread");
    }
  }
}

// The expected canvas starts at zero and receives only the four reference blits, so compose_rows
// must also zero what no tile covers: the 2-pixel insets, the space beside and below the third
// tile, and the bottom row right of 962 + 900 = 1862.
TEST(ComposeRows, EqualsAClearFollowedByTheReferenceBlits) {
  // Four tiles of a 2x2 grid, each a different case; a strip at the right stays uncovered.
  const std::size_t cw = 1920, ch = 1080;
  struct Tile {
    std::size_t sw, sh;
    TileRect target;
  };
  const Tile tiles[] = {{1920, 1080, {2, 2, 956, 536}},
                        {640, 360, {962, 2, 956, 536}},
                        {1920, 1080, {2, 542, 480, 270}},
                        {333, 177, {962, 542, 900, 500}}};
  std::vector<std::vector<std::uint16_t>> sources;
  for (std::size_t i = 0; i < 4; ++i) sources.push_back(noise(tiles[i].sw * tiles[i].sh * 4, 20 + i));
  std::vector<std::uint16_t> expected(cw * ch * 4, 0);
  std::vector<BlitJob> jobs(4);
  std::vector<TileRect> covered;
  const std::vector<std::uint16_t> background = noise(cw * ch * 4, 3);
  for (std::size_t i = 0; i < 4; ++i) {
    const TileRect& t = tiles[i].target;
    scaled_blit_reference(CanvasView{expected, cw, ch}, sources[i], tiles[i].sw, tiles[i].sh, t.x, t.y, t.width, t.height);
    // prepare sees a throwaway copy of the background; compose_rows later runs the jobs against a
    // different buffer.
    std::vector<std::uint16_t> scratch = background;
    ASSERT_TRUE(jobs[i].prepare(CanvasView{scratch, cw, ch}, sources[i], tiles[i].sw, tiles[i].sh, t.x, t.y, t.width,
                                t.height));
    covered.push_back(t);
  }
  for (bool parallel : {false, true}) {
    std::vector<std::uint16_t> got = background;
    compose_rows(CanvasView{got, cw, ch}, jobs, covered, parallel);
    ASSERT_TRUE(got == expected) << (parallel ? "on the pool" : "on one thread");
  }
}

TEST(PixelPick, VectorKernelsEqualThePlainLoops) {
  const std::vector<std::uint16_t> samples = noise(4 * 4096, 5);
  // Each pixel's four 16-bit samples are read as one 64-bit word, so 4 * 4096 samples give 4096
  // pixels.
  const auto* src = reinterpret_cast<const std::uint64_t*>(samples.data());
  // Small counts one apart, plus 476, the 4x4 tile width, vary the tail left over after any whole
  // blocks.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 476u}) {
    std::vector<std::uint32_t> columns(n);
    // Columns spread over 0 to 1919: with n 476 the last is 475 * 1920 / 476 = 1915.
    for (std::size_t i = 0; i < n; ++i) columns[i] = static_cast<std::uint32_t>((i * 1920) / std::max<std::size_t>(n, 1));
    // The extra slot, filled with 42, must stay 42, so a kernel that writes n + 1 entries fails.
    std::vector<std::uint64_t> want(n + 1, 42), got(n + 1, 42);
    pick_pixels_scalar(want.data(), src, columns.data(), n);
    pick_pixels(got.data(), src, columns.data(), n);
    ASSERT_EQ(got, want) << "table, n " << n;
    std::fill(got.begin(), got.end(), 42);
    // When the SSE2 entry returns false, its output is not compared.
    if (pick_pixels_sse2(got.data(), src, columns.data(), n)) {
      ASSERT_EQ(got, want) << "table on SSE2, n " << n;
    }
    // At step 8 and n 476 the farthest pixel read is 475 * 8 = 3800, inside the 4096.
    for (std::size_t step : {1u, 2u, 3u, 4u, 5u, 8u}) {
      std::fill(want.begin(), want.end(), 42);
      std::fill(got.begin(), got.end(), 42);
      pick_pixels_stepped_scalar(want.data(), src, step, n);
      pick_pixels_stepped(got.data(), src, step, n);
      ASSERT_EQ(got, want) << "step " << step << ", n " << n << " (" << pixel_pick_kernels() << ")";
      std::fill(got.begin(), got.end(), 42);
      if (pick_pixels_stepped_sse2(got.data(), src, step, n)) {
        ASSERT_EQ(got, want) << "step " << step << " on SSE2";
      }
    }
  }
}

}  // namespace
}  // namespace ovrex::output
