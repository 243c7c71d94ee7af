// Program frame composition on the canvas: tile rectangles, offline slates, label bars, tally,
// meters, the docked meter strip, widget caching, feeding the encoders and the caches' life.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ndi/frame_convert.h"
#include "output/compositor.h"
#include "output/tile_overlays.h"
#include "output_fakes.h"
#include "support/held_lock.h"

namespace ovrex::output::test {
namespace {

using namespace std::chrono_literals;
using config::ViewerBox;
using config::ViewerType;

// Tests how the Compositor builds each launchpad's canvas and what it sends out from it. This
// covers tile rectangles from boxes, nearest-neighbour scaling and reduced levels, offline slates,
// label bars and tally, meters and the docked meter strip, and when widgets are rendered again. It
// also covers feeding the encoders, preview copies and the stream preview, removal of caches, and
// busy or empty frame slots. The CompositorTest fixture owns a single-thread compositor, a
// ManualClock and a CompositorInput. add_source and add_bridge append slots, and each bridge gets
// one FakeEncoder that records into encoder_log. compose() runs one tick at the clock's instants,
// and at() reads a canvas pixel as 16-bit RGBA. Expected colours come from 8-bit colours times 4,
// and video alpha is 1020 while drawn overlays use 1023.
std::unique_ptr<WidgetRenderer> fontless_renderer() {
  return std::make_unique<WidgetRenderer>(std::vector<std::filesystem::path>{});
}

// A frame of one colour (10-bit samples as a receiver delivers them: alpha 1020).
ndi::SharedVideoFrame solid_frame(std::size_t w, std::size_t h, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  auto frame = std::make_shared<ndi::ProcessedVideoFrame>();
  frame->width = w;
  frame->height = h;
  frame->data.reserve(4 * w * h);
  for (std::size_t i = 0; i < w * h; ++i) frame->data.insert(frame->data.end(), {r, g, b, 1020});
  return frame;
}

ViewerBox source_box(float x, float y, float w, float h, std::uint64_t viewer) {
  return ViewerBox::source(x, y, w, h, viewer);
}

struct Pixel {
  std::uint16_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};
// Lets gtest print a Pixel in a failure message.
void PrintTo(const Pixel& p, std::ostream* os) { *os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")"; }

class CompositorTest : public ::testing::Test {
 protected:
  CompositorTest() : compositor(false) { compositor.make_renderer = &fontless_renderer; }

  // A source slot named `name` showing `frame`.
  CompositorSourceSlot& add_source(const std::string& name, ndi::SharedVideoFrame frame, bool counter = false) {
    CompositorSourceSlot slot;
    slot.name = name;
    slot.frame = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>(std::move(frame));
    slot.tally = std::make_shared<TryLockSlot<ndi::TallyState>>(ndi::TallyState::None);
    // Channel count 0 and a 16-channel meter. A frame counter is added only when a test asks for
    // one.
    slot.channels = std::make_shared<std::atomic<std::size_t>>(0);
    slot.meter = audio::make_visualizer_state(16);
    if (counter) slot.frame_counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    input.sources.push_back(std::move(slot));
    return input.sources.back();
  }
  CompositorBridgeSlot& add_bridge(const std::string& launchpad, std::vector<ViewerBox> boxes,
                                   std::vector<std::optional<std::string>> sources) {
    CompositorBridgeSlot slot;
    slot.launchpad = launchpad;
    slot.layout_key = launchpad + " layout";
    slot.boxes = std::move(boxes);
    slot.viewer_sources = std::move(sources);
    // The bridge's own encoders are replaced by a single fake that records into encoder_log, with
    // a matching start gate. Bridges start disabled.
    slot.bridge = std::make_shared<PoisonMutex<OutputBridge>>(MediaOutputSettings{launchpad, 25}, config::OutputTargets{});
    {
      auto bridge = slot.bridge->lock();
      bridge->encoders.clear();
      bridge->encoders.push_back(std::make_unique<FakeEncoder>(encoder_log));
      bridge->start_gates.assign(1, EncoderStartGate{});
    }
    // An empty preview buffer, filled only when the slot asks for copies.
    slot.preview = std::make_shared<PoisonMutex<std::vector<std::uint16_t>>>();
    input.bridges.push_back(std::move(slot));
    return input.bridges.back();
  }
  void compose() { compositor.compose(input, clock.now(), clock.wall_now()); }
  Pixel at(std::size_t x, std::size_t y, const std::string& launchpad = "Pad") const {
    const std::vector<std::uint16_t>* canvas = compositor.canvas(launchpad);
    // The canvas is kCanvasWidth pixels wide with four samples per pixel.
    const std::uint16_t* p = &(*canvas)[4 * (y * kCanvasWidth + x)];
    return Pixel{p[0], p[1], p[2], p[3]};
  }
  void set_levels(const audio::SharedVisualizerState& meter, std::vector<float> levels) {
    auto guard = meter->lock();
    // The meter is resized to the channel count before the levels are set.
    guard->resize(levels.size(), clock.now());
    guard->levels = std::move(levels);
  }

