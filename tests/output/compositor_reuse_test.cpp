// Tiles that have nothing new to show are left on the canvas as the last tick drew them: the
// canvas stays exactly what a fresh composition of the same input gives, and only the tiles
// with a new frame or changed overlays are drawn again.

#include <gtest/gtest.h>

#include <functional>

#include "output/compositor.h"

namespace ovrex::output {
namespace {

using config::ViewerBox;

// Tests that the Compositor draws again only the tiles with something new and leaves the others as
// the last tick drew them. The fixture builds a CompositorInput of named source slots (frame,
// tally, channel count, meter levels) and bridge slots whose boxes point at those sources by
// viewer number. tick() composes once and returns how far tiles_drawn moved. After each change the
// canvas must equal what a fresh Compositor makes of the same input in a single compose. Renderers
// come from fontless_renderer, which is built with an empty list of font paths.
std::unique_ptr<WidgetRenderer> fontless_renderer() {
  return std::make_unique<WidgetRenderer>(std::vector<std::filesystem::path>{});
}

// A frame whose samples vary by position and by `seed`.
ndi::SharedVideoFrame pattern_frame(std::size_t w, std::size_t h, std::uint16_t seed) {
  // Samples stay below 1021 and alpha is 1020. A different seed changes every pixel, so a stored
  // new frame always differs from the old one.
  auto frame = std::make_shared<ndi::ProcessedVideoFrame>();
  frame->width = w;
  frame->height = h;
  frame->data.resize(4 * w * h);
  for (std::size_t i = 0; i < w * h; ++i) {
    frame->data[4 * i] = static_cast<std::uint16_t>((i * 7 + seed * 131) % 1021);
    frame->data[4 * i + 1] = static_cast<std::uint16_t>((i / w * 13 + seed) % 1021);
    frame->data[4 * i + 2] = static_cast<std::uint16_t>((i % w * 3 + seed * 17) % 1021);
    frame->data[4 * i + 3] = 1020;
  }
  return frame;
}

class CompositorReuseTest : public ::testing::Test {
 protected:
  // false gives the compositor without a pool (the compositor tests build one with true as the
  // pool).
  CompositorReuseTest() : compositor(false) { compositor.make_renderer = &fontless_renderer; }

  CompositorSourceSlot& add_source(const std::string& name, ndi::SharedVideoFrame frame) {
    CompositorSourceSlot slot;
    slot.name = name;
    slot.frame = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>(std::move(frame));
    slot.tally = std::make_shared<TryLockSlot<ndi::TallyState>>(ndi::TallyState::None);
    slot.channels = std::make_shared<std::atomic<std::size_t>>(2);
    // Two channels with fixed levels, so a meter is drawn whenever show_audio is on.
    slot.meter = audio::make_visualizer_state(2);
    slot.meter->lock()->levels = {0.3f, 0.6f};
    input.sources.push_back(std::move(slot));
    return input.sources.back();
  }
  CompositorBridgeSlot& add_bridge(std::vector<ViewerBox> boxes, std::vector<std::optional<std::string>> sources) {
    // The slot gets no bridge object, so composing draws its canvas but feeds no encoders.
    CompositorBridgeSlot slot;
    slot.launchpad = "Pad";
    slot.layout_key = "Pad layout";
    slot.boxes = std::move(boxes);
    slot.viewer_sources = std::move(sources);
    input.bridges.push_back(std::move(slot));
    return input.bridges.back();
  }
  // A 2x2 grid of four sources with label bars, tally and meters.
  void grid() {
    input.show_names = input.show_tally = input.show_audio = true;
    const char* names[] = {"A", "B", "C", "D"};
    for (std::uint16_t i = 0; i < 4; ++i) add_source(names[i], pattern_frame(320, 180, i));
    // Viewer numbers 1 to 4 pick the names in viewer_sources in order.
    add_bridge({ViewerBox::source(0, 0, 0.5f, 0.5f, 1), ViewerBox::source(0.5f, 0, 0.5f, 0.5f, 2),
                ViewerBox::source(0, 0.5f, 0.5f, 0.5f, 3), ViewerBox::source(0.5f, 0.5f, 0.5f, 0.5f, 4)},
               {"A", "B", "C", "D"});
  }
  CompositorSourceSlot& source(const std::string& name) {
    for (auto& s : input.sources) {
      if (s.name == name) return s;
    }
    throw std::runtime_error("no source " + name);
  }
  // Composes one tick; returns how many tiles it drew.
  std::uint64_t tick() {
    // tiles_drawn only grows, so the difference is this tick's count.
    const std::uint64_t before = compositor.tiles_drawn;
    compositor.compose(input, clock.now(), clock.wall_now());
    return compositor.tiles_drawn - before;
  }
  // The canvas a compositor that has drawn nothing before makes of the same input.
  std::vector<std::uint16_t> fresh_canvas() {
    Compositor fresh(false);
    fresh.make_renderer = &fontless_renderer;
    fresh.compose(input, clock.now(), clock.wall_now());
    return *fresh.canvas("Pad");
  }

