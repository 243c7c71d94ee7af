/*
 * Tests the widget painter's text layout and drawing, discs, RGBA blits, tile rectangle fills and
 * logo resizing on 10-bit RGBA pictures, and how the font file is found. The text tests share one
 * loaded font. Most of them compare pictures drawn at shifted offsets, or with a cold glyph
 * coverage cache, against each other rather than against fixed images. Colours given in 8 bits are
 * scaled by 4 into the 10-bit range, and painted pixels get alpha 1023.
 */
#include "output/widget_painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render_test_util.h"
#include "common/host.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ovrex::output {
namespace {

using testing::Picture;
using testing::Pixel;

// White is 1020 on every channel, which is the 8-bit 255 scaled by 4 and not the 10-bit maximum
// 1023.
constexpr Color16 kWhite{1020, 1020, 1020, 1020};

// Loads the test font for each test; the assertion in SetUp fails the test at once when no font is
// found.
class TextTest : public ::testing::Test {
 protected:
  std::shared_ptr<Font> font = testing::test_font();
  void SetUp() override { ASSERT_TRUE(font); }
};

// Empty text has no glyphs and zero width but still a height of the full size, and neither drawing
// call changes a single sample.
TEST_F(TextTest, EmptyTextHasNoGlyphsAndDrawsNothing) {
  const TextLayout layout = layout_text(*font, "", 24);
  EXPECT_TRUE(layout.glyphs.empty());
  EXPECT_EQ(layout.width, 0.0f);
  EXPECT_NEAR(layout.height, 24.0f, 1e-3);

  Picture pic(40, 40, {7, 7, 7, 7});
  const auto before = pic.samples;
  WidgetPainter painter{pic.samples, pic.width, pic.height};
  painter.draw_text_top_right(*font, "", 20, kWhite, 40);
  painter.draw_text_centered_top(*font, "", 20, kWhite, 20, 0);
  EXPECT_EQ(pic.samples, before);
}

// k scales font units so that ascent down to descent spans exactly the size. Each glyph x is the
// running sum of advances times k, so V follows A at A's full advance with no kerning pair
// applied. The glyph scale is the size itself, raised to 1 when smaller.
TEST_F(TextTest, LayoutSpansTheSizeFromAscentToDescentWithoutKerning) {
  const float size = 24;
  const float k = size / (font->ascent() - font->descent());
  const TextLayout layout = layout_text(*font, "AV", size);
  ASSERT_EQ(layout.glyphs.size(), 2u);
  const std::uint16_t a = font->glyph_id(U'A');
  EXPECT_EQ(layout.glyphs[0].glyph_id, a);
  EXPECT_EQ(layout.glyphs[0].x, 0.0f);
  EXPECT_FLOAT_EQ(layout.glyphs[1].x, font->advance(a) * k) << "no kerning pulls V under A";
  EXPECT_EQ(layout.glyphs[1].y, 0.0f);
  EXPECT_EQ(layout.glyphs[0].scale_x, size);
  EXPECT_EQ(layout.glyphs[0].scale_y, size);
  EXPECT_FLOAT_EQ(layout.ascent, font->ascent() * k);
  EXPECT_NEAR(layout.height, size, 1e-3);
  EXPECT_FLOAT_EQ(layout_text(*font, "x", 0.25f).glyphs[0].scale_x, 1.0f) << "sizes below 1 are raised to 1";
}

// The unmapped character gives glyph 0, which is not emitted, but its advance still moves the pen:
// B lands at (advance of A + advance of glyph 0) × k.
TEST_F(TextTest, AMissingCharacterLeavesTheGapOfTheMissingGlyph) {
  const char32_t missing = U'\u4E2D';  // a CJK character, not in the text font
  ASSERT_EQ(font->glyph_id(missing), 0);
  const float k = 30.0f / (font->ascent() - font->descent());
  const TextLayout layout = layout_text(*font, "A\u4E2DB", 30);
  ASSERT_EQ(layout.glyphs.size(), 2u);
  const float expected = (font->advance(font->glyph_id(U'A')) + font->advance(0)) * k;
  EXPECT_NEAR(layout.glyphs[1].x, expected, 1e-3);
  EXPECT_GT(font->advance(0), 0.0f);
}

// Full coverage of 1020 white gives 1017 over black, while over a 1020 background the value stays
// 1020; alpha becomes 1023 in both cases. The sampled point (40, 35) lies inside the block drawn
// at size 60 from top 5.
TEST_F(TextTest, FullCoverageBlendsWhiteTo1017OverBlackAndKeeps1020) {
  const std::string block = "\u2588";  // a full block: every inner pixel fully covered
  for (const auto& [background, expected] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0, 1017}, {1020, 1020}}) {
    Picture pic(80, 80, {background, background, background, 0});
    WidgetPainter painter{pic.samples, pic.width, pic.height};
    painter.draw_text_centered_top(*font, block, 60, kWhite, 40, 5);
    const Pixel inner = pic.at(40, 35);
    EXPECT_EQ(inner, (Pixel{expected, expected, expected, 1023})) << "background " << background;
  }
}

