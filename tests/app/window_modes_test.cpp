// The window modes' icon and options.

#include <gtest/gtest.h>

#include "app/window_modes.h"

namespace ovrex::app {
namespace {

// 510 by 510 pixels at four bytes each gives 1,040,400 bytes of pixel data.
TEST(WindowOptions, TheEmbeddedIconDecodesTo510By510Rgba) {
  const framework::Icon icon = load_icon_or_exit(embedded_icon_png());
  EXPECT_EQ(icon.width, 510);
  EXPECT_EQ(icon.height, 510);
  EXPECT_EQ(icon.rgba.size(), 510u * 510u * 4u);
}

TEST(WindowIconDeathTest, AnIconThatCannotBeDecodedStopsTheProgramWithStatus101) {
  // EXPECT_EXIT runs the call in a child process, which must exit with status 101 and write an
  // error containing the expected prefix.
  EXPECT_EXIT(load_icon_or_exit("not a picture"), ::testing::ExitedWithCode(101), "Failed to load icon: ");
}

TEST(WindowOptions, EachModeHasItsTitleNameSizeAndPlacement) {
  const struct {
    RunMode mode;
    const char* title;
    const char* name;
    std::optional<float> width, height;
    std::optional<int> x;
    std::optional<bool> maximized, visible;
  } cases[] = {
      {RunMode::Multiviewer, "Quarn | Ovrex - NDI® Multiviewer", "NDI® Multiviewer", {}, {}, {}, true, false},
      {RunMode::Designer, "Quarn | Ovrex - Layout Designer", "Layout Designer", 1280.0f, 800.0f, 0, {}, {}},
      {RunMode::DebugViewer, "Quarn | Ovrex - NDI Viewer (Debug)", "NDI® Viewer", 1280.0f, 720.0f, 0, {}, {}},
  };
  for (const auto& c : cases) {
    // A 1 by 1 placeholder icon is enough, because only the icon's presence is checked.
    const framework::WindowOptions o = window_options(c.mode, framework::Icon{{0, 0, 0, 0}, 1, 1});
    EXPECT_EQ(o.title, c.title);
    EXPECT_EQ(window_app_name(c.mode), c.name);
    EXPECT_EQ(o.inner_width, c.width);
    EXPECT_EQ(o.inner_height, c.height);
    EXPECT_EQ(o.x, c.x);
    // Each mode places the window at the same x and y, so y is checked against the x column.
    EXPECT_EQ(o.y, c.x);
    EXPECT_EQ(o.maximized, c.maximized);
    EXPECT_EQ(o.visible, c.visible);
    EXPECT_TRUE(o.icon);
  }
}

}  // namespace
}  // namespace ovrex::app
