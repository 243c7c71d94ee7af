/*
 * Checks convert_frame_to_rgba16 and convert_rows_to_rgba16 against a slow reference. The
 * conversion widens packed 8-bit pixels to 16-bit RGBA by multiplying by 4, swaps B and R for the
 * BGR orders, and forces alpha to full for the X orders. Seeded random bytes across many widths,
 * paddings and misaligned offsets cover the vector and per-pixel paths. A size table fixes the
 * band height of the split conversion. The same call can fill half- and quarter-resolution levels
 * stored back to back, whose sizes, picks and refusal cases are checked. The tally text parser is
 * checked last.
 */
#include "ndi/frame_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ndi/processed_frame.h"
#include "ndi_runtime.h"

namespace ovrex::ndi {
namespace {

// The conversion written the slow, obvious way: copy, reorder, drop padding, widen.
std::vector<std::uint16_t> reference(std::uint32_t fourcc, const std::vector<std::uint8_t>& src, std::size_t stride,
                                     std::size_t width, std::size_t height) {
  std::vector<std::uint16_t> out;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t p[4];
      for (int i = 0; i < 4; ++i) p[i] = src[y * stride + x * 4 + i];
      // BGRA and BGRX store blue first, so swapping bytes 0 and 2 yields RGB order.
      if (fourcc == NDIlib_FourCC_video_type_BGRA || fourcc == NDIlib_FourCC_video_type_BGRX) std::swap(p[0], p[2]);
      // X formats carry no alpha; 255 becomes 1020 after widening.
      if (fourcc == NDIlib_FourCC_video_type_BGRX || fourcc == NDIlib_FourCC_video_type_RGBX) p[3] = 255;
      // Multiplying by 4 maps 0..255 onto 0..1020.
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint16_t>(p[i] * 4));
    }
  }
  return out;
}

// The seeded mt19937 gives each case the same bytes on every run; the cast keeps the low byte of
// each draw.
std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

const std::uint32_t kFourccs[] = {NDIlib_FourCC_video_type_BGRA, NDIlib_FourCC_video_type_BGRX,
                                  NDIlib_FourCC_video_type_RGBA, NDIlib_FourCC_video_type_RGBX};

TEST(FrameConvert, EveryRgbOrderWithPaddedRowsMatchesTheStepByStepConversion) {
  struct Size {
    std::size_t width, height, padding;
  };
  // Odd widths reach the per-pixel tail; the large frame goes through the worker pool.
  const Size sizes[] = {{1, 1, 0}, {7, 3, 4}, {33, 5, 12}, {640, 360, 0}, {1920, 1080, 0}, {1001, 300, 28}};
  for (std::uint32_t fourcc : kFourccs) {
    for (const Size& s : sizes) {
      // Padding bytes hold random values too, so a conversion that read them would change its
      // output.
      const std::size_t stride = s.width * 4 + s.padding;
      const auto src = noise(stride * s.height, static_cast<unsigned>(s.width + fourcc));
      // Prefilled with 0xFFFF, above any widened value (at most 1020), so a skipped sample shows
      // up.
      std::vector<std::uint16_t> out(s.width * s.height * 4, 0xFFFF);
      convert_frame_to_rgba16(fourcc, src.data(), stride, s.width, s.height, out.data());
      ASSERT_EQ(out, reference(fourcc, src, stride, s.width, s.height))
          << "fourcc " << fourcc << " size " << s.width << "x" << s.height << " padding " << s.padding;
    }
  }
}