TEST_F(TextTest, TextIsClippedAtThePictureEdges) {
  // The same text drawn partly outside a small picture and wholly inside a large one: the small
  // picture holds exactly the matching part of the large one.
  const TextLayout layout = layout_text(*font, "Clip 42 Wg", 28);
  Picture big(300, 100);
  WidgetPainter{big.samples, big.width, big.height}.draw_text_layout(*font, layout.glyphs, kWhite, 100.25f, 60.5f);
  Picture small(80, 40);
  // Small picture = big picture's columns 120..199 and rows 40..79.
  WidgetPainter{small.samples, small.width, small.height}.draw_text_layout(*font, layout.glyphs, kWhite, -19.75f,
                                                                            20.5f);
  // Counting drawn pixels keeps the comparison from passing on two blank pictures.
  int drawn = 0;
  for (std::size_t y = 0; y < small.height; ++y)
    for (std::size_t x = 0; x < small.width; ++x) {
      ASSERT_EQ(small.at(x, y), big.at(x + 120, y + 40)) << x << "," << y;
      drawn += small.at(x, y)[3] != 0;
    }
  EXPECT_GT(drawn, 0);
}

// Coverage grids are cached per glyph and sub-pixel offset. "00:00:00" repeats glyphs, so there
// are at most as many grids as glyphs, and a second identical draw adds none and gives the same
// samples.
TEST_F(TextTest, SteadyTextIsRasterisedOnceAndSubpixelOffsetsAreKeptApart) {
  font->clear_coverage_cache();
  const TextLayout layout = layout_text(*font, "00:00:00", 24);
  Picture first(200, 40), again(200, 40);
  WidgetPainter{first.samples, 200, 40}.draw_text_layout(*font, layout.glyphs, kWhite, 3, 30);
  const std::size_t grids = font->coverage_cache_size();
  EXPECT_LE(grids, layout.glyphs.size()) << "one grid per glyph and sub-pixel offset at most";
  WidgetPainter{again.samples, 200, 40}.draw_text_layout(*font, layout.glyphs, kWhite, 3, 30);
  EXPECT_EQ(font->coverage_cache_size(), grids);
  EXPECT_EQ(first.samples, again.samples);

  // Half a pixel to the right is a different grid, not a shifted copy of the cached one.
  Picture shifted(200, 40);
  // At x 3.5 instead of 3 the sub-pixel offset differs, so new grids are rasterised and the pixels
  // differ from the first picture.
  WidgetPainter{shifted.samples, 200, 40}.draw_text_layout(*font, layout.glyphs, kWhite, 3.5f, 30);
  EXPECT_GT(font->coverage_cache_size(), grids);
  EXPECT_NE(shifted.samples, first.samples);

  // A cold cache draws the very same pixels.
  font->clear_coverage_cache();
  Picture cold(200, 40);
  WidgetPainter{cold.samples, 200, 40}.draw_text_layout(*font, layout.glyphs, kWhite, 3, 30);
  EXPECT_EQ(cold.samples, first.samples);
}

