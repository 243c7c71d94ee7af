// The frame's timing and placement rules: repaint intervals, upload intervals, the full-screen hot
// zones and their linger, the PTZ target choice and the launchpad notice's fading.
#include <gtest/gtest.h>

#include "window/frame_rules.h"

namespace ovrex::window {
namespace {

using namespace std::chrono_literals;

TEST(RepaintIntervals, FollowTheFastestSourceWithinBounds) {
  const struct {
    double rate;
    std::chrono::milliseconds expected;
  } cases[] = {{50, 19ms}, {240, 8ms}, {25, 38ms}, {30, 31ms}, {60, 15ms}, {0, 16ms}, {0.5, 16ms}, {1, 950ms}};
  for (const auto& c : cases) EXPECT_EQ(active_repaint_interval(c.rate), c.expected) << c.rate;
  EXPECT_EQ(kIdleRepaint, 100ms);
}

TEST(RepaintIntervals, OutputsRepaintAtTheOutputRate) {
  EXPECT_EQ(output_repaint_interval(0), 1000ms);
  EXPECT_EQ(output_repaint_interval(1), 1000ms);
  EXPECT_EQ(output_repaint_interval(30), 33ms);
  EXPECT_EQ(output_repaint_interval(120), 16ms);
}

TEST(UploadInterval, FollowsTheUploadRate) {
  EXPECT_EQ(upload_interval(0), 1000ms);
  EXPECT_EQ(upload_interval(1), 1000ms);
  EXPECT_EQ(upload_interval(25), 40ms);
  EXPECT_EQ(upload_interval(30), 33ms);
  EXPECT_EQ(upload_interval(2000), 1ms);
}

TEST(HotZones, MenuBarBandIsAtLeastEightPointsOrTheBarsHeight) {
  const Rect empty = Rect::empty();
  EXPECT_TRUE(menu_bar_hot(8.0f, empty));
  EXPECT_FALSE(menu_bar_hot(8.5f, empty));
  EXPECT_FALSE(menu_bar_hot(std::nullopt, empty));
  const Rect bar{0, 0, 1920, 30};
  EXPECT_TRUE(menu_bar_hot(30.0f, bar));
  EXPECT_FALSE(menu_bar_hot(31.0f, bar));
  EXPECT_TRUE(ptz_panel_hot(1912.0f, 1920));
  EXPECT_FALSE(ptz_panel_hot(1911.0f, 1920));
  EXPECT_FALSE(ptz_panel_hot(std::nullopt, 1920));
}

TEST(HotZones, PanelsLingerAfterThePointerLeavesInFullScreen) {
  ManualClock clock;
  std::optional<TimePoint> hide_at;
  const TimePoint t0 = clock.now();
  EXPECT_TRUE(lingering_visible(true, true, hide_at, t0, kMenuBarLinger, true));
  EXPECT_TRUE(lingering_visible(true, false, hide_at, t0 + 10s, kMenuBarLinger, true));
  EXPECT_FALSE(lingering_visible(true, false, hide_at, t0 + 10s + 1ms, kMenuBarLinger, true));
  EXPECT_TRUE(lingering_visible(true, true, hide_at, t0 + 11s, kMenuBarLinger, true));  // back at once
  // Outside full screen the timer is forgotten and the panel follows its own flag.
  EXPECT_FALSE(lingering_visible(false, true, hide_at, t0 + 12s, kMenuBarLinger, false));
  EXPECT_FALSE(hide_at.has_value());
  EXPECT_FALSE(lingering_visible(true, false, hide_at, t0 + 12s, kPtzPanelLinger, true));
}

TEST(PtzTarget, PrefersSelectionThenPreviousThenFirst) {
  const std::vector<bool> ptz = {false, true, false, true};
  const struct {
    std::optional<std::size_t> selected, previous, expected;
  } cases[] = {
      {3, 1, 3},                        // a selected PTZ viewer wins
      {0, 3, 3},                        // a selection without PTZ keeps the previous target
      {0, 2, 1},                        // previous without PTZ: the first that has
      {std::nullopt, std::nullopt, 1},  // nothing: the first
      {9, 7, 1},                        // out of range counts as none
  };
  for (const auto& c : cases) EXPECT_EQ(choose_ptz_target(c.selected, c.previous, ptz), c.expected);
  EXPECT_EQ(choose_ptz_target(0, 0, {false, false}), std::nullopt);
}

TEST(PtzTarget, PanelOpensOnlyWhenNoTargetWasTracked) {
  // Selecting a PTZ viewer with no target before opens the panel (not in full screen).
  EXPECT_TRUE(ptz_panel_auto_open(false, 1, true, true, false, false));
  EXPECT_FALSE(ptz_panel_auto_open(false, 1, true, true, false, true));
  // After the user closed it, another PTZ viewer does not reopen it while a target stays.
  EXPECT_FALSE(ptz_panel_auto_open(false, 2, true, true, true, false));
  // The target goes away: closed, with or without a selection.
  EXPECT_FALSE(ptz_panel_auto_open(true, std::nullopt, false, false, true, false));
  EXPECT_FALSE(ptz_panel_auto_open(true, 2, false, false, true, false));
  EXPECT_TRUE(ptz_panel_auto_open(true, std::nullopt, false, true, true, false));
}

TEST(LaunchpadNotice, FadesFrom200AndGoesAfterSixSeconds) {
  ManualClock clock;
  std::optional<std::string> text = "Launchpad 'A' layout 'X' not found";
  std::optional<TimePoint> until = clock.now() + kNoticeShown;
  const TimePoint t = clock.now();
  EXPECT_EQ(notice_step(text, until, t), 200);
  EXPECT_EQ(notice_step(text, until, t + 3s), 100);
  EXPECT_EQ(notice_step(text, until, t + 5s), 33);
  EXPECT_EQ(notice_step(text, until, t + 6s), 0);
  EXPECT_TRUE(text.has_value());
  EXPECT_EQ(notice_step(text, until, t + 6s + 1ms), std::nullopt);
  EXPECT_FALSE(text.has_value());
  EXPECT_FALSE(until.has_value());
}

TEST(LaunchpadNotice, ANewerNoticeRestartsTheSixSeconds) {
  ManualClock clock;
  const TimePoint t = clock.now();
  std::optional<std::string> text = "first";
  std::optional<TimePoint> until = t + kNoticeShown;
  text = "second";
  until = t + 2s + kNoticeShown;
  EXPECT_EQ(notice_step(text, until, t + 7s), 33);
  EXPECT_EQ(*text, "second");
}

TEST(LaunchpadNotice, IsCentredInItsRow) {
  struct Case {
    float available, width, left;
  } cases[] = {{1280, 300, 490}, {1920, 300, 810}, {300, 300, 0}, {200, 300, 0}, {0, 0, 0}, {101, 100, 0.5f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(centred_left(c.available, c.width), c.left) << c.available << " " << c.width;
}

TEST(FrameRate, OfTheFrameInformation) {
  EXPECT_DOUBLE_EQ(frame_rate_of(60000, 1001), 60000.0 / 1001.0);
  EXPECT_DOUBLE_EQ(frame_rate_of(30, 0), 0.0);
}

}  // namespace
}  // namespace ovrex::window
