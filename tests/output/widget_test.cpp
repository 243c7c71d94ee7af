/*
 * Tests widget drawing in layers: the style helpers that choose sizes, colours, seconds-ring dots,
 * audio bar columns and level fractions; the rule for reusing a drawn picture; WidgetRenderer
 * output compared pixel by pixel with pictures built by hand through layout_text and
 * WidgetPainter; font loading; and the signature that decides when two boxes look alike. Clock
 * tests pass a fixed instant from at_utc, so the drawn time and date are known in advance. Painted
 * samples use the 10-bit scale, with 8-bit colours multiplied by 4 (255 becomes 1020).
 */
#include "output/widget_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "output/text_layout.h"
#include "output/widget_painter.h"
#include "output/widget_reuse.h"
#include "output/widget_signature.h"
#include "output/widget_style.h"
#include "render_test_util.h"
#include "support/temp_dir.h"

namespace ovrex::output {
namespace {

using config::ViewerBox;
using config::ViewerType;
using testing::Picture;
using testing::Pixel;
using testing::pixel;

// 2024-07-01 at hh:mm:ss UTC, in a machine whose local zone is UTC.
config::ClockContext at_utc(int h, int m, int s) {
  config::ClockContext at;
  // For example, at_utc(9, 5, 7) is 09:05:07 on 1 July 2024, which the clock test expects to see
  // drawn as "09:05:07".
  at.now = std::chrono::sys_days(std::chrono::year(2024) / 7 / 1) + std::chrono::hours(h) + std::chrono::minutes(m) +
           std::chrono::seconds(s);
  at.local_zone = nullptr;
  return at;
}

ViewerBox widget(ViewerType type) {
  // Only the viewer type is set; every other field keeps ViewerBox's defaults.
  ViewerBox box;
  box.viewer_type = type;
  return box;
}

TEST(WidgetStyle, ClockTextSizeHasAFloorOf12AndFollowsTheFontScale) {
  // These points fit one tenth of 100 or 400 times the scale with a floor of 12. The studio
  // clock's 600 giving 30 fits one twentieth, and its 100 falls to the floor.
  EXPECT_EQ(clock_text_size(100, 1.0f), 12.0f);
  EXPECT_EQ(clock_text_size(100, 2.0f), 20.0f);
  EXPECT_EQ(clock_text_size(400, 1.0f), 40.0f);
  EXPECT_EQ(studio_clock_text_size(100, 1.0f), 12.0f);
  EXPECT_EQ(studio_clock_text_size(600, 1.0f), 30.0f);
}

TEST(WidgetStyle, TextColourFollowsTheBackgroundLuma) {
  struct Case {
    const char* name;
    ViewerType type;
    std::optional<config::Rgba> colour;
    config::Rgba background;
    Color16 text;
  };
  constexpr Color16 white{1020, 1020, 1020, 1020}, black{0, 0, 0, 1020}, red{1020, 0, 0, 1020};
  const auto at = at_utc(12, 0, 0);
  ViewerBox utc = widget(ViewerType::Clock);
  // The Clock default background depends on the zone and the instant, so the expected value is
  // taken from the box's own helper at the same time.
  const config::Rgba utc_default = utc.default_clock_bg_by_timezone(at);
  // Navy's low luma gives white text. A transparent colour premultiplies to an all-zero background
  // with white text, and a studio clock with no colour gets black with red text.
  const std::vector<Case> cases = {
      {"white background", ViewerType::Clock, config::Rgba{255, 255, 255, 255}, {255, 255, 255, 255}, black},
      {"navy background (luma 14)", ViewerType::Clock, config::Rgba{0, 0, 128, 255}, {0, 0, 128, 255}, white},
      {"transparent", ViewerType::ClockDate, config::Rgba{255, 255, 255, 0}, {0, 0, 0, 0}, white},
      {"studio clock default", ViewerType::StudioClock, std::nullopt, {0, 0, 0, 255}, red},
      {"studio clock with white", ViewerType::StudioClock, config::Rgba{255, 255, 255, 255}, {255, 255, 255, 255}, black},
      {"clock default follows the zone", ViewerType::Clock, std::nullopt, utc_default, white},
  };
  for (const auto& c : cases) {
    ViewerBox box = widget(c.type);
    box.clock_color = c.colour;
    const ClockColors colours = clock_colors(box, at);
    EXPECT_EQ(colours.background, c.background) << c.name;
    EXPECT_EQ(colours.text, c.text) << c.name;
  }
}

TEST(WidgetStyle, PartialAlphaIsPremultipliedInLinearLight) {
  // Alpha 0 clears the colour and alpha 255 leaves it unchanged. At alpha 128, half of full red's
  // linear light re-encoded to sRGB is about 188, not the 128 a plain multiply would give.
  EXPECT_EQ(premultiply_rgba({255, 255, 255, 0}), (config::Rgba{0, 0, 0, 0}));
  EXPECT_EQ(premultiply_rgba({12, 34, 56, 255}), (config::Rgba{12, 34, 56, 255}));
  const config::Rgba half = premultiply_rgba({255, 0, 0, 128});
  EXPECT_EQ(half[3], 128);
  EXPECT_EQ(half[1], 0);
  EXPECT_NEAR(half[0], 188, 1) << "half the light of full red, sRGB-encoded";
}

TEST(WidgetStyle, SecondsRingEmptiesInEvenMinutesAndFillsInOddOnes) {
  // Minute 34 is even: at second 0 all dots are lit, and at second 20 only dots 20 to 59 are.
  // Minute 35 is odd: no dots are lit at second 0, and dots 0 to 19 are lit at second 20.
  for (int i = 0; i < 60; ++i) {
    EXPECT_TRUE(studio_second_dot_lit(i, 34, 0)) << i;
    EXPECT_FALSE(studio_second_dot_lit(i, 35, 0)) << i;
    EXPECT_EQ(studio_second_dot_lit(i, 34, 20), i >= 20) << i;
    EXPECT_EQ(studio_second_dot_lit(i, 35, 20), i < 20) << i;
  }
}

TEST(WidgetStyle, AudioBarColumns) {
  // Traced for width 200 and 2 bars: the gap is 16 (8% of 200), the bar width is (200 - 3 * 16) /
  // 2 = 76, and the starts are 16 and 16 + 76 + 16 = 108. Twenty levels are capped at 16 bars, and
  // zero levels give none.
  const AudioBarColumns two = audio_bar_columns(200, 2);
  EXPECT_EQ(two.gap, 16);
  EXPECT_EQ(two.bar_width, 76);
  EXPECT_EQ(two.starts, (std::vector<std::int64_t>{16, 108}));
  EXPECT_EQ(audio_bar_columns(200, 20).starts.size(), 16u);
  EXPECT_TRUE(audio_bar_columns(200, 0).starts.empty());
  const AudioBarColumns narrow = audio_bar_columns(10, 16);  // no room: bars one pixel wide
  EXPECT_EQ(narrow.gap, 1);
  EXPECT_EQ(narrow.bar_width, 1);
  // With width 10 and 16 bars, each start is one gap plus one bar further on, so the last start is
  // 1 + 15 * 2 = 31, beyond the width.
  EXPECT_EQ(narrow.starts.back(), 15 * 2 + 1);
}

TEST(WidgetStyle, LevelFractionSpansMinus60To0Decibels) {
  // The amplitude is mapped through decibels from -60..0 onto 0..1: 0.1 is -20 dB, which gives
  // 40/60, and 0.001 is -60 dB, which gives 0. Values below that, above 1, or NaN are clamped to 0
  // or 1.
  EXPECT_EQ(audio_level_fraction(0.0f), 0.0f);
  EXPECT_EQ(audio_level_fraction(0.000001f), 0.0f);
  EXPECT_EQ(audio_level_fraction(1.0f), 1.0f);
  EXPECT_EQ(audio_level_fraction(4.0f), 1.0f);
  EXPECT_NEAR(audio_level_fraction(0.1f), 40.0f / 60.0f, 1e-5);  // -20 dB
  EXPECT_NEAR(audio_level_fraction(0.001f), 0.0f, 1e-5);          // -60 dB
  EXPECT_EQ(audio_level_fraction(std::nanf("")), 0.0f);
}

// Each test gets a fresh WidgetRenderer made by its default constructor, so no drawn or loaded
// state carries between tests.
class RendererTest : public ::testing::Test {
 protected:
  WidgetRenderer renderer;
};

TEST(WidgetReuse, PicturesLastASecondAndClocksOnlyAsLongAsTheSecondTheyShow) {
  using namespace std::chrono_literals;
  const Clock::time_point drawn_at = Clock::time_point(1000s);
  const std::chrono::sys_seconds second(std::chrono::seconds(1'700'000'000));
  // drawn_at is the steady time of drawing and drawn_for is the wall time shown, 900 ms into its
  // second. Adding 100 ms reaches the next second, which is why clocks stop being reusable at 100
  // ms while logos last 1000 ms.
  const std::chrono::system_clock::time_point drawn_for = second + 900ms;
  struct Case {
    ViewerType type;
    std::chrono::milliseconds later;  // steady and wall time alike
    bool reusable;
  };
  const Case cases[] = {
      {ViewerType::Logo, 0ms, true},          {ViewerType::Logo, 999ms, true},
      {ViewerType::Logo, 1000ms, false},      {ViewerType::Clock, 99ms, true},
      {ViewerType::Clock, 100ms, false},      // the shown second has passed
      {ViewerType::ClockDate, 99ms, true},    {ViewerType::ClockDate, 100ms, false},
      {ViewerType::StudioClock, 99ms, true},  {ViewerType::StudioClock, 100ms, false},
      {ViewerType::AudioBars, 0ms, false},    {ViewerType::Logo, -1ms, false},  // the clock went back
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widget_picture_reusable(c.type, drawn_at, drawn_for, drawn_at + c.later, drawn_for + c.later), c.reusable)
        << static_cast<int>(c.type) << " after " << c.later.count() << " ms";
  }
  // A wall clock set back by a second shows another second: drawn again at once.
  EXPECT_FALSE(widget_picture_reusable(ViewerType::Clock, drawn_at, drawn_for, drawn_at + 10ms, drawn_for - 1s));
  // A logo shows no wall time, so the same wall clock step back leaves it reusable while steady
  // time has moved 10 ms forward.
  EXPECT_TRUE(widget_picture_reusable(ViewerType::Logo, drawn_at, drawn_for, drawn_at + 10ms, drawn_for - 1s));
}

TEST_F(RendererTest, NoPictureForASizeOfZeroOrAViewerBox) {
  EXPECT_EQ(renderer.render_widget(widget(ViewerType::Clock), 0, 10, std::nullopt), nullptr);
  EXPECT_EQ(renderer.render_widget(widget(ViewerType::Clock), 10, 0, std::nullopt), nullptr);
  // A zero width or height, or a box type that draws no widget, gives no picture at all, not an
  // empty one.
  EXPECT_EQ(renderer.render_widget(widget(ViewerType::NdiSource), 10, 10, std::nullopt), nullptr);
  const auto logo = renderer.render_widget(widget(ViewerType::Logo), 10, 10, std::nullopt);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->width, 10u);
  EXPECT_EQ(logo->data, ndi::FrameSamples(10 * 10 * 4, 0)) << "a logo box without a path is transparent";
}

TEST_F(RendererTest, ClockIsFilledFramedAndShowsTheTimeCentredAtItsSize) {
  ViewerBox box = widget(ViewerType::Clock);
  box.clock_color = config::Rgba{0, 0, 128, 255};
  const auto at = at_utc(9, 5, 7);
  for (const float scale : {1.0f, 2.0f}) {
    box.font_scale = scale;
    const auto frame = renderer.render_widget(box, 100, 40, std::nullopt, at);
    ASSERT_NE(frame, nullptr);

    // The same picture made by hand: fill, 2-pixel border, "09:05:07" centred at 12 (or 20) px.
    Picture expected(100, 40, {0, 0, 512, 1020});
    // The border is two pixels on each side: columns 0, 1, 98 and 99 and rows 0, 1, 38 and 39.
    for (std::size_t y = 0; y < 40; ++y)
      for (std::size_t x = 0; x < 100; ++x)
        if (x < 2 || x >= 98 || y < 2 || y >= 38)
          std::copy_n(std::array<std::uint16_t, 4>{200, 200, 200, 1020}.begin(), 4, &expected.samples[(y * 100 + x) * 4]);
    Font& font = *renderer.font();
    // The sizes 12 and 20 equal clock_text_size(100, 1) and clock_text_size(100, 2) from the style
    // test.
    const TextLayout layout = layout_text(font, "09:05:07", scale == 1.0f ? 12.0f : 20.0f);
    // The text is centred at (50, 20). x takes away half the layout width, and y takes away half
    // the height and then adds the ascent to move from the top of the text to its baseline.
    WidgetPainter{expected.samples, 100, 40}.draw_text_layout(font, layout.glyphs, {1020, 1020, 1020, 1020},
                                                              50.0f - layout.width / 2.0f,
                                                              20.0f - layout.height / 2.0f + layout.ascent);
    EXPECT_EQ(std::vector<std::uint16_t>(frame->data.begin(), frame->data.end()), expected.samples) << "font scale " << scale;
  }
}

// At 23:00 UTC on 1 July, Tokyo at UTC+09:00 is 08:00 on 2 July, so the shown date rolls over.
TEST_F(RendererTest, ClockDateShowsDateThenTimeAndTheZoneLabelTopRight) {
  ViewerBox box = widget(ViewerType::ClockDate);
  box.clock_color = config::Rgba{0, 0, 0, 255};
  box.date_format = config::DateFormat::Ymd;
  box.timezone = "Asia/Tokyo";
  box.show_tz_label = true;
  box.tz_offset_mode = config::TzOffsetMode::Utc;
  const auto at = at_utc(23, 0, 0);
  const auto frame = renderer.render_widget(box, 400, 100, std::nullopt, at);
  ASSERT_NE(frame, nullptr);

  // Over black the border is grey 160, where the navy clock's border was 200.
  Picture expected(400, 100, {0, 0, 0, 1020});
  for (std::size_t y = 0; y < 100; ++y)
    for (std::size_t x = 0; x < 400; ++x)
      if (x < 2 || x >= 398 || y < 2 || y >= 98)
        std::copy_n(std::array<std::uint16_t, 4>{160, 160, 160, 1020}.begin(), 4, &expected.samples[(y * 400 + x) * 4]);
  Font& font = *renderer.font();
  WidgetPainter painter{expected.samples, 400, 100};
  // Size 40 matches clock_text_size(400, 1).
  const TextLayout layout = layout_text(font, "2024-07-02 08:00:00", 40);
  painter.draw_text_layout(font, layout.glyphs, {1020, 1020, 1020, 1020}, 200.0f - layout.width / 2.0f,
                           50.0f - layout.height / 2.0f + layout.ascent);
  // The zone label, at size 24, is placed top right against x 394, six pixels in from the
  // 400-pixel width.
  painter.draw_text_top_right(font, "Tokyo (UTC+09:00)", 24, {1020, 1020, 1020, 1020}, 394);
  EXPECT_EQ(std::vector<std::uint16_t>(frame->data.begin(), frame->data.end()), expected.samples);
}

TEST_F(RendererTest, TransparentClockColourGivesATransparentBackgroundAndWhiteText) {
  ViewerBox box = widget(ViewerType::Clock);
  box.clock_color = config::Rgba{255, 255, 255, 0};
  const auto frame = renderer.render_widget(box, 200, 60, std::nullopt, at_utc(8, 8, 8));
  ASSERT_NE(frame, nullptr);
  // Inside the border the background is fully transparent, while the border itself stays opaque.
  EXPECT_EQ(pixel(*frame, 5, 5), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(pixel(*frame, 0, 0), (Pixel{200, 200, 200, 1020}));
  std::uint16_t brightest = 0;
  for (std::size_t i = 0; i < frame->data.size(); i += 4)
    if (frame->data[i + 3] == 1023) {
      EXPECT_EQ(frame->data[i], frame->data[i + 2]) << "text is grey-scale: white over transparent black";
      brightest = std::max(brightest, frame->data[i]);
    }
  EXPECT_EQ(brightest, 1017);
}

// Pixel under the centre of seconds dot i of a studio clock of that size.
Pixel second_dot(const ndi::ProcessedVideoFrame& f, int i) {
  // The dots lie on a circle of radius 0.35 times the smaller side. The angle i * 6 degrees is
  // shifted by -90 so that dot 0 sits at 12 o'clock, with y pointing down; dot 15, for example,
  // gives angle 0 and lies to the right of the centre.
  const float cx = f.width / 2.0f, cy = f.height / 2.0f;
  const float r = 0.35f * std::min(f.width, f.height);
  const float a = (i / 60.0f * 360.0f - 90.0f) * std::numbers::pi_v<float> / 180.0f;
  return pixel(f, static_cast<std::size_t>(cx + r * std::cos(a)), static_cast<std::size_t>(cy + r * std::sin(a)));
}

TEST_F(RendererTest, StudioClockSecondsDotsFollowTheMinuteParity) {
  const ViewerBox box = widget(ViewerType::StudioClock);
  constexpr Pixel red{1020, 0, 0, 1020}, black{0, 0, 0, 1020};
  // At 240x200 the radius is 0.35 * 200 = 70, around the centre (120, 100).
  const auto even = renderer.render_widget(box, 240, 200, std::nullopt, at_utc(10, 34, 0));
  const auto odd = renderer.render_widget(box, 240, 200, std::nullopt, at_utc(10, 35, 0));
  const auto even_half = renderer.render_widget(box, 240, 200, std::nullopt, at_utc(10, 34, 30));
  ASSERT_TRUE(even && odd && even_half);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(second_dot(*even, i), red) << "even minute, second 0: dot " << i;
    EXPECT_EQ(second_dot(*odd, i), black) << "odd minute, second 0: dot " << i;
    EXPECT_EQ(second_dot(*even_half, i), i >= 30 ? red : black) << "even minute, second 30: dot " << i;
  }
  // Hour marks at 85% of the radius: 12 o'clock and 3 o'clock.
  const float r = 0.35f * 200;
  // 0.85 * 70 = 59.5, so the marks are read at (120, 40) and (179, 100) after truncation, in the
  // odd minute where every dot is dark.
  EXPECT_EQ(pixel(*odd, 120, static_cast<std::size_t>(100 - 0.85f * r)), red);
  EXPECT_EQ(pixel(*odd, static_cast<std::size_t>(120 + 0.85f * r), 100), red);
  // Pixel (1, 1) lies in the grey border.
  EXPECT_EQ(pixel(*odd, 1, 1), (Pixel{160, 160, 160, 1020}));
}

TEST_F(RendererTest, AudioBarsDrawTrackAndSegmentsPerLevel) {
  const std::vector<float> levels{1.0f, 0.0f};
  const auto frame = renderer.render_widget(widget(ViewerType::AudioBars), 200, 50, levels, at_utc(0, 0, 0));
  ASSERT_NE(frame, nullptr);
  // The bars follow audio_bar_columns(200, 2): columns 16 to 91 and 108 to 183, with black gaps
  // between them.
  constexpr Pixel background{0, 0, 0, 1020}, track{48, 48, 48, 1020};
  constexpr Pixel green{240, 800, 240, 1020}, orange{880, 560, 240, 1020}, red{880, 240, 240, 1020};
  for (std::size_t y = 0; y < 50; ++y) {
    // A full bar on 50 rows is red in its top 10% (rows 0 to 4), orange in the next 20% (rows 5 to
    // 14) and green below.
    const Pixel full = y >= 15 ? green : y >= 5 ? orange : red;
    EXPECT_EQ(pixel(*frame, 15, y), background);
    EXPECT_EQ(pixel(*frame, 16, y), full) << y;
    EXPECT_EQ(pixel(*frame, 91, y), full) << y;
    EXPECT_EQ(pixel(*frame, 92, y), background);
    EXPECT_EQ(pixel(*frame, 107, y), background);
    EXPECT_EQ(pixel(*frame, 108, y), track) << "silence shows the empty track";
    EXPECT_EQ(pixel(*frame, 183, y), track);
    EXPECT_EQ(pixel(*frame, 184, y), background);
  }
}

TEST_F(RendererTest, AudioBarsShowAtMost16BarsAndNoneWithoutLevels) {
  // 16 bars with gaps of 8% of the width leave no room: one-pixel bars, those past the right
  // edge cut off.
  const std::vector<float> twenty(20, 0.5f);
  const auto frame = renderer.render_widget(widget(ViewerType::AudioBars), 400, 20, twenty);
  ASSERT_NE(frame, nullptr);
  const AudioBarColumns columns = audio_bar_columns(400, 16);
  ASSERT_EQ(columns.starts.size(), 16u);
  std::vector<std::int64_t> bar_columns;
  for (std::size_t x = 0; x < 400; ++x)
    if (pixel(*frame, x, 0) != Pixel{0, 0, 0, 1020}) bar_columns.push_back(static_cast<std::int64_t>(x));
  std::vector<std::int64_t> expected;
  for (std::int64_t start : columns.starts)
    if (start < 400) expected.push_back(start);
  EXPECT_EQ(bar_columns, expected);

  // No levels at all and an empty span both draw nothing but the opaque black background.
  for (const auto& levels : {std::optional<std::span<const float>>(), std::optional<std::span<const float>>(std::span<const float>())}) {
    const auto empty = renderer.render_widget(widget(ViewerType::AudioBars), 30, 10, levels);
    ASSERT_NE(empty, nullptr);
    for (std::size_t i = 0; i < empty->data.size(); i += 4)
      EXPECT_EQ((Pixel{empty->data[i], empty->data[i + 1], empty->data[i + 2], empty->data[i + 3]}),
                (Pixel{0, 0, 0, 1020}));
  }
}

TEST(RendererFont, WithoutAFontWidgetsAreDrawnWithoutTextAndLoadingIsNotRetried) {
  test::TempDir tmp;
  const auto font_path = tmp / "font.ttf";
  // The renderer is given a font path with no file there yet.
  WidgetRenderer renderer({font_path});
  EXPECT_EQ(renderer.font(), nullptr);
  std::filesystem::copy_file(default_font_paths().front(), font_path);
  // Copying a real font into place after the failed load does not help, because the failure is
  // kept. A new renderer on the same path loads the font.
  EXPECT_EQ(renderer.font(), nullptr) << "a failed load is remembered";

  ViewerBox box = widget(ViewerType::Clock);
  box.clock_color = config::Rgba{10, 20, 30, 255};
  const auto frame = renderer.render_widget(box, 60, 30, std::nullopt, at_utc(1, 2, 3));
  ASSERT_NE(frame, nullptr);
  // Inside the 2-pixel border only the fill {10, 20, 30} times 4 is drawn, with no text.
  for (std::size_t y = 2; y < 28; ++y)
    for (std::size_t x = 2; x < 58; ++x) ASSERT_EQ(pixel(*frame, x, y), (Pixel{40, 80, 120, 1020}));

  WidgetRenderer fresh({font_path});
  EXPECT_NE(fresh.font(), nullptr);
}

TEST(WidgetSignatureTest, KeepsWhatDecidesTheLookAndNothingElse) {
  ViewerBox a = widget(ViewerType::Clock);
  a.font_scale = 1.5f;
  ViewerBox b = a;
  b.x = 0.5f;
  b.width = 0.25f;
  b.viewer_number = 7;
  b.clock_size = config::ClockSize::Big;
  // Position, width, viewer number and clock size do not change the signature or its hash, while
  // the clock letter and logo path do.
  EXPECT_EQ(WidgetSignature::from_viewer_box(a), WidgetSignature::from_viewer_box(b));
  EXPECT_EQ(WidgetSignatureHash{}(WidgetSignature::from_viewer_box(a)),
            WidgetSignatureHash{}(WidgetSignature::from_viewer_box(b)));
  b.clock_letter = U'B';
  EXPECT_NE(WidgetSignature::from_viewer_box(a), WidgetSignature::from_viewer_box(b));
  b = a;
  b.logo_path = "x.png";
  EXPECT_NE(WidgetSignature::from_viewer_box(a), WidgetSignature::from_viewer_box(b));

  ViewerBox zero = a, minus_zero = a, nan1 = a;
  zero.font_scale = 0.0f;
  minus_zero.font_scale = -0.0f;
  nan1.font_scale = std::nanf("");
  // Unlike float ==, the signature must tell 0 from -0 and treat NaN as equal to itself, so that a
  // box with a NaN scale matches its own signature.
  EXPECT_NE(WidgetSignature::from_viewer_box(zero), WidgetSignature::from_viewer_box(minus_zero));
  EXPECT_EQ(WidgetSignature::from_viewer_box(nan1), WidgetSignature::from_viewer_box(nan1));
}

}  // namespace
}  // namespace ovrex::output