// Text drawn at the top right ends within 5 pixels left of x 150, and its top falls between rows 6
// and 10.
TEST_F(TextTest, TopRightTextEndsAtTheRightEdgeSixPixelsDown) {
  Picture pic(200, 60);
  WidgetPainter{pic.samples, 200, 60}.draw_text_top_right(*font, "HI", 20, kWhite, 150);
  // The minimums start above any coordinate so the first painted pixel sets them.
  std::size_t min_x = 1000, max_x = 0, min_y = 1000;
  for (std::size_t y = 0; y < 60; ++y)
    for (std::size_t x = 0; x < 200; ++x)
      if (pic.at(x, y)[3] != 0) {
        min_x = std::min(min_x, x), max_x = std::max(max_x, x), min_y = std::min(min_y, y);
      }
  EXPECT_LE(max_x, 150u);
  EXPECT_GE(max_x, 145u);
  EXPECT_GE(min_y, 6u);
  EXPECT_LE(min_y, 10u) << "capitals start just under the ascent line";
}

// A pixel is filled when its centre lies within the radius. The centre of (5, 5) is at distance 0,
// while the neighbouring centres are at distance 1 or more, beyond 0.5.
TEST(DrawCircle, RadiusHalfOnAPixelCentreFillsExactlyThatPixel) {
  Picture pic(10, 10);
  WidgetPainter{pic.samples, 10, 10}.draw_circle({1, 2, 3, 4}, 5.5f, 5.5f, 0.5f);
  for (std::size_t y = 0; y < 10; ++y)
    for (std::size_t x = 0; x < 10; ++x)
      EXPECT_EQ(pic.at(x, y), (x == 5 && y == 5 ? Pixel{1, 2, 3, 4} : Pixel{0, 0, 0, 0})) << x << "," << y;
}

TEST(DrawCircle, ADiscPartlyOutsideIsClippedAndRadiusZeroDrawsNothing) {
  Picture pic(10, 10, {9, 9, 9, 9});
  WidgetPainter painter{pic.samples, 10, 10};
  // A zero or negative radius and a NaN centre each draw nothing.
  painter.draw_circle({1, 1, 1, 1}, 5, 5, 0);
  painter.draw_circle({1, 1, 1, 1}, 5, 5, -2);
  painter.draw_circle({1, 1, 1, 1}, std::numeric_limits<float>::quiet_NaN(), 5, 3);
  EXPECT_EQ(pic.at(5, 5), (Pixel{9, 9, 9, 9}));
  // With the centre on corner (0, 0) and radius 3, the pixel centres (x+0.5, y+0.5) whose squared
  // distance is at most 9 form rows of 3, 3 and 2, eight in all. (2.5, 2.5) is at 12.5 and falls
  // out.
  painter.draw_circle({1, 1, 1, 1}, 0, 0, 3);  // a quarter lies inside
  int filled = 0;
  for (std::size_t y = 0; y < 10; ++y)
    for (std::size_t x = 0; x < 10; ++x) {
      const float dx = x + 0.5f, dy = y + 0.5f;
      const bool inside = dx * dx + dy * dy <= 9.0f;
      EXPECT_EQ(pic.at(x, y)[0], inside ? 1 : 9) << x << "," << y;
      filled += inside;
    }
  EXPECT_EQ(filled, 8);
}