// Every row width from 1 to 70 pixels: the wide vector steps, the narrower ones and the
// per-pixel tail each meet the step-by-step conversion, also at odd source offsets.
TEST(FrameConvert, EveryRowWidthMatchesTheStepByStepConversion) {
  for (std::uint32_t fourcc : kFourccs) {
    for (std::size_t width = 1; width <= 70; ++width) {
      // An offset of 3 misaligns the source pointer and, since it is also added to the stride,
      // every row start.
      for (std::size_t offset : {0, 3}) {
        const std::size_t stride = width * 4 + offset;
        const auto bytes = noise(stride * 2 + offset, static_cast<unsigned>(width * 7 + fourcc));
        // src drops the offset bytes, so the reference, starting at index 0, reads the same pixels
        // the conversion reads from bytes.data() + offset.
        const std::vector<std::uint8_t> src(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
        // Four extra samples past the two rows serve as a guard checked below.
        std::vector<std::uint16_t> out(width * 2 * 4 + 4, 0xFFFF);
        convert_rows_to_rgba16(fourcc, bytes.data() + offset, stride, width, 2, out.data());
        EXPECT_EQ(out[width * 2 * 4], 0xFFFF) << "nothing written past the rows";
        out.resize(width * 2 * 4);
        ASSERT_EQ(out, reference(fourcc, src, stride, width, 2))
            << "fourcc " << fourcc << " width " << width << " offset " << offset;
      }
    }
  }
}

// The banded counts equal 1 MiB divided by the row's bytes, rounded down. For 1920 wide, 1,048,576
// / 7680 gives 136 rows (1,044,480 bytes). For 3840 wide it gives 68, and for 16384 wide, 16 rows
// of 65,536 bytes each. Frames of 720p or smaller stay one band of their full height.
TEST(FrameConvert, OnlyFramesLargerThan720pAreSplitIntoBands) {
  struct Case {
    std::size_t width, height, band_rows;
  };
  const Case cases[] = {
      {640, 360, 360},     // a proxy picture: one task
      {1280, 720, 720},    // still one task
      {1920, 1080, 136},   // about 1 MiB of input per band
      {3840, 2160, 68},
      {16384, 16384, 16},
      {1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conversion_band_rows(c.width, c.height), c.band_rows) << c.width << "x" << c.height;
  }
}

// Bytes 10, 20, 30, 40 widen to 40, 80, 120, 160. BGRX swaps the first and third and sets alpha to
// 1020, RGBX keeps the order and sets alpha, RGBA and UYVY are only widened.
TEST(FrameConvert, OpaqueFormatsGiveFullAlphaAndRgbaIsOnlyWidened) {
  const std::vector<std::uint8_t> pixel = {10, 20, 30, 40};
  std::uint16_t out[4];
  convert_rows_to_rgba16(NDIlib_FourCC_video_type_BGRX, pixel.data(), 4, 1, 1, out);
  EXPECT_EQ((std::vector<std::uint16_t>(out, out + 4)), (std::vector<std::uint16_t>{120, 80, 40, 1020}));
  convert_rows_to_rgba16(NDIlib_FourCC_video_type_RGBX, pixel.data(), 4, 1, 1, out);
  EXPECT_EQ((std::vector<std::uint16_t>(out, out + 4)), (std::vector<std::uint16_t>{40, 80, 120, 1020}));
  convert_rows_to_rgba16(NDIlib_FourCC_video_type_RGBA, pixel.data(), 4, 1, 1, out);
  EXPECT_EQ((std::vector<std::uint16_t>(out, out + 4)), (std::vector<std::uint16_t>{40, 80, 120, 160}));
  convert_rows_to_rgba16(NDIlib_FourCC_video_type_UYVY, pixel.data(), 4, 1, 1, out);
  EXPECT_EQ((std::vector<std::uint16_t>(out, out + 4)), (std::vector<std::uint16_t>{40, 80, 120, 160}))
      << "other formats are only widened";
}

// The output starts as 7 everywhere, so every sample must be written. BGRX still gives alpha 1020
// from a null source, while BGRA gives zero throughout.
TEST(FrameConvert, MissingDataReadsAsZeroBytes) {
  std::vector<std::uint16_t> out(2 * 2 * 4, 7);
  convert_frame_to_rgba16(NDIlib_FourCC_video_type_BGRX, nullptr, 8, 2, 2, out.data());
  EXPECT_EQ(out, (std::vector<std::uint16_t>{0, 0, 0, 1020, 0, 0, 0, 1020, 0, 0, 0, 1020, 0, 0, 0, 1020}));
  convert_frame_to_rgba16(NDIlib_FourCC_video_type_BGRA, nullptr, 8, 2, 2, out.data());
  EXPECT_EQ(out, std::vector<std::uint16_t>(16, 0));
}

// Level k of a converted frame taken pixel by pixel from the frame: pixel (x, y) of the level is
// pixel (x << k, y << k).
template <class Samples>
std::vector<std::uint16_t> reference_level(const Samples& frame, std::size_t width, std::size_t height,
                                           std::size_t k) {
  std::vector<std::uint16_t> out;
  for (std::size_t y = 0; y < (height >> k); ++y) {
    for (std::size_t x = 0; x < (width >> k); ++x) {
      // Offset of full-frame pixel (x << k, y << k), at 4 samples per pixel.
      const std::size_t at = ((y << k) * width + (x << k)) * 4;
      out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                 frame.begin() + static_cast<std::ptrdiff_t>(at + 4));
    }
  }
  return out;
}

