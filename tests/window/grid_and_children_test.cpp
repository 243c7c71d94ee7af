// The grid's geometry and meter bands and the child reaper.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/wait.h"
#include "framework/child_processes.h"
#include "window/grid_geometry.h"
#include "window/viewer_grid.h"

namespace ovrex::window {
namespace {

using namespace std::chrono_literals;

// A Rect is given by its corners, so the wide panel is 2000 by 540. Its 16:9 canvas is 960 wide,
// set (2000 - 960) / 2 = 520 in from the left, and the tall 1920-wide panel gives a 1080-high
// canvas with 100 above it.
TEST(GridCanvas, CentredSixteenByNineInWideAndTallPanels) {
  const Rect wide = grid_canvas(Rect{0, 20, 2000, 560});
  EXPECT_FLOAT_EQ(wide.width(), 960.0f);
  EXPECT_FLOAT_EQ(wide.min_x, 520.0f);
  EXPECT_FLOAT_EQ(wide.min_y, 20.0f);
  const Rect tall = grid_canvas(Rect{0, 0, 1920, 1280});
  EXPECT_FLOAT_EQ(tall.height(), 1080.0f);
  EXPECT_FLOAT_EQ(tall.min_y, 100.0f);
}

// A shown strip is 30 for a 1000-wide canvas and stays within 24 and 60. The tile's box fractions
// scale into the 970 left of the strip, with each edge 2 in: 0.5 * 970 + 2 = 487 and 500 - 2 =
// 498.
TEST(GridCanvas, DockStripWidthAndTiles) {
  EXPECT_FLOAT_EQ(dock_strip_width(1000, true), 30.0f);
  EXPECT_FLOAT_EQ(dock_strip_width(700, true), 24.0f);
  EXPECT_FLOAT_EQ(dock_strip_width(2500, true), 60.0f);
  EXPECT_FLOAT_EQ(dock_strip_width(2500, false), 0.0f);
  config::ViewerBox b;
  b.x = 0.5f, b.y = 0.5f, b.width = 0.5f, b.height = 0.5f;
  const Rect t = tile_rect(Rect{0, 0, 1000, 500}, 30, b);
  EXPECT_FLOAT_EQ(t.min_x, 487.0f);
  EXPECT_FLOAT_EQ(t.max_x, 968.0f);
  EXPECT_FLOAT_EQ(t.min_y, 252.0f);
  EXPECT_FLOAT_EQ(t.max_y, 498.0f);
}

// 411.5 rounds to 412 and a 0.2 height still gives one pixel.
TEST(GridCanvas, WidgetKeysAndPixelSizes) {
  EXPECT_EQ(widget_key("Studio A", 3, 412, 232), "widget::Studio A::3::412x232");
  EXPECT_EQ(widget_pixel_size(411.5f, 0.2f), std::make_pair(412u, 1u));
}

// With the -18 and -6 marks, a full level fills green, amber and red in parts of 0.7, 0.2 and 0.1,
// and silence fills none.
TEST(DockStrip, FullScaleShowsGreenAmberAndRedBands) {
  const MeterBands full = meter_bands(1.0f, -18.0f, -6.0f);
  EXPECT_NEAR(full.green, 0.7f, 1e-6);
  EXPECT_NEAR(full.amber, 0.2f, 1e-6);
  EXPECT_NEAR(full.red, 0.1f, 1e-6);
  const MeterBands silent = meter_bands(0.0f, -18.0f, -6.0f);
  EXPECT_EQ(silent.green + silent.amber + silent.red, 0.0f);
}

TEST(SpawnedChildren, CollectsEndedChildrenWithoutWaitingForRunningOnes) {
  framework::SpawnedChildren reaper;
  // The running child first: starting another collects the ended ones, so a quick child started
  // first may already be gone when the second starts.
  auto slow = reaper.spawn({"/bin/sleep", "30"});
  ASSERT_TRUE(slow.ok()) << slow.error();
  auto quick = reaper.spawn({"/bin/sh", "-c", "exit 0"});
  ASSERT_TRUE(quick.ok()) << quick.error();
  EXPECT_EQ(reaper.pids.size(), 2u);
  ASSERT_TRUE(test::eventually([&] {
    reaper.reap();
    return reaper.pids.size() == 1;
  }));
  ::kill(slow.value(), SIGKILL);
  ASSERT_TRUE(test::eventually([&] {
    reaper.reap();
    return reaper.pids.empty();
  }));
  // A program that cannot be started gives an error.
  EXPECT_FALSE(reaper.spawn({"/nonexistent/program"}).ok());
}

}  // namespace
}  // namespace ovrex::window