TEST(BlitRgba, ANegativeXDrawsOnlyThePartInsideAndBlendsByAlpha) {
  // 4x2 image: columns 0-1 red (cut off), column 2 green opaque, column 3 blue half transparent;
  // the second row fully transparent.
  const std::vector<std::uint8_t> image = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128,
                                           9,   9, 9, 0,   9,   9, 9, 0,   9, 9,   9, 0,   9, 9, 9,   0};
  // Drawn at x −2, image columns 2 and 3 land on picture columns 0 and 1 of row 1.
  Picture pic(3, 3, {100, 100, 100, 5});
  WidgetPainter{pic.samples, 3, 3}.blit_rgba(image, 4, 2, -2, 1);
  // The opaque green 255 becomes 1020 and the alpha is set to 1023.
  EXPECT_EQ(pic.at(0, 1), (Pixel{0, 1020, 0, 1023}));
  const float a = 128.0f / 255.0f;
  // The source, scaled by 4, is weighted by a = 128/255 and the old value by 1 − a, then rounded.
  const auto mix = [a](float src, float old) { return static_cast<std::uint16_t>(std::round(a * 4 * src + (1 - a) * old)); };
  EXPECT_EQ(pic.at(1, 1), (Pixel{mix(0, 100), mix(0, 100), mix(255, 100), 1023}));
  EXPECT_EQ(pic.at(2, 1), (Pixel{100, 100, 100, 5})) << "nothing lands right of the image";
  for (std::size_t x = 0; x < 3; ++x) {
    EXPECT_EQ(pic.at(x, 0), (Pixel{100, 100, 100, 5}));
    EXPECT_EQ(pic.at(x, 2), (Pixel{100, 100, 100, 5})) << "transparent pixels leave the picture as it was";
  }
}

// The buffer holds 2 of the 4 pixels. Pixel (1, 0) becomes 40, 50, 60 × 4 = 160, 200, 240, and row
// 1 stays untouched.
TEST(BlitRgba, PixelsBeyondAShortBufferAreSkipped) {
  const std::vector<std::uint8_t> image = {10, 20, 30, 255, 40, 50, 60, 255};  // 2 of 2x2 pixels
  Picture pic(2, 2);
  WidgetPainter{pic.samples, 2, 2}.blit_rgba(image, 2, 2, 0, 0);
  EXPECT_EQ(pic.at(1, 0), (Pixel{160, 200, 240, 1023}));
  EXPECT_EQ(pic.at(0, 1), (Pixel{0, 0, 0, 0}));
}

TEST(FillRectBlended, AlphaOneWritesTheColourExactly) {
  Picture canvas(8, 8, {500, 500, 500, 0});
  // The tile starts at (2, 2) and is 4×4. Rectangle coordinates count from the tile origin, so (0,
  // 0, 2, 2) covers canvas (2, 2) to (3, 3), and 0x32, 0x14, 0x0A become 200, 80 and 40.
  TileOverlayPainter painter{canvas.samples, 8, 8, 2, 2, 4, 4};
  painter.fill_rect_blended(0, 0, 2, 2, 0x0A1432, 1.0f);  // R 0x32, G 0x14, B 0x0A
  EXPECT_EQ(canvas.at(2, 2), (Pixel{200, 80, 40, 1023}));
  EXPECT_EQ(canvas.at(3, 3), (Pixel{200, 80, 40, 1023}));
  EXPECT_EQ(canvas.at(4, 4), (Pixel{500, 500, 500, 0}));
  painter.fill_rect_blended(2, 2, 1, 1, 0x000000, 0.25f);
  // Black at alpha 0.25 over 500 gives 500 × 0.75 = 375, and the alpha becomes 1023.
  EXPECT_EQ(canvas.at(4, 4), (Pixel{375, 375, 375, 1023}));
}

TEST(FillRectBlended, IsClippedAtTheTileEvenWhereTheCanvasGoesOn) {
  Picture canvas(10, 6);
  // The tile starts at (2, 1) and is 4×3, so the oversized rectangle fills exactly x 2..5 and y
  // 1..3.
  TileOverlayPainter painter{canvas.samples, 10, 6, 2, 1, 4, 3};
  painter.fill_rect_blended(-3, -3, 100, 100, 0xFFFFFF, 1.0f);
  for (std::size_t y = 0; y < 6; ++y)
    for (std::size_t x = 0; x < 10; ++x) {
      const bool in_tile = x >= 2 && x < 6 && y >= 1 && y < 4;
      EXPECT_EQ(canvas.at(x, y)[3], in_tile ? 1023 : 0) << x << "," << y;
    }
}