// Levels exist from 1280 wide and 4 rows high. Level 1 is width/2 by height/2 and level 2 width/4
// by height/4, both rounded down. For example, 1923x1081 gives 961x540 and 480x270, and 1920x4
// gives 960x2 and 480x1. 1279 wide or 3 rows high gives none.
TEST(ReducedLevels, OnlyFramesAtLeast1280WideAndFourRowsHighHaveThem) {
  struct Case {
    std::size_t width, height, samples;
  };
  const Case cases[] = {
      {640, 360, 0},
      {1279, 720, 0},
      {1280, 720, (640 * 360 + 320 * 180) * 4},
      {1920, 1080, (960 * 540 + 480 * 270) * 4},
      {1923, 1081, (961 * 540 + 480 * 270) * 4},  // odd sizes: the last column and row are left out
      {1920, 3, 0},
      {1920, 4, (960 * 2 + 480 * 1) * 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reduced_level_samples(c.width, c.height), c.samples) << c.width << "x" << c.height;
  }
}

TEST(ReducedLevels, AConvertedFrameGetsEveryOtherAndEveryFourthPixelOfEveryOtherAndFourthRow) {
  // A small known frame: pixel (x, y) of a 1282 x 9 BGRX frame holds x & 0xFF, y and x >> 8.
  const std::size_t width = 1282, height = 9, stride = width * 4 + 8;
  std::vector<std::uint8_t> src(stride * height, 0);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t* p = &src[y * stride + x * 4];
      p[0] = static_cast<std::uint8_t>(x >> 8);  // B
      p[1] = static_cast<std::uint8_t>(y);       // G
      p[2] = static_cast<std::uint8_t>(x);       // R
    }
  }
  const std::size_t samples = reduced_level_samples(width, height);
  // 1282x9 gives level 1 of 641x4 and level 2 of 320x2, each pixel 4 samples.
  ASSERT_EQ(samples, (641 * 4 + 320 * 2) * 4);
  // Fields are data, width, height and reduced. reduced starts at 7, which no widened sample can
  // equal (all are multiples of 4), so an unwritten level sample shows up.
  ProcessedVideoFrame frame{FrameSamples(width * height * 4, 0), width, height, FrameSamples(samples, 7)};
  convert_frame_to_rgba16(NDIlib_FourCC_video_type_BGRX, src.data(), stride, width, height, frame.data.data(),
                          frame.reduced.data());
  const FrameLevel half = frame.level(1), quarter = frame.level(2);
  ASSERT_NE(half.samples, nullptr);
  ASSERT_NE(quarter.samples, nullptr);
  EXPECT_EQ(half.width, 641u);
  EXPECT_EQ(half.height, 4u);
  EXPECT_EQ(quarter.width, 320u);
  EXPECT_EQ(quarter.height, 2u);
  EXPECT_EQ(quarter.samples, half.samples + 641 * 4 * 4) << "level 2 follows level 1";
  // Known values: half (x, y) is frame (2x, 2y); quarter (x, y) is frame (4x, 4y).
  const auto pixel = [](const FrameLevel& l, std::size_t x, std::size_t y) {
    const std::uint16_t* p = l.samples + (y * l.width + x) * 4;
    return std::vector<std::uint16_t>(p, p + 4);
  };
  EXPECT_EQ(pixel(half, 0, 0), (std::vector<std::uint16_t>{0, 0, 0, 1020}));
  // Half (3, 1) is frame (6, 2): R 6 and G 2, each times 4, with B 0.
  EXPECT_EQ(pixel(half, 3, 1), (std::vector<std::uint16_t>{6 * 4, 2 * 4, 0, 1020}));
  // Half (640, 3) is frame (1280, 6); 1280 is 5·256, so R is 0 and B is 5·4.
  EXPECT_EQ(pixel(half, 640, 3), (std::vector<std::uint16_t>{(1280 & 0xFF) * 4, 6 * 4, (1280 >> 8) * 4, 1020}));
  EXPECT_EQ(pixel(quarter, 2, 1), (std::vector<std::uint16_t>{8 * 4, 4 * 4, 0, 1020}));
  // Quarter (319, 1) is frame (1276, 4), the last column level 2 uses; 1276 is 4·256 + 252, so R
  // is 252·4 and B is 4·4.
  EXPECT_EQ(pixel(quarter, 319, 1), (std::vector<std::uint16_t>{(1276 & 0xFF) * 4, 4 * 4, (1276 >> 8) * 4, 1020}));
  // And every pixel of both levels.
  EXPECT_EQ(std::vector<std::uint16_t>(half.samples, half.samples + 641 * 4 * 4),
            reference_level(frame.data, width, height, 1));
  EXPECT_EQ(std::vector<std::uint16_t>(quarter.samples, quarter.samples + 320 * 2 * 4),
            reference_level(frame.data, width, height, 2));
}