  ManualClock clock;
  Compositor compositor;
  CompositorInput input;
};

TEST_F(CompositorReuseTest, OnlyTilesWithSomethingNewAreDrawnAndTheCanvasStaysExact) {
  grid();
  struct Step {
    const char* what;
    std::function<void()> change;
    std::uint64_t drawn;
  };
  // A change to one source or box redraws one tile. A swap redraws the two tiles involved.
  // Switching names or framing for the whole input redraws all four.
  const Step steps[] = {
      {"first tick", [] {}, 4},
      {"nothing new", [] {}, 0},
      {"nothing new again", [] {}, 0},
      {"a new frame for B", [&] { source("B").frame->store(pattern_frame(320, 180, 9)); }, 1},
      {"C goes to program", [&] { source("C").tally->store(ndi::TallyState::Program); }, 1},
      {"D's levels move", [&] { source("D").meter->lock()->levels = {0.9f, 0.1f}; }, 1},
      {"A's channel count changes", [&] { source("A").channels->store(4); }, 1},
      {"names off everywhere", [&] { input.show_names = false; }, 4},
      {"A's box shrinks", [&] { input.bridges[0].boxes[0].width = 0.4f; }, 1},
      {"A and B swap sources",
       [&] { std::swap(input.bridges[0].viewer_sources[0], input.bridges[0].viewer_sources[1]); }, 2},
      {"a new frame of another size for A", [&] { source("A").frame->store(pattern_frame(64, 36, 5)); }, 1},
      {"framed tiles", [&] { input.framed = true; }, 4},
      {"nothing new at the end", [] {}, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(tick(), step.drawn);
    // The kept tiles must leave the canvas identical, sample for sample, to a full composition.
    ASSERT_TRUE(*compositor.canvas("Pad") == fresh_canvas());
  }
  EXPECT_GT(compositor.tiles_kept, 0u);
}

TEST_F(CompositorReuseTest, OverlappingTilesAreDrawnEveryTick) {
  add_source("A", pattern_frame(64, 36, 1));
  add_source("B", pattern_frame(64, 36, 2));
  // The two boxes overlap between 0.4 and 0.6 on both axes, and neither tile is ever kept.
  add_bridge({ViewerBox::source(0, 0, 0.6f, 0.6f, 1), ViewerBox::source(0.4f, 0.4f, 0.6f, 0.6f, 2)}, {"A", "B"});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tick(), 2u);
    ASSERT_TRUE(*compositor.canvas("Pad") == fresh_canvas());
  }
  EXPECT_EQ(compositor.tiles_kept, 0u);
}

TEST_F(CompositorReuseTest, ATileReachingIntoTheDockedMeterStripIsDrawnEveryTick) {
  add_source("A", pattern_frame(64, 36, 1));
  add_source("B", pattern_frame(64, 36, 2));
  // B's box runs from 0.5 to 1.1 of the width, past the columns the docked strip takes.
  CompositorBridgeSlot& slot =
      add_bridge({ViewerBox::source(0, 0, 0.5f, 0.5f, 1), ViewerBox::source(0.5f, 0.5f, 0.6f, 0.5f, 2)}, {"A", "B"});
  slot.dock_meter_strip = true;
  slot.meter = audio::make_visualizer_state(2);
  slot.meter->lock()->levels = {0.5f, 0.2f};
  // The first tick draws both tiles. After that only B is drawn again.
  EXPECT_EQ(tick(), 2u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tick(), 1u);  // A is kept; B lies under the strip
    ASSERT_TRUE(*compositor.canvas("Pad") == fresh_canvas());
  }
}

TEST_F(CompositorReuseTest, AnUnchangedWidgetTileIsKept) {
  add_source("A", pattern_frame(64, 36, 1));
  ViewerBox clock_box = ViewerBox::source(0.5f, 0, 0.5f, 0.5f, 0);
  clock_box.viewer_type = config::ViewerType::Clock;  // redrawn once a second; the clock stands still here
  add_bridge({ViewerBox::source(0, 0, 0.5f, 0.5f, 1), clock_box}, {"A"});
  EXPECT_EQ(tick(), 2u);
  // The manual clock has not moved, so the clock widget has nothing new to draw.
  EXPECT_EQ(tick(), 0u);
  ASSERT_TRUE(*compositor.canvas("Pad") == fresh_canvas());
}

}  // namespace
}  // namespace ovrex::output
