// The designer's editing model: numbering, tiling, adding, deleting, snapping, canvas geometry
// and the property editors' value rules.
#include <gtest/gtest.h>

#include "designer/designer_app.h"
#include "designer/editing.h"

namespace ovrex::designer {
namespace {

using config::ViewerType;

// Builds an NDI viewer box with the given number, a 0.25 square at the origin by default.
ViewerBox viewer(std::uint64_t n, float x = 0, float y = 0, float w = 0.25f, float h = 0.25f) {
  ViewerBox b = blank_box(ViewerType::NdiSource, x, y, w, h);
  b.viewer_number = n;
  return b;
}

// All the boxes share the origin; these tests look only at the numbers.
std::vector<ViewerBox> viewers(std::initializer_list<std::uint64_t> numbers) {
  std::vector<ViewerBox> out;
  for (auto n : numbers) out.push_back(viewer(n));
  return out;
}

std::vector<std::uint64_t> numbers_of(const std::vector<ViewerBox>& boxes) {
  std::vector<std::uint64_t> out;
  for (const auto& b : boxes) out.push_back(b.viewer_number);
  return out;
}

// Returns the lowest number from 1 to 32 that no viewer uses. The clock's number 5 does not count,
// so 5 is free. With all 32 used, the result is nullopt.
TEST(DesignerNumbering, NextNumberFillsTheLowestHoleAndIgnoresWidgets) {
  EXPECT_EQ(next_ndi_number_opt({}), 1u);
  EXPECT_EQ(next_ndi_number_opt(viewers({1, 2, 4})), 3u);
  auto boxes = viewers({1, 2, 3, 4});
  ViewerBox widget = blank_box(ViewerType::Clock, 0, 0, 0.1f, 0.1f);
  widget.viewer_number = 5;
  boxes.push_back(widget);
  EXPECT_EQ(next_ndi_number_opt(boxes), 5u);
  std::vector<ViewerBox> full;
  for (std::uint64_t n = 1; n <= 32; ++n) full.push_back(viewer(n));
  EXPECT_EQ(next_ndi_number_opt(full), std::nullopt);
}

// renumber_duplicates keeps the first use of each number and gives later duplicates the unused
// numbers in ascending order. For {1,1,2,2,5}, the second 1 becomes 3 and the second 2 becomes 4.
// When all 32 are used, a duplicate stays and the result is false.
TEST(DesignerNumbering, RepairSharesOneForwardSequence) {
  struct Case {
    std::vector<std::uint64_t> before, after;
    bool changed;
  };
  std::vector<std::uint64_t> all(32);
  for (std::uint64_t n = 1; n <= 32; ++n) all[n - 1] = n;
  auto all_plus_5 = all;
  all_plus_5.push_back(5);
  const Case cases[] = {
      {{1, 1, 2, 2, 5}, {1, 3, 2, 4, 5}, true},
      {{3, 3, 3}, {3, 1, 2}, true},
      {{1, 2, 3}, {1, 2, 3}, false},
      {all_plus_5, all_plus_5, false},
  };
  for (const auto& c : cases) {
    std::vector<ViewerBox> boxes;
    for (auto n : c.before) boxes.push_back(viewer(n));
    EXPECT_EQ(renumber_duplicates(boxes), c.changed);
    EXPECT_EQ(numbers_of(boxes), c.after);
  }
}

TEST(DesignerTiling, RowsFitAndNewRowsStayInsideTheCanvas) {
  using P = std::pair<float, float>;
  // An empty layout places the first box at the origin.
  EXPECT_EQ(compute_tiled_position({}, 0.25f, 0.25f), P(0, 0));
  // A full box fills the canvas: the next row would start at 1, so it is pulled up.
  EXPECT_EQ(compute_tiled_position({viewer(1, 0, 0, 1, 1)}, 0.5f, 0.5f), P(0, 0.5f));
  // A row ending at 0.75 takes a quarter; one ending at 0.8 does not.
  EXPECT_EQ(compute_tiled_position({viewer(1, 0.5f, 0, 0.25f, 0.25f)}, 0.25f, 0.25f), P(0.75f, 0));
  EXPECT_EQ(compute_tiled_position({viewer(1, 0.55f, 0, 0.25f, 0.25f)}, 0.25f, 0.25f), P(0, 0.25f));
  // y 0 and 0.005 form one row; 0.01 starts another.
  EXPECT_EQ(compute_tiled_position({viewer(1, 0, 0, 0.25f, 0.2f), viewer(2, 0.25f, 0.005f, 0.25f, 0.3f)}, 0.25f, 0.1f),
            P(0.5f, 0));
  // The rows at y 0 and 0.01 are apart, and neither width-0.9 row has room for 0.25. The new row
  // starts at the lowest bottom edge, 0.01 + 0.3 = 0.31.
  const P second_row =
      compute_tiled_position({viewer(1, 0, 0, 0.9f, 0.2f), viewer(2, 0.0f, 0.01f, 0.9f, 0.3f)}, 0.25f, 0.1f);
  EXPECT_EQ(second_row.first, 0.0f);
  EXPECT_FLOAT_EQ(second_row.second, 0.31f);
  // An upper row's gap is filled first, even when the lower row came first.
  EXPECT_EQ(compute_tiled_position({viewer(1, 0, 0.5f, 1, 0.25f), viewer(2, 0, 0, 0.5f, 0.25f)}, 0.25f, 0.25f),
            P(0.5f, 0));
}

// Preset 0 is full width and preset 2 a third wide, placed at y = 1 − 1/3. The new box is selected
// and the layout becomes dirty. A 33rd viewer is refused with a status, leaving dirty and the
// selection unchanged. Widgets are not counted, so a clock still fits.
TEST(DesignerAdding, PresetsNumberAndSelectAndStopAtThirtyTwo) {
  MVDesignerApp app;
  app.add_viewer_with_preset(0);
  ASSERT_EQ(app.layout.boxes.size(), 1u);
  EXPECT_EQ(app.layout.boxes[0].viewer_number, 1u);
  EXPECT_EQ(app.layout.boxes[0].width, 1.0f);
  app.add_viewer_with_preset(2);
  EXPECT_EQ(app.layout.boxes[1].width, 1.0f / 3.0f);
  EXPECT_EQ(app.layout.boxes[1].y, 1.0f - 1.0f / 3.0f);
  EXPECT_EQ(app.selected, std::set<std::size_t>{1});
  EXPECT_TRUE(app.dirty);

  MVDesignerApp full;
  for (int i = 0; i < 32; ++i) full.add_viewer_with_preset(5);
  full.dirty = false;
  full.selected = {3};
  full.add_viewer_with_preset(5);
  EXPECT_EQ(full.layout.boxes.size(), 32u);
  EXPECT_EQ(full.status, std::string("✗ Viewer limit reached (32)"));
  EXPECT_FALSE(full.dirty);
  EXPECT_EQ(full.selected, std::set<std::size_t>{3});
  full.add_clock_widget();
  EXPECT_EQ(full.layout.boxes.size(), 33u);
}

// Clock letters go A to Z and then stay at Z. A logo gets no letter. After reset, letters start
// again at A, and a studio clock gets its own size and font scale.
TEST(DesignerAdding, ClockLettersRunFromAToZAndRestartOnNew) {
  MVDesignerApp app;
  for (int i = 0; i < 28; ++i) app.add_clock_widget();
  EXPECT_EQ(app.layout.boxes[0].clock_letter, U'A');
  EXPECT_EQ(app.layout.boxes[25].clock_letter, U'Z');
  EXPECT_EQ(app.layout.boxes[26].clock_letter, U'Z');
  EXPECT_EQ(app.layout.boxes[27].clock_letter, U'Z');
  app.add_logo_widget();
  EXPECT_FALSE(app.layout.boxes.back().clock_letter);
  app.reset_to_new_layout();
  app.add_studio_clock_widget();
  EXPECT_EQ(app.layout.boxes[0].clock_letter, U'A');
  EXPECT_EQ(app.layout.boxes[0].font_scale, 1.65f);
  EXPECT_EQ(app.layout.boxes[0].width, 0.15f);
  EXPECT_EQ(app.layout.boxes[0].height, 0.26f);
}

// Logos tile like viewers, the second at x 0.25 in the same row. They carry number 0, no image
// path, and the newest one is selected.
TEST(DesignerAdding, TwoLogosSitSideBySide) {
  MVDesignerApp app;
  app.add_logo_widget();
  app.add_logo_widget();
  EXPECT_EQ(app.layout.boxes[0].x, 0.0f);
  EXPECT_EQ(app.layout.boxes[1].x, 0.25f);
  EXPECT_EQ(app.layout.boxes[1].y, 0.0f);
  EXPECT_EQ(app.layout.boxes[1].viewer_number, 0u);
  EXPECT_FALSE(app.layout.boxes[1].logo_path);
  EXPECT_EQ(app.selected, std::set<std::size_t>{1});
}

// Deleted viewer numbers are listed ascending ("#3, 7"). Widgets are only counted, and once a
// viewer is deleted only viewers are named. An out-of-range index deletes nothing and sets no
// status, yet still marks the layout dirty. Afterwards the last remaining box is selected.
TEST(DesignerDeleting, StatusTextsSelectionAndDrag) {
  struct Case {
    std::vector<ViewerType> kinds;
    std::vector<std::uint64_t> numbers;
    std::set<std::size_t> selection;
    std::optional<std::string> status;
  };
  const auto V = ViewerType::NdiSource, C = ViewerType::Clock;
  const Case cases[] = {
      {{V, V, V}, {7, 2, 3}, {0, 2}, "☑ Deleted selected viewers: #3, 7"},
      {{V, V}, {7, 2}, {1}, "☑ Deleted viewer #2"},
      {{C, V}, {0, 2}, {0}, "☑ Deleted 1 widget"},
      {{C, C, V}, {0, 0, 2}, {0, 1}, "☑ Deleted 2 widgets"},
      {{C, V}, {0, 4}, {0, 1}, "☑ Deleted viewer #4"},
      {{C}, {0}, {5}, std::nullopt},
  };
  for (const auto& c : cases) {
    MVDesignerApp app;
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      ViewerBox b = blank_box(c.kinds[i], 0, 0, 0.1f, 0.1f);
      b.viewer_number = c.numbers[i];
      app.layout.boxes.push_back(b);
    }
    app.selected = c.selection;
    app.delete_selected();
    EXPECT_EQ(app.status, c.status);
    EXPECT_TRUE(app.dirty);
    if (!app.layout.boxes.empty()) {
      EXPECT_EQ(app.selected, std::set<std::size_t>{app.layout.boxes.size() - 1});
    }
  }
  // With no boxes, nothing is marked dirty. The drag index follows deletions: removing index 1
  // moves drag 3 to 2, and deleting the dragged box clears it.
  MVDesignerApp app;
  app.delete_selected();
  EXPECT_FALSE(app.dirty);
  for (int i = 0; i < 4; ++i) app.add_viewer_with_preset(4);
  app.dragging = 3;
  app.selected = {1};
  app.delete_selected();
  EXPECT_EQ(app.dragging, 2u);
  app.selected = {2};
  app.delete_selected();
  EXPECT_EQ(app.dragging, std::nullopt);
  EXPECT_EQ(app.selected, std::set<std::size_t>{1});
}

// Grid snapping takes 0.49 to 0.5. The neighbour's right edge, 0.245 + 0.25 = 0.495, is nearer
// (0.005 against 0.01) and wins. Dragging past the edges clamps to 1 − 0.25 = 0.75 and to 0.
TEST(DesignerSnapping, GridSizeAndNeighbourEdges) {
  // A quarter box whose left edge lands at 0.49 with the 5 % grid snaps to 0.5.
  std::vector<ViewerBox> boxes = {viewer(1, 0, 0.6f, 0.25f, 0.25f)};
  auto [x, y] = snap_drag(boxes, 0, 0.49f, 0.6f, 0.05f);
  EXPECT_FLOAT_EQ(x, 0.5f);
  // Another box's right edge at 0.495 wins (0.005 away against 0.01).
  boxes.push_back(viewer(2, 0.245f, 0.0f, 0.25f, 0.25f));
  std::tie(x, y) = snap_drag(boxes, 0, 0.49f, 0.6f, 0.05f);
  EXPECT_FLOAT_EQ(x, 0.495f);
  // Clamps: beyond the right edge stops at 1 - width, beyond the top at 0.
  std::tie(x, y) = snap_drag(boxes, 0, 0.93f, -0.3f, 0.05f);
  EXPECT_FLOAT_EQ(x, 0.75f);
  EXPECT_FLOAT_EQ(y, 0.0f);
  struct Case {
    float v, size, step, expected;
  };
  // snap_value is called with no neighbour edges, so only the grid step applies: 0.013 goes to
  // 0.01, 0.12 to 0.1 and 0.245 to 0.25.
  const Case cases[] = {{0.49f, 0.25f, 0.05f, 0.5f}, {0.013f, 0.3f, 0.01f, 0.01f}, {0.12f, 0.25f, 0.05f, 0.1f},
                        {0.24f, 0.25f, 0.01f, 0.24f}, {0.245f, 0.25f, 0.05f, 0.25f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(snap_value(c.v, c.size, c.step, {}), c.expected) << c.v;
}

// canvas_size keeps 1600×600 but limits 1600×1000 to a 16:9 height of 900. A 0.05 grid gives 19
// line positions; a 0.01 grid gives 100, the last close to 1.
TEST(DesignerCanvas, AllocationAndGridCounts) {
  EXPECT_EQ(canvas_size(1600, 600), std::make_pair(1600.0f, 600.0f));
  EXPECT_EQ(canvas_size(1600, 1000), std::make_pair(1600.0f, 900.0f));
  EXPECT_EQ(grid_positions(0.05f).size(), 19u);
  const auto fine = grid_positions(0.01f);
  EXPECT_EQ(fine.size(), 100u);
  EXPECT_GT(fine.back(), 0.9999f);
}

// Text is black on bright yellow and not on navy, and fully transparent white gives white text.
// This box shows 2 bars; channel counts of 0 and 40 are clamped to 1 and 16.
TEST(DesignerCanvas, LumaRuleAndBarCount) {
  EXPECT_TRUE(black_text_on({255, 255, 0, 255}));
  EXPECT_FALSE(black_text_on({0, 0, 128, 255}));
  EXPECT_FALSE(black_text_on({255, 255, 255, 0}));
  ViewerBox bars = blank_box(ViewerType::AudioBars, 0, 0, 0.045f, 0.3f);
  EXPECT_EQ(preview_bar_count(bars), 2);
  bars.audio_bars_channel_count = 0;
  EXPECT_EQ(preview_bar_count(bars), 1);
  bars.audio_bars_channel_count = 40;
  EXPECT_EQ(preview_bar_count(bars), 16);
}

// number_edit falls back to the current number (3) when the typed one (4) is taken. A free 6 is
// accepted, and values outside 1 to 32 are clamped.
TEST(DesignerProperties, NumberFallbackAndRange) {
  const std::set<std::uint64_t> taken = {1, 2, 4, 5};
  EXPECT_EQ(number_edit(4, taken, 3), 3u);
  EXPECT_EQ(number_edit(6, taken, 3), 6u);
  EXPECT_EQ(number_edit(40, {}, 1), 32u);
  EXPECT_EQ(number_edit(0, {}, 1), 1u);
}

// Percent input becomes a fraction, snapped to 5 % when asked: 12 gives 0.10 and 13 gives 0.15.
// position_percent truncates 12.9 to 12.
TEST(DesignerProperties, PositionSnapsToTheGridStep) {
  EXPECT_FLOAT_EQ(position_edit(12, true), 0.10f);
  EXPECT_FLOAT_EQ(position_edit(13, true), 0.15f);
  EXPECT_FLOAT_EQ(position_edit(12, false), 0.12f);
  EXPECT_FLOAT_EQ(position_edit(100, true), 1.0f);
  EXPECT_EQ(position_percent(0.129f), 12);
}

// Sizes are percentages clamped to 0.001..1. The locked heights work out to: studio clock 0.2 ×
// 16/9 ≈ 0.3556, audio bars 0.2 × 6 = 1.2, NDI unchanged, and clock, logo and clock date 0.16 ×
// 9/16 = 0.09.
TEST(DesignerProperties, SizeClampAndLockFormulas) {
  EXPECT_FLOAT_EQ(size_edit(0.1f), 0.001f);
  EXPECT_FLOAT_EQ(size_edit(150.0f), 1.0f);
  EXPECT_NEAR(locked_height(ViewerType::StudioClock, 0.2f), 0.3556f, 1e-4);
  EXPECT_FLOAT_EQ(locked_height(ViewerType::AudioBars, 0.2f), 1.2f);
  EXPECT_FLOAT_EQ(locked_height(ViewerType::NdiSource, 0.2f), 0.2f);
  EXPECT_FLOAT_EQ(locked_height(ViewerType::Clock, 0.16f), 0.09f);
  EXPECT_FLOAT_EQ(locked_height(ViewerType::Logo, 0.16f), 0.09f);
  EXPECT_FLOAT_EQ(locked_height(ViewerType::ClockDate, 0.16f), 0.09f);
  EXPECT_EQ(bar_count_edit(0), 1u);
  EXPECT_EQ(bar_count_edit(40), 16u);
}

// With no colour set, a clock shows opaque red. A colour with alpha 0 shows as all zeros, and any
// other colour is shown as it is.
TEST(DesignerProperties, TitlesAndColourButton) {
  ViewerBox v = viewer(7);
  EXPECT_EQ(box_title(v), "Viewer #7");
  EXPECT_EQ(box_title(blank_box(ViewerType::AudioBars, 0, 0, 0, 0)), "External Audio Bars");
  EXPECT_EQ(box_title(blank_box(ViewerType::ClockDate, 0, 0, 0, 0)), "Clock Date");
  using R = config::Rgba;
  EXPECT_EQ(shown_clock_color(std::nullopt), (R{255, 0, 0, 255}));
  EXPECT_EQ(shown_clock_color(R{10, 20, 30, 0}), (R{0, 0, 0, 0}));
  EXPECT_EQ(shown_clock_color(R{10, 20, 30, 128}), (R{10, 20, 30, 128}));
}

// Reset clears the layout, dirty flag, status, drag and time-zone filter, but leaves grid_coarse
// as it was set.
TEST(DesignerReset, NewLayoutClearsEditingStateButKeepsSettings) {
  MVDesignerApp app;
  app.add_clock_widget();
  app.grid_coarse = false;
  app.tz_filter = "lon";
  app.status = "x";
  app.dragging = 0;
  app.reset_to_new_layout();
  EXPECT_EQ(app.layout.name, "New Layout");
  EXPECT_TRUE(app.layout.boxes.empty());
  EXPECT_FALSE(app.dirty);
  EXPECT_FALSE(app.status);
  EXPECT_FALSE(app.dragging);
  EXPECT_TRUE(app.tz_filter.empty());
  EXPECT_FALSE(app.grid_coarse);
}

// take_layouts keeps the selection while its name is still listed and drops it once the name is
// gone. On an error it keeps the previous list and records the message.
TEST(DesignerManageLayouts, ReloadDropsAVanishedSelectionAndKeepsTheListOnError) {
  ManageLayoutsUi ui;
  ui.selected = "Studio";
  ui.take_layouts(std::vector<config::CustomLayout>{{"Studio", {}}, {"Gallery", {}}});
  EXPECT_EQ(ui.selected, "Studio");
  ui.take_layouts(std::vector<config::CustomLayout>{{"Gallery", {}}});
  EXPECT_FALSE(ui.selected);
  ui.take_layouts(make_error("database is locked"));
  EXPECT_EQ(ui.layouts.size(), 1u);
  EXPECT_EQ(ui.error, "database is locked");
}

}  // namespace
}  // namespace ovrex::designer