// The levels must come out the same when the 1080-row frame is converted in bands, with level 1
// followed directly by level 2 in the one buffer.
TEST(ReducedLevels, AFullHdFrameSplitIntoBandsGetsTheSameLevels) {
  const std::size_t width = 1920, height = 1080, stride = width * 4;
  const std::vector<std::uint8_t> src = noise(stride * height, 11);
  std::vector<std::uint16_t> frame(width * height * 4);
  std::vector<std::uint16_t> reduced(reduced_level_samples(width, height));
  convert_frame_to_rgba16(NDIlib_FourCC_video_type_BGRA, src.data(), stride, width, height, frame.data(),
                          reduced.data());
  EXPECT_EQ(frame, reference(NDIlib_FourCC_video_type_BGRA, src, stride, width, height));
  std::vector<std::uint16_t> want = reference_level(frame, width, height, 1);
  const std::vector<std::uint16_t> quarter = reference_level(frame, width, height, 2);
  want.insert(want.end(), quarter.begin(), quarter.end());
  EXPECT_EQ(reduced, want);
}

// level(k) returns null when reduced is absent, when it is 4 samples short, for levels 0 and 3,
// and once data no longer holds the full frame.
TEST(ReducedLevels, AFrameWithoutThemOrWithBuffersOfAnotherSizeHasNoLevel) {
  ProcessedVideoFrame frame{FrameSamples(1280 * 720 * 4, 0), 1280, 720, {}};
  EXPECT_EQ(frame.level(1).samples, nullptr);
  frame.reduced.resize(reduced_level_samples(1280, 720) - 4);
  EXPECT_EQ(frame.level(1).samples, nullptr);
  frame.reduced.resize(reduced_level_samples(1280, 720));
  EXPECT_EQ(frame.level(1).samples, frame.reduced.data());
  EXPECT_EQ(frame.level(0).samples, nullptr);
  EXPECT_EQ(frame.level(3).samples, nullptr);
  frame.data.resize(4);
  EXPECT_EQ(frame.level(1).samples, nullptr) << "levels of a frame whose own samples are cut short are not used";
}

TEST(FrameConvert, FourccIsReportedAsRgbaForTheRgbOrders) {
  // All four byte orders report RGBA because the output has been reordered; UYVY passes through
  // unchanged.
  for (std::uint32_t fourcc : kFourccs) EXPECT_EQ(normalized_fourcc(fourcc), NDIlib_FourCC_video_type_RGBA);
  EXPECT_EQ(normalized_fourcc(NDIlib_FourCC_video_type_UYVY), NDIlib_FourCC_video_type_UYVY);
}

// ---------------------------------------------------------------------------------------------

TEST(TallyText, MarkersDecideTheState) {
  struct Case {
    const char* text;
    bool is_tally;
    TallyState state;
  };
  // parse_tally's verdict matches a case-insensitive search for "tally" in these cases ("totally"
  // contains it, "ndi_capabilities" and the empty text do not). Only the exact on_program="true"
  // gives Program, which wins over Preview. Spaces around '=', single quotes or "1" read as None.
  const Case cases[] = {
      {R"(<ndi_tally_echo on_program="true" on_preview="true"/>)", true, TallyState::Program},
      {R"(<NDI_TALLY ON_PROGRAM="TRUE"/>)", true, TallyState::Program},
      {R"(<ndi_tally on_program="false" on_preview="true"/>)", true, TallyState::Preview},
      {R"(<ndi_tally on_program="false" on_preview="false"/>)", true, TallyState::None},
      {R"(<ndi_tally on_program = "true" on_preview='true' />)", true, TallyState::None},
      {R"(<ndi_tally on_program="1"/>)", true, TallyState::None},
      {"totally unrelated", true, TallyState::None},
      {R"(<ndi_capabilities ptz="true" on_program="true"/>)", false, TallyState::None},
      {"", false, TallyState::None},
  };
  for (const Case& c : cases) {
    TallyReading reading;
    EXPECT_EQ(parse_tally(c.text, reading), c.is_tally) << c.text;
    // The state is asserted only for text taken as tally; for other text the reading is left
    // unchecked.
    if (c.is_tally) {
      EXPECT_EQ(reading.state, c.state) << c.text;
    }
  }
  EXPECT_EQ(tally_name(TallyState::None), "None");
  EXPECT_EQ(tally_name(TallyState::Program), "Program");
  EXPECT_EQ(tally_name(TallyState::Preview), "Preview");
}

}  // namespace
}  // namespace ovrex::ndi