TEST(FillRectBlended, IsClippedAtTheCanvasAndIgnoresEmptyRectanglesAndAlpha) {
  Picture canvas(6, 4);
  TileOverlayPainter tile_off_edge{canvas.samples, 6, 4, 4, 2, 5, 5};  // reaches past the canvas
  tile_off_edge.fill_rect_blended(0, 0, 5, 5, 0xFFFFFF, 1.0f);
  int filled = 0;
  // Every fourth sample from index 3 is an alpha, so this counts the pixels that got alpha 1023.
  for (std::size_t i = 3; i < canvas.samples.size(); i += 4) filled += canvas.samples[i] == 1023;
  EXPECT_EQ(filled, 4);  // columns 4-5 of rows 2-3

  Picture untouched(4, 4);
  TileOverlayPainter p{untouched.samples, 4, 4, 0, 0, 4, 4};
  // Zero width, negative height, zero alpha and NaN alpha each leave the picture equal to a fresh
  // one.
  p.fill_rect_blended(0, 0, 0, 4, 0xFFFFFF, 1.0f);
  p.fill_rect_blended(0, 0, 4, -1, 0xFFFFFF, 1.0f);
  p.fill_rect_blended(0, 0, 4, 4, 0xFFFFFF, 0.0f);
  p.fill_rect_blended(0, 0, 4, 4, 0xFFFFFF, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(untouched.samples, Picture(4, 4).samples);
}

// The same size gives an equal image. A buffer one byte short gives an empty result at any size,
// the unchanged size included.
TEST(ResizeLogo, SameSizeIsACopyAndAShortBufferGivesAnEmptyImage) {
  Rgba8Image image = testing::solid_image(3, 2, {1, 2, 3, 4});
  // Changing one sample makes the copy check compare real content rather than a solid colour.
  image.pixels[5] = 99;
  EXPECT_EQ(resize_logo(image, 3, 2), image);
  const Rgba8Image resized = resize_logo(image, 6, 4);
  EXPECT_EQ(resized.width, 6u);
  EXPECT_EQ(resized.height, 4u);
  image.pixels.pop_back();
  EXPECT_TRUE(resize_logo(image, 6, 4).empty());
  EXPECT_TRUE(resize_logo(image, 3, 2).empty());
}

}  // namespace
}  // namespace ovrex::output

namespace ovrex::output {
namespace {

// load_first_font tries the paths in order and skips a missing file, plain text and a directory
// named like a font, returning the first font that parses. When none loads, the error text
// mentions parsing.
TEST(LoadFirstFont, SkipsFilesThatAreMissingOrNotFonts) {
  test::TempDir tmp;
  test::write_text(tmp / "garbage.ttf", "not a font at all");
  std::filesystem::create_directories(tmp / "dir.ttf");
  const auto font = load_first_font({tmp / "missing.ttf", tmp / "garbage.ttf", tmp / "dir.ttf", default_font_paths().front()});
  ASSERT_TRUE(font) << font.error();
  EXPECT_NE(font.value()->glyph_id(U'A'), 0);

  const auto none = load_first_font({tmp / "missing.ttf", tmp / "garbage.ttf"});
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("parse"), std::string::npos) << none.error();
}

// The fake host moves the executable into tmp/app, so the second path is assets/fonts beside it.
// Once the seams scope ends, the real host's path is used.
TEST(DefaultFontPaths, TheSystemFontFirstThenTheCopyNextToTheExecutable) {
  test::TempDir tmp;
  test::FakeHost fake;
  fake.executable = tmp / "app/quarn-ovrex";
  {
    ScopedHostSeams seams(fake.seams());
    const auto paths = default_font_paths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_EQ(paths[1], tmp / "app/assets/fonts/DejaVuSans.ttf");
  }
  // The build places that copy next to its executables, this test among them.
  const auto copy = default_font_paths()[1];
  EXPECT_TRUE(Font::load_file(copy)) << copy;
}

}  // namespace
}  // namespace ovrex::output