  ManualClock clock;
  Compositor compositor;
  CompositorInput input;
  std::shared_ptr<EncoderLog> encoder_log = std::make_shared<EncoderLog>();
};

TEST(TileRect, BoxesAreRoundedAndInsetByTwoPixels) {
  struct Case {
    ViewerBox box;
    std::size_t layout_width;
    std::optional<TileRect> tile;
  };
  // The box is scaled to layout_width × 1080 and rounded, then inset by 2 pixels on each side. A
  // half box gives 960 - 4 = 956 by 540 - 4 = 536 at (2, 2). A box of 1863 layout columns gives
  // 1859 wide, while the height still uses 1080. NaN and infinite boxes give no tile. Huge values
  // are bounded to 4096 before the inset, giving 4092.
  const Case cases[] = {
      {source_box(0, 0, 0.5f, 0.5f, 1), 1920, TileRect{2, 2, 956, 536}},
      {source_box(0.25f, 0.5f, 0.25f, 0.5f, 1), 1920, TileRect{482, 542, 476, 536}},
      {source_box(0, 0, 1, 1, 1), 1863, TileRect{2, 2, 1859, 1076}},
      {source_box(0.1f, 0.1f, 0.0026f, 0.5f, 1), 1920, TileRect{194, 110, 1, 536}},  // 4.992 px wide: 5 - 4
      {source_box(0.1f, 0.1f, 0.002f, 0.5f, 1), 1920, std::nullopt},   // 3.84 px rounds to 4: nothing left
      {source_box(-0.25f, 0, 0.5f, 0.5f, 1), 1920, TileRect{-478, 2, 956, 536}},  // partly off the canvas
      {source_box(std::numeric_limits<float>::quiet_NaN(), 0, 0.5f, 0.5f, 1), 1920, std::nullopt},
      {source_box(0, 0, std::numeric_limits<float>::infinity(), 0.5f, 1), 1920, std::nullopt},
      {source_box(0, 0, 1e30f, 1e30f, 1), 1920, TileRect{2, 2, 4092, 4092}},  // bounded before conversion
  };
  for (const Case& c : cases) {
    const std::optional<TileRect> tile = tile_rect(c.box, c.layout_width);
    ASSERT_EQ(tile.has_value(), c.tile.has_value()) << c.box.x << " " << c.box.width;
    if (!tile) continue;
    EXPECT_EQ(tile->x, c.tile->x);
    EXPECT_EQ(tile->y, c.tile->y);
    EXPECT_EQ(tile->width, c.tile->width);
    EXPECT_EQ(tile->height, c.tile->height);
  }
}

TEST_F(CompositorTest, ASourceFillsItsTileInsideTheInsetAndTheRestStaysTransparent) {
  add_source("A", solid_frame(64, 36, 400, 500, 600));
  add_bridge("Pad", {source_box(0, 0, 0.5f, 0.5f, 1)}, {"A"});
  compose();
  // Pixel (1, 1) lies in the inset and stays zero, transparent.
  EXPECT_EQ(at(1, 1), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(at(2, 2), (Pixel{400, 500, 600, 1020}));
  EXPECT_EQ(at(957, 537), (Pixel{400, 500, 600, 1020}));
  EXPECT_EQ(at(958, 537), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(at(957, 538), (Pixel{0, 0, 0, 0}));
}

TEST_F(CompositorTest, ScalingIsNearestNeighbourFromTheFrameIntoTheTile) {
  // A 4x2 frame with a different red per column and a different green per row.
  auto frame = std::make_shared<ndi::ProcessedVideoFrame>();
  frame->width = 4;
  frame->height = 2;
  for (std::uint16_t y = 0; y < 2; ++y)
    for (std::uint16_t x = 0; x < 4; ++x) frame->data.insert(frame->data.end(), {std::uint16_t(100 * x), std::uint16_t(100 * y), 0, 1020});
  add_source("A", frame);
  add_bridge("Pad", {source_box(0, 0, 0.5f, 0.5f, 1)}, {"A"});  // 956 x 536 at (2, 2)
  compose();
  EXPECT_EQ(at(2 + 238, 2).r, 0);        // 238 * 4 / 956 = 0.99...
  EXPECT_EQ(at(2 + 239, 2).r, 100);      // 239 * 4 / 956 = 1
  EXPECT_EQ(at(2 + 955, 2).r, 300);
  EXPECT_EQ(at(2, 2 + 267).g, 0);
  EXPECT_EQ(at(2, 2 + 268).g, 100);
}

TEST_F(CompositorTest, SubPixelBoxesAreSkippedButStillCountInWidgetKeys) {
  ViewerBox tiny = source_box(0.1f, 0.1f, 0.001f, 0.001f, 0);
  tiny.viewer_type = ViewerType::Clock;
  ViewerBox bars = source_box(0.5f, 0.5f, 0.25f, 0.25f, 0);
  bars.viewer_type = ViewerType::AudioBars;
  add_bridge("Pad", {tiny, bars}, {});
  compose();
  // The sub-pixel clock box draws nothing, so the cache holds only the bars widget.
  const auto& widgets = compositor.widget_cache.at("Pad");
  ASSERT_EQ(widgets.size(), 1u);
  // The key is built from the layout key, the box index and the tile size. The index is 1 because
  // the skipped box still takes index 0. The size is 476x266 from 480 - 4 by 270 - 4.
  EXPECT_EQ(widgets.begin()->first, "widget::Pad layout::1::476x266");
  EXPECT_EQ(at(962, 542), (Pixel{0, 0, 0, 1020}));  // the bars widget's background
}

TEST_F(CompositorTest, ASourceWithoutNewFramesForFiveSecondsShowsTheSlate) {
  // A frame counter is needed for the five-second rule.
  CompositorSourceSlot& source = add_source("A", solid_frame(16, 9, 400, 400, 400), true);
  add_bridge("Pad", {source_box(0, 0, 0.5f, 0.5f, 1)}, {"A"});
  compose();                   // first sight of the slot
  source.frame_counter->store(1);
  compose();                   // a new frame now
  clock.advance(4900ms);
  compose();
  EXPECT_EQ(at(480, 270), (Pixel{400, 400, 400, 1020})) << "4.9 s: still video";
  clock.advance(100ms);
  compose();
  // Drawn overlays use alpha 1023 and video uses 1020, so the alpha alone tells the slate from the
  // video.
  EXPECT_EQ(at(480, 270).a, 1023) << "5.0 s: the slate (opaque, drawn by the program)";
  EXPECT_NE(at(480, 270), (Pixel{400, 400, 400, 1020}));
}

TEST_F(CompositorTest, ASourceReportedOfflineShowsTheSlateWhileItsCounterStandsStill) {
  add_source("A", solid_frame(16, 9, 400, 400, 400), true);
  add_bridge("Pad", {source_box(0, 0, 0.5f, 0.5f, 1)}, {"A"});
  // Offline for five seconds already, and the counter has not moved.
  input.offline_since["A"] = clock.now() - 5s;
  compose();
  EXPECT_EQ(at(480, 270).a, 1023);
  input.offline_since["A"] = clock.now() + 10s;  // an instant in the future counts as live
  compose();
  EXPECT_EQ(at(480, 270), (Pixel{400, 400, 400, 1020}));
}

TEST_F(CompositorTest, OverlappingBoxesAreDrawnWholeOneAfterTheOther) {
  add_source("A", solid_frame(8, 8, 1000, 0, 0));
  add_source("B", solid_frame(8, 8, 0, 1000, 0));
  add_bridge("Pad", {source_box(0, 0, 0.5f, 0.5f, 1), source_box(0.25f, 0, 0.5f, 0.5f, 2)}, {"A", "B"});
  input.show_names = true;
  compose();
  const std::uint16_t dark = 280;  // 0.28 of 1000 under the black label bar
  // The label bar is black at 0.72 alpha, which leaves 0.28 × 1000 = 280 of the red.
  EXPECT_EQ(at(300, 10), (Pixel{dark, 0, 0, 1023})) << "A's label bar";
  EXPECT_EQ(at(700, 10), (Pixel{0, dark, 0, 1023})) << "B's label bar over A's tile";
  // B's tile covers columns 482 to 1437, and B is drawn after A.
  EXPECT_EQ(at(700, 100), (Pixel{0, 1000, 0, 1020})) << "B's video over A's video";
  EXPECT_EQ(at(300, 100), (Pixel{1000, 0, 0, 1020}));
}

// A full-HD frame of one colour whose reduced levels are marked with other colours (as no
// receiver would make them), so a canvas shows which one a tile was drawn from.
ndi::SharedVideoFrame frame_with_marked_levels() {
  auto frame = std::make_shared<ndi::ProcessedVideoFrame>(*solid_frame(1920, 1080, 100, 100, 100));
  frame->reduced.resize(ndi::reduced_level_samples(1920, 1080));
  // The first 960 × 540 × 4 samples of reduced are marked 200 and all later ones 300.
  const std::size_t half = 960 * 540 * 4;
  for (std::size_t i = 0; i < frame->reduced.size(); i += 4) {
    const std::uint16_t mark = i < half ? 200 : 300;
    frame->reduced[i] = frame->reduced[i + 1] = frame->reduced[i + 2] = mark;
    frame->reduced[i + 3] = 1020;
  }
  return frame;
}

TEST(BlitSource, TilesAtHalfTheSourceSizeOrLessReadTheSmallestLevelStillLargeEnough) {
  const ndi::SharedVideoFrame frame = frame_with_marked_levels();
  struct Case {
    std::int64_t width, height;
    std::size_t level;
  };
  // Level 1 is used once the tile is at most 960x540, and level 2 once it is at most 480x270. One
  // pixel over on either axis keeps the larger level, and a 1x1 tile still reads level 2.
  const Case cases[] = {
      {1916, 1076, 0}, {961, 540, 0},  {960, 541, 0},  {960, 540, 1}, {956, 536, 1},
      {481, 270, 1},   {480, 271, 1},  {480, 270, 2},  {476, 266, 2}, {1, 1, 2},
  };
  for (const Case& c : cases) {
    const BlitSource from = blit_source(*frame, c.width, c.height);
    EXPECT_EQ(from.level, c.level) << c.width << "x" << c.height;
    EXPECT_EQ(from.width, std::size_t{1920} >> c.level);
    EXPECT_EQ(from.height, std::size_t{1080} >> c.level);
    EXPECT_EQ(from.samples.size(), from.width * from.height * 4);
    // Level 0 is the frame's own data, and other levels point into the frame's reduced samples.
    EXPECT_EQ(from.samples.data(), c.level == 0 ? frame->data.data() : frame->level(c.level).samples);
    EXPECT_EQ(blit_source(*frame, c.width, c.height, false).level, 0u) << "levels turned off";
  }
  // A frame without levels is always read itself.
  EXPECT_EQ(blit_source(*solid_frame(1920, 1080, 1, 2, 3), 476, 266).level, 0u);
}

TEST_F(CompositorTest, TilesAtHalfTheSourcesSizeOrLessAreDrawnFromItsReducedLevels) {
  add_source("A", frame_with_marked_levels());
  // 956x536 (half size or less: level 1), 476x266 (level 2) and, on another launchpad, a tile
  // larger than half the frame (the frame itself).
  add_bridge("Pad", {source_box(0, 0, 0.5f, 0.5f, 1), source_box(0.5f, 0, 0.25f, 0.25f, 1)}, {"A"});
  add_bridge("Whole", {source_box(0, 0, 1, 1, 1)}, {"A"});
  for (bool overlapping : {false, true}) {
    // Overlapping tiles are drawn one after the other instead of in one pass over the rows.
    if (overlapping) input.bridges[0].boxes.push_back(source_box(0.625f, 0.125f, 0.25f, 0.25f, 1));
    compose();
    EXPECT_EQ(at(2, 2), (Pixel{200, 200, 200, 1020})) << overlapping;
    EXPECT_EQ(at(957, 537), (Pixel{200, 200, 200, 1020})) << overlapping;
    EXPECT_EQ(at(962, 2), (Pixel{300, 300, 300, 1020})) << overlapping;
    EXPECT_EQ(at(100, 100, "Whole"), (Pixel{100, 100, 100, 1020})) << overlapping;
  }
  compositor.use_reduced_levels = false;
  // The tiles would otherwise be kept from the last tick, still drawn from the levels.
  input.sources[0].frame->store(frame_with_marked_levels());  // a new frame: every tile drawn again
  compose();
  EXPECT_EQ(at(2, 2), (Pixel{100, 100, 100, 1020}));
  EXPECT_EQ(at(962, 2), (Pixel{100, 100, 100, 1020}));
}

// With a receiver's levels a tile shows the same picture: at a whole ratio the very pixels the
// frame itself gives, at any other the pixel nearest-neighbour picking finds in the level, which
// lies less than the level's reduction away from the one picked in the frame.
TEST_F(CompositorTest, TilesDrawnFromReducedLevelsShowThePixelsOfTheFrameNearTheirPlace) {
  auto frame = std::make_shared<ndi::ProcessedVideoFrame>();
  frame->width = 1920;
  frame->height = 1080;
  frame->data.resize(1920 * 1080 * 4);
  for (std::size_t y = 0; y < 1080; ++y) {
    for (std::size_t x = 0; x < 1920; ++x) {
      std::uint16_t* p = &frame->data[(y * 1920 + x) * 4];
      p[0] = static_cast<std::uint16_t>(x / 2);
      p[1] = static_cast<std::uint16_t>(y);
      p[2] = static_cast<std::uint16_t>((x * 7 + y * 13) % 1021);
      p[3] = 1020;
    }
  }
  frame->reduced.resize(ndi::reduced_level_samples(1920, 1080));
  // Builds the levels from all 1080 rows of the frame.
  ndi::reduce_rows(frame->data.data(), 1920, 1080, 0, 1080, frame->reduced.data());
  add_source("A", frame);
  // 480x270 (a quarter exactly) and 476x266 (the 4x4 grid's tile).
  add_bridge("Pad", {source_box(0, 0, 484.0f / 1920, 274.0f / 1080, 1), source_box(0.5f, 0.5f, 0.25f, 0.25f, 1)},
             {"A"});
  Compositor full(false);
  full.make_renderer = &fontless_renderer;
  full.use_reduced_levels = false;
  compose();
  full.compose(input, clock.now(), clock.wall_now());
  const auto pixel_of = [](const std::vector<std::uint16_t>& canvas, std::size_t x, std::size_t y) {
    const std::uint16_t* p = &canvas[4 * (y * kCanvasWidth + x)];
    return Pixel{p[0], p[1], p[2], p[3]};
  };
  // At the whole ratio, drawing from level 2 gives the same pixels as a compositor that reads the
  // frame itself.
  for (std::size_t y = 2; y < 272; ++y) {
    for (std::size_t x = 2; x < 482; ++x) {
      ASSERT_EQ(pixel_of(*compositor.canvas("Pad"), x, y), pixel_of(*full.canvas("Pad"), x, y)) << x << "," << y;
    }
  }
  for (std::size_t r = 0; r < 266; ++r) {
    for (std::size_t c = 0; c < 476; ++c) {
      const Pixel got = at(962 + c, 542 + r);
      // The tile pixel is picked in the 480x270 level, and four times that coordinate is the frame
      // pixel the test expects, so each level-2 pixel equals the top-left pixel of its 4x4 block.
      const std::size_t sx = 4 * (c * 480 / 476), sy = 4 * (r * 270 / 266);
      const std::uint16_t* want = &frame->data[(sy * 1920 + sx) * 4];
      ASSERT_EQ(got, (Pixel{want[0], want[1], want[2], want[3]})) << c << "," << r;
      const std::size_t nearest_x = c * 1920 / 476, nearest_y = r * 1080 / 266;
      // That pixel lies less than 4 frames pixels from the one picked straight in the full frame.
      ASSERT_LT(nearest_x > sx ? nearest_x - sx : sx - nearest_x, 4u);
      ASSERT_LT(nearest_y > sy ? nearest_y - sy : sy - nearest_y, 4u);
    }
  }
}

TEST_F(CompositorTest, ThePoolComposesTheSameCanvasAsOneThread) {
  std::vector<ViewerBox> boxes;
  std::vector<std::optional<std::string>> names;
  for (int i = 0; i < 16; ++i) {
    const std::string name = "S" + std::to_string(i);
    // Each source differs in size and colour, so a tile drawn from the wrong source, or at the
    // wrong scale, shows up.
    CompositorSourceSlot& source = add_source(name, solid_frame(64 + i, 36 + i, 60 * i, 1000 - 60 * i, 500));
    source.channels->store(2);
    set_levels(source.meter, {0.5f, 0.05f});
    boxes.push_back(source_box((i % 4) / 4.0f, (i / 4) / 4.0f, 0.25f, 0.25f, i + 1));
    names.push_back(name);
  }
  add_bridge("Pad", boxes, names);
  input.show_names = input.show_tally = input.show_audio = true;
  for (bool overlapping : {false, true}) {
    // On the second pass a large box overlapping the grid is added.
    if (overlapping) input.bridges.back().boxes.push_back(source_box(0.1f, 0.1f, 0.5f, 0.5f, 3));
    // A new pool compositor each pass, compared with the same single-thread one.
    Compositor pool(true);
    pool.make_renderer = &fontless_renderer;
    compose();
    pool.compose(input, clock.now(), clock.wall_now());
    EXPECT_TRUE(*pool.canvas("Pad") == *compositor.canvas("Pad")) << overlapping;
  }
}

TEST_F(CompositorTest, ViewerNumberZeroShowsTheFirstViewersSource) {
  add_source("A", solid_frame(8, 8, 100, 200, 300));
  // Viewer 0 shows the first name in the list. Viewer 3 points past the two names given.
  add_bridge("Pad", {source_box(0, 0, 0.5f, 0.5f, 0), source_box(0.5f, 0, 0.5f, 0.5f, 3)}, {"A", std::nullopt});
  compose();
  EXPECT_EQ(at(100, 100), (Pixel{100, 200, 300, 1020}));
  EXPECT_EQ(at(1400, 100), (Pixel{0, 0, 0, 0}));  // viewer 3 is beyond the list: nothing drawn
}

TEST_F(CompositorTest, TheDockedStripKeepsItsColumnsFreeOfTilesAndSizesItsBars) {
  add_source("A", solid_frame(8, 8, 100, 100, 100));
  struct Case {
    std::size_t channels;
    std::int64_t bar_width;
  };
  // With 16 channels each bar is 1 column wide, and with 2 channels 25 columns.
  for (const Case& c : {Case{16, 1}, Case{2, 25}}) {
    input.bridges.clear();
    CompositorBridgeSlot& slot = add_bridge("Pad", {source_box(0, 0, 1, 1, 1)}, {"A"});
    slot.dock_meter_strip = true;
    slot.meter = audio::make_visualizer_state(c.channels);
    set_levels(slot.meter, std::vector<float>(c.channels, 0.0f));
    compose();
    // The full box is laid out over 1863 columns: the tile starts at 2 and is 1859 wide, so it
    // ends at column 1860.
    EXPECT_EQ(at(1860, 500).a, 1020) << c.channels;     // the tile ends at column 1860
    EXPECT_EQ(at(1861, 500), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(1863 + 1, 500), (Pixel{0, 0, 0, 0}));  // the strip's first bar starts at its column 2
    EXPECT_EQ(at(1863 + 2, 500).a, 1023) << c.channels;
    EXPECT_EQ(at(1863 + 2 + c.bar_width - 1, 500).a, 1023) << c.channels;
    EXPECT_EQ(at(1863 + 2 + c.bar_width, 500).a, 0) << c.channels;
    // Bars are 2 columns apart, so the second starts at strip column 4 + bar width.
    EXPECT_EQ(at(1863 + 4 + c.bar_width, 500).a, 1023) << c.channels;  // the second bar
  }
}

TEST_F(CompositorTest, TheDockedStripShowsGreenOrangeAndRedSegmentsFromTheBottom) {
  add_bridge("Pad", {}, {});
  CompositorBridgeSlot& slot = input.bridges.back();
  slot.dock_meter_strip = true;
  slot.meter = audio::make_visualizer_state(2);
  set_levels(slot.meter, {1.0f, 0.0f});  // 0 dB: full height
  compose();
  const std::size_t x = 1863 + 2;
  // A full bar on 1080 rows is green for its lowest 756 rows (70 %) and orange up to 972 rows (90
  // %), which puts the changes at rows 324 and 108.
  EXPECT_EQ(at(x, 1079), (Pixel{216, 720, 216, 1023}));  // green up to 70 %
  EXPECT_EQ(at(x, 324), (Pixel{216, 720, 216, 1023}));
  EXPECT_EQ(at(x, 323), (Pixel{792, 504, 216, 1023}));   // orange from there to 90 %
  EXPECT_EQ(at(x, 108), (Pixel{792, 504, 216, 1023}));
  EXPECT_EQ(at(x, 107), (Pixel{792, 216, 216, 1023}));   // red above
  EXPECT_EQ(at(x, 0), (Pixel{792, 216, 216, 1023}));
  // With 25-column bars, the second bar starts at strip column 2 + 25 + 2 = 29.
  EXPECT_EQ(at(1863 + 29, 1079), (Pixel{0, 0, 0, 1023}));  // the silent bar: darkened only
}

TEST_F(CompositorTest, TheLabelBarTakesTheTallyColour) {
  CompositorSourceSlot& source = add_source("A", solid_frame(8, 8, 1000, 1000, 1000));
  add_bridge("Pad", {source_box(0, 0, 0.5f, 0.5f, 1)}, {"A"});
  input.show_names = true;
  input.show_tally = true;
  // Tile 956 x 536: bar height trunc(min(max(32.16, 14), 64.32)) = 32, at the top (overlay).
  EXPECT_EQ(label_bar_height(536), 32);
  auto blend = [](int colour) {
    // The label bar colour, times 4, at 0.72 alpha over the white video of 1000.
    return static_cast<std::uint16_t>(std::lround(0.72 * 4 * colour + 0.28 * 1000));
  };
  struct Case {
    ndi::TallyState tally;
    Pixel bar;
  };
  // Program uses colour (200, 20, 20), preview (20, 160, 20), and no tally black.
  for (const Case& c : {Case{ndi::TallyState::None, {blend(0), blend(0), blend(0), 1023}},
                        Case{ndi::TallyState::Program, {blend(200), blend(20), blend(20), 1023}},
                        Case{ndi::TallyState::Preview, {blend(20), blend(160), blend(20), 1023}}}) {
    source.tally->store(c.tally);
    compose();
    EXPECT_EQ(at(2, 2), c.bar) << static_cast<int>(c.tally);
    EXPECT_EQ(at(2, 2 + 31), c.bar);
    // The bar covers tile rows 0 to 31, and row 32 is video again.
    EXPECT_EQ(at(2, 2 + 32), (Pixel{1000, 1000, 1000, 1020}));
  }
  // Without names, the tally strip: thickness max(0.015 h, 4) = 8, program red, opaque.
  input.show_names = false;
  source.tally->store(ndi::TallyState::Program);
  compose();
  // 0.015 × 536 = 8.04 truncates to 8 rows of opaque program red, 4 × (200, 20, 20).
  EXPECT_EQ(at(2, 2 + 7), (Pixel{800, 80, 80, 1023}));
  EXPECT_EQ(at(2, 2 + 8), (Pixel{1000, 1000, 1000, 1020}));
  // A framed tile puts the strip at the bottom.
  input.framed = true;
  compose();
  // Row 537 is the last row of the tile, which is 536 rows tall from row 2.
  EXPECT_EQ(at(2, 537), (Pixel{800, 80, 80, 1023}));
  EXPECT_EQ(at(2, 2), (Pixel{1000, 1000, 1000, 1020}));
}

TEST_F(CompositorTest, TileMetersAreGreenOrangeOrRedByLevel) {
  CompositorSourceSlot& source = add_source("A", solid_frame(8, 8, 0, 0, 0));
  add_bridge("Pad", {source_box(0, 0, 0.5f, 0.5f, 1)}, {"A"});
  input.show_audio = true;
  source.channels->store(3);
  set_levels(source.meter, {0.1f, 0.3162f, 0.7079f});  // -20, -10 and -3 dB
  compose();
  // Overlay meters: height trunc(0.55 * 536) = 294, top (536 - 294) / 2 = 121 in the tile.
  const std::size_t bottom = 2 + 121 + 294 - 1;
  // Green at -20 dB, orange at -10 dB and red at -3 dB. Bars 0 and 1 start 8 columns apart from
  // the left, and the last bar sits 8 columns in from the right edge.
  EXPECT_EQ(at(2 + 2, bottom), (Pixel{216, 720, 216, 1023}));        // bar 0 at x 2: green
  EXPECT_EQ(at(2 + 10, bottom), (Pixel{792, 504, 216, 1023}));       // bar 1 at x 10: orange
  EXPECT_EQ(at(2 + 956 - 8, bottom), (Pixel{792, 216, 216, 1023}));  // bar 2 at w - 8: red
  EXPECT_EQ(at(2 + 2, 2 + 121), (Pixel{0, 0, 0, 1023}));             // above the fill: darkened
  EXPECT_EQ(at(2 + 8, bottom), (Pixel{0, 0, 0, 1020}));              // between bars: video
}

TEST_F(CompositorTest, FramedTilesInsetTheVideoBesideTheMetersAndAboveTheTitle) {
  CompositorSourceSlot& source = add_source("A", solid_frame(8, 8, 500, 500, 500));
  add_bridge("Pad", {source_box(0, 0, 0.5f, 0.5f, 1)}, {"A"});
  input.framed = true;
  input.show_audio = true;
  input.show_names = true;
  source.channels->store(2);
  set_levels(source.meter, {0.0f, 0.0f});
  compose();
  // m = ceil(2 / 2) * 8 + 2 = 10; title 32 rows at the bottom.
  EXPECT_EQ(at(2 + 10, 2), (Pixel{500, 500, 500, 1020}));
  // The video runs from column 10 to column 956 - 11 in the tile, leaving one uncovered column on
  // each side before the meters.
  EXPECT_EQ(at(2 + 956 - 11, 2), (Pixel{500, 500, 500, 1020}));
  EXPECT_EQ(at(2 + 9, 2).a, 0);  // between the meter and the video: uncovered
  EXPECT_EQ(at(2 + 956 - 10, 2).a, 0);
}

TEST_F(CompositorTest, EncodersGetTheWholeCanvasAndDisabledBridgesOnlyLoseTheirAudio) {
  add_source("A", solid_frame(8, 8, 100, 200, 300));
  CompositorBridgeSlot& slot = add_bridge("Pad", {source_box(0, 0, 1, 1, 1)}, {"A"});
  // A chunk waits in the bridge's audio queue while the bridge is disabled.
  slot.bridge->lock()->audio_queue->push_drop_oldest(AudioChunk{{0.5f, 0.5f}, 1, 48000});
  compose();
  EXPECT_TRUE(encoder_log->videos.empty()) << "disabled: no pictures";
  EXPECT_EQ(encoder_log->starts, 0);
  // A disabled bridge still has its audio queue drained into the encoder, but gets no pictures and
  // no start.
  EXPECT_EQ(encoder_log->audio.size(), 1u) << "disabled: still drained";
  EXPECT_EQ(slot.bridge->lock()->audio_queue->size(), 0u);

  slot.bridge->lock()->enabled = true;
  compose();
  ASSERT_EQ(encoder_log->videos.size(), 1u);
  const EncoderLog::Video& v = encoder_log->videos[0];
  // 1920 × 1080 × 4 samples, the whole canvas.
  EXPECT_EQ(v.samples, 8'294'400u);
  EXPECT_EQ(v.width, 1920u);
  EXPECT_EQ(v.height, 1080u);
  // A stride of 1920 × 4.
  EXPECT_EQ(v.stride, 7680u);
  EXPECT_EQ(v.flag, 0);
  // The top-left pixel lies in the tile inset and is transparent.
  EXPECT_EQ(v.first_pixel, (std::vector<std::uint16_t>{0, 0, 0, 0}));

  slot.no_feed = true;
  compose();
  EXPECT_EQ(encoder_log->videos.size(), 1u) << "no_feed: composed for the preview only";

  slot.no_feed = false;
  encoder_log->fail_with = "Failed to create NDI sender";
  // The error makes the fake's start fail, and a new gate makes the compositor try the start
  // again.
  slot.bridge->lock()->start_gates.assign(1, EncoderStartGate{});
  compose();
  EXPECT_EQ(encoder_log->videos.size(), 1u) << "a failed start skips the picture";
}

TEST_F(CompositorTest, APoisonedBridgeIsSkippedForTheTick) {
  CompositorBridgeSlot& slot = add_bridge("Pad", {}, {});
  slot.bridge->lock()->enabled = true;
  // A poisoned bridge mutex makes the compositor skip the whole bridge: no picture and no preview
  // copy, even though copy_preview is set.
  slot.bridge->poison_for_test();
  slot.copy_preview = true;
  compose();
  EXPECT_TRUE(encoder_log->videos.empty());
  EXPECT_TRUE(slot.preview->lock()->empty());
}

TEST_F(CompositorTest, ThePreviewReceivesACopyOfTheCanvasWhenAsked) {
  add_source("A", solid_frame(8, 8, 100, 200, 300));
  CompositorBridgeSlot& slot = add_bridge("Pad", {source_box(0, 0, 1, 1, 1)}, {"A"});
  compose();
  // Without copy_preview the preview buffer is not written.
  EXPECT_TRUE(slot.preview->lock()->empty());
  slot.copy_preview = true;
  compose();
  EXPECT_EQ(*slot.preview->lock(), *compositor.canvas("Pad"));
}

TEST_F(CompositorTest, TheStreamPreviewIsMadeFromTheComposedCanvasOnlyWhenTheSlotCarriesOne) {
  add_source("A", solid_frame(8, 8, 100, 200, 300));
  CompositorBridgeSlot& slot = add_bridge("Pad", {source_box(0, 0, 1, 1, 1)}, {"A"});
  std::vector<std::vector<std::uint8_t>> sent;
  auto preview = std::make_shared<StreamPreview>([&](std::vector<std::uint8_t> frame) {
    sent.push_back(std::move(frame));
    return true;
  }, 100ms);
  compose();
  // The slot has no stream preview yet, so the canvas is not reduced.
  EXPECT_EQ(preview->made(), 0u) << "no stream preview in the slot: nothing reduced";
  slot.stream_preview = preview;
  compose();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), kStreamPreviewBytes);
  // The preview is half the canvas on each axis, so its pixel (480, 270) is canvas pixel (960,
  // 540). Its bytes are the 10-bit samples shifted right by 2.
  const std::size_t centre = (270 * 960 + 480) * 4;  // canvas pixel (960, 540), inside the picture
  EXPECT_EQ(sent[0][centre + 0], 100 >> 2);
  EXPECT_EQ(sent[0][centre + 1], 200 >> 2);
  EXPECT_EQ(sent[0][centre + 2], 300 >> 2);
  compose();
  EXPECT_EQ(preview->made(), 1u) << "the same instant: within the interval";
  EXPECT_TRUE(slot.preview->lock()->empty()) << "no whole-canvas copy for the stream";
}

TEST_F(CompositorTest, WidgetsAreRenderedAtMostOnceASecondUnlessTheirLookChanges) {
  ViewerBox clock_box = source_box(0, 0, 0.25f, 0.25f, 0);
  clock_box.viewer_type = ViewerType::Clock;
  clock_box.clock_color = config::Rgba{10, 20, 30, 255};
  add_bridge("Pad", {clock_box}, {});
  compose();
  const auto& widgets = compositor.widget_cache.at("Pad");
  const ndi::SharedVideoFrame first = widgets.begin()->second.frame;
  clock.advance(999ms);
  compose();
  // 999 ms later the cached picture is the same object.
  EXPECT_EQ(widgets.begin()->second.frame, first);
  clock.advance(1ms);
  compose();
  // At a full second the widget is rendered again.
  EXPECT_NE(widgets.begin()->second.frame, first);
  const ndi::SharedVideoFrame second = widgets.begin()->second.frame;
  input.bridges.back().boxes[0].clock_color = config::Rgba{200, 20, 30, 255};
  compose();
  EXPECT_NE(widgets.begin()->second.frame, second) << "a new look renders at once";
  // The pixel is 4 × the clock colour (200, 20, 30), with alpha 1020.
  EXPECT_EQ(at(100, 100), (Pixel{800, 80, 120, 1020}));
}

// At every output rate a clock box gets a new picture at the first tick of each second and at no
// other tick: every second of the wall clock is shown, none is skipped and none drawn twice, also
// when the rate's ticks do not add up to a whole second and the clock starts just before a second
// changes.
TEST_F(CompositorTest, AClockShowsEverySecondOnceAtEveryOutputRate) {
  struct Rate {
    const char* name;
    std::chrono::microseconds tick;  // as the compositor's pacing gives it
  };
  // Tick lengths in whole microseconds, so 29.97 and 59.94 fps do not add up to a whole second.
  const Rate rates[] = {{"25", 40000us}, {"29.97", 33366us}, {"30", 33333us},
                        {"50", 20000us}, {"59.94", 16683us}, {"60", 16666us}};
  // The clock starts at the top of a second, halfway through one, and 1 ms before the next.
  const std::chrono::milliseconds phases[] = {0ms, 500ms, 999ms};
  ViewerBox clock_box = source_box(0, 0, 0.1f, 0.1f, 0);
  clock_box.viewer_type = ViewerType::Clock;
  add_bridge("Pad", {clock_box}, {});
  for (const Rate& rate : rates) {
    for (const std::chrono::milliseconds phase : phases) {
      // An empty cache makes each run start with a first render.
      compositor.widget_cache.clear();
      clock.set_wall(std::chrono::system_clock::time_point(1'700'000'000s + phase));
      auto second_now = [&] { return std::chrono::floor<std::chrono::seconds>(clock.wall_now()); };
      compose();
      ndi::SharedVideoFrame shown = compositor.widget_cache.at("Pad").begin()->second.frame;
      auto shown_second = second_now();
      int pictures = 1, seconds = 1;
      // Runs until a little past two further seconds.
      while (clock.wall_now() < std::chrono::system_clock::time_point(1'700'000'002s + 100ms)) {
        clock.advance(rate.tick);
        compose();
        const ndi::SharedVideoFrame frame = compositor.widget_cache.at("Pad").begin()->second.frame;
        const bool new_second = second_now() != shown_second;
        // A new picture must come exactly when the floored wall second has changed since the last
        // tick.
        ASSERT_EQ(frame != shown, new_second)
            << rate.name << " fps, start +" << phase.count() << " ms, at "
            << (clock.wall_now() - std::chrono::system_clock::time_point(1'700'000'000s)).count() << " ns: "
            << (new_second ? "the second changed but the picture did not" : "a second drawn twice");
        if (frame != shown) ++pictures;
        if (new_second) ++seconds;
        shown = frame;
        shown_second = second_now();
      }
      EXPECT_GE(seconds, 3) << rate.name << " fps: two changes of the second at least";
      // One picture per second shown, the first one included.
      EXPECT_EQ(pictures, seconds) << rate.name << " fps";
    }
  }
}

// The picture of a clock shows the wall time of the tick that drew it.
TEST_F(CompositorTest, AClockIsDrawnForTheWallTimeOfItsTick) {
  compositor.make_renderer = [] { return std::make_unique<WidgetRenderer>(); };  // with the font
  ViewerBox clock_box = source_box(0, 0, 0.25f, 0.25f, 0);
  clock_box.viewer_type = ViewerType::Clock;
  clock_box.timezone = "UTC";
  add_bridge("Pad", {clock_box}, {});
  clock.set_wall(std::chrono::system_clock::time_point(1'700'000'007s + 900ms));  // 22:13:27.9 UTC
  compose();
  const TileRect tile = *tile_rect(clock_box, kCanvasWidth);
  WidgetRenderer reference;
  // The test cannot compare pictures when no font is found.
  if (reference.font() == nullptr) GTEST_SKIP() << "no font for program pictures on this machine";
  config::ClockContext at;
  // The reference is drawn at the whole second, so the tick at .9 s must show 22:13:27.
  at.now = std::chrono::system_clock::time_point(1'700'000'007s);
  const ndi::SharedVideoFrame expected = reference.render_widget(
      clock_box, static_cast<std::uint32_t>(tile.width), static_cast<std::uint32_t>(tile.height), std::nullopt, at);
  ASSERT_NE(expected, nullptr);
  // Same samples: the cached picture is drawn for the tick's second.
  EXPECT_EQ(compositor.widget_cache.at("Pad").begin()->second.frame->data, expected->data);
}

TEST_F(CompositorTest, LaunchpadsLeavingTheInputLoseTheirCanvasAndCaches) {
  ViewerBox clock_box = source_box(0, 0, 0.25f, 0.25f, 0);
  clock_box.viewer_type = ViewerType::Clock;
  add_bridge("A", {clock_box}, {});
  add_bridge("B", {clock_box}, {});
  compose();
  // Each launchpad gets its own canvas, renderer and widget cache.
  EXPECT_EQ(compositor.canvases.size(), 2u);
  EXPECT_EQ(compositor.renderers.size(), 2u);
  EXPECT_EQ(compositor.widget_cache.size(), 2u);
  input.bridges.pop_back();
  compose();
  // A launchpad whose bridge has left the input loses all three on the next compose.
  EXPECT_EQ(compositor.canvases.count("B"), 0u);
  EXPECT_EQ(compositor.renderers.count("B"), 0u);
  EXPECT_EQ(compositor.widget_cache.count("B"), 0u);
  EXPECT_EQ(compositor.canvases.count("A"), 1u);
  input.sources.clear();
  input.bridges.clear();
  compose();
  EXPECT_TRUE(compositor.canvases.empty());
  // With no sources left, the source cache is emptied too.
  EXPECT_TRUE(compositor.source_cache.empty());
}

TEST_F(CompositorTest, BoxesWithOutOfRangeValuesNeverBreakComposition) {
  add_source("A", solid_frame(8, 8, 100, 200, 300));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  add_bridge("Pad",
             {source_box(nan, 0, 0.5f, 0.5f, 1), source_box(0, 0, 1e30f, 1e30f, 1), source_box(-1e30f, -1e30f, 3, 3, 1),
              source_box(5, 5, 0.5f, 0.5f, 1)},
             {"A"});
  compose();
  // The bottom-right pixel comes from the bounded huge box.
  EXPECT_EQ(at(1919, 1079), (Pixel{100, 200, 300, 1020}));
}

TEST_F(CompositorTest, AnIdleLaunchpadsPreviewFollowsTheCanvasThroughEmptyingAndNewPictures) {
  // A slot with no frame draws nothing, so the canvas stays all zeros.
  CompositorSourceSlot& source = add_source("A", nullptr);
  CompositorBridgeSlot& slot = add_bridge("Pad", {source_box(0, 0, 1, 1, 1)}, {"A"});
  slot.copy_preview = true;
  const std::vector<std::uint16_t> black(kCanvasSamples, 0);
  for (int tick = 0; tick < 2; ++tick) {
    compose();
    EXPECT_EQ(*compositor.canvas("Pad"), black);
    EXPECT_EQ(*slot.preview->lock(), black);
  }
  slot.preview->lock()->clear();  // the output driver empties it when outputs stop
  compose();
  // The emptied preview is filled again on the next tick, although the canvas did not change.
  EXPECT_EQ(*slot.preview->lock(), black);

  source.frame->store(solid_frame(8, 8, 100, 200, 300));
  compose();
  EXPECT_EQ(at(500, 500), (Pixel{100, 200, 300, 1020}));
  EXPECT_EQ(*slot.preview->lock(), *compositor.canvas("Pad"));
  // A new, empty slot holds no frame, so the tile goes back to black.
  source.frame = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  for (int tick = 0; tick < 2; ++tick) {
    compose();
    EXPECT_EQ(*compositor.canvas("Pad"), black);
    EXPECT_EQ(*slot.preview->lock(), black);
  }
  // A new preview buffer (the bridge was rebuilt) gets the canvas although nothing changed.
  slot.preview = std::make_shared<PoisonMutex<std::vector<std::uint16_t>>>(std::vector<std::uint16_t>(kCanvasSamples, 7));
  compose();
  // A new preview buffer gets the black canvas over its old contents.
  EXPECT_EQ(*slot.preview->lock(), black);
}

TEST_F(CompositorTest, ANewReceiverForASourceShowsNothingUntilItsFirstFrame) {
  CompositorSourceSlot& source = add_source("A", solid_frame(8, 8, 100, 200, 300));
  add_bridge("Pad", {source_box(0, 0, 1, 1, 1)}, {"A"});
  compose();
  EXPECT_EQ(at(500, 500).a, 1020);
  // A new, empty slot drops the old picture at once. Nothing of the old receiver's frame remains.
  source.frame = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  compose();
  EXPECT_EQ(at(500, 500).a, 0);
  source.frame->store(solid_frame(8, 8, 1, 2, 3));
  compose();
  EXPECT_EQ(at(500, 500), (Pixel{1, 2, 3, 1020}));
}

TEST_F(CompositorTest, ABusyFrameSlotKeepsTheLastFrame) {
  CompositorSourceSlot& source = add_source("A", solid_frame(8, 8, 100, 200, 300));
  add_bridge("Pad", {source_box(0, 0, 1, 1, 1)}, {"A"});
  compose();
  {
    // While another thread holds the slot's mutex, compose cannot read the slot and draws the
    // frame it already has. The new frame stored there shows on the first compose after release.
    ovrex::test::HeldOnAnotherThread held(source.frame->mutex(), [](auto& frame) { frame = solid_frame(8, 8, 1, 2, 3); });
    compose();
    EXPECT_EQ(at(500, 500), (Pixel{100, 200, 300, 1020}));
  }
  compose();
  EXPECT_EQ(at(500, 500), (Pixel{1, 2, 3, 1020}));
}

}  // namespace
}  // namespace ovrex::output::test

namespace ovrex::output::test {
namespace {

TEST(ClearCanvasExcept, ClearsEveryPixelOutsideTheCoveredRectanglesOnly) {
  std::vector<std::uint16_t> samples(4 * 64 * 8, 7);
  const CanvasView canvas{samples, 64, 8};
  // The rectangles overlap each other, and two reach past the canvas edges.
  const std::vector<TileRect> covered{{10, 1, 20, 3}, {25, 2, 20, 2}, {-5, 6, 10, 5}, {60, 0, 100, 1}};
  for (bool parallel : {false, true}) {
    std::fill(samples.begin(), samples.end(), 7);
    // Run both serially and split across the pool, with the same expected result.
    clear_canvas_except(canvas, covered, parallel);
    for (std::int64_t y = 0; y < 8; ++y) {
      for (std::int64_t x = 0; x < 64; ++x) {
        bool inside = false;
        for (const TileRect& t : covered) inside |= x >= t.x && x < t.x + t.width && y >= t.y && y < t.y + t.height;
        // Only the first sample of each pixel is checked: it stays 7 inside any rectangle and is 0
        // elsewhere.
        ASSERT_EQ(samples[static_cast<std::size_t>(4 * (y * 64 + x))], inside ? 7 : 0) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace ovrex::output::test
