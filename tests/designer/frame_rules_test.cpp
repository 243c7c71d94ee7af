// The designer window's keyboard and clipboard rules: Tab cycling, arrow steps and clamps, and
// the placement and numbering of pasted boxes.
#include <gtest/gtest.h>

#include "designer/editing.h"
#include "designer/frame_rules.h"

namespace ovrex::designer {
namespace {

ViewerBox viewer(float x, float y, float side, std::uint64_t n) {
  ViewerBox b = blank_box(ViewerType::NdiSource, x, y, side, side);
  b.viewer_number = n;
  return b;
}

TEST(DesignerTab, CyclesForwardAndBackwardFromTheSelection) {
  struct Case {
    std::size_t count;
    std::set<std::size_t> selected;
    bool backwards;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {0, {}, false, std::nullopt},  // nothing to select
      {0, {}, true, std::nullopt},
      {3, {}, false, 0},
      {3, {}, true, 2},
      {3, {0}, true, 2},     // before the first: the last box
      {3, {1}, true, 0},
      {3, {0, 1}, false, 2},  // after the highest selected index
      {3, {2}, false, 0},     // wraps
      {3, {1, 2}, true, 0},   // before the lowest selected index
  };
  for (const Case& c : cases)
    EXPECT_EQ(tab_target(c.count, c.selected, c.backwards), c.expected)
        << c.count << " boxes, backwards " << c.backwards;
}

TEST(DesignerArrows, StepDependsOnFocusAndModifiers) {
  EXPECT_EQ(arrow_step(true, false, false), 0.01f);
  EXPECT_EQ(arrow_step(true, false, true), 0.005f);
  EXPECT_EQ(arrow_step(true, true, true), 0.05f);  // Shift wins over Option
  EXPECT_EQ(arrow_step(false, true, false), 0.05f);
  EXPECT_EQ(arrow_step(false, false, false), std::nullopt);
  EXPECT_EQ(arrow_step(false, false, true), std::nullopt);
}

TEST(DesignerArrows, MovesStopAtTheCanvasEdges) {
  std::vector<ViewerBox> boxes = {viewer(0.0f, 0.0f, 0.3f, 1), viewer(0.68f, 0.68f, 0.3f, 2)};
  boxes[1].width = 0.3f;
  // Left at the edge stays at 0 and is no change; Shift+Right from 0.68 with width 0.3 stops at 0.7.
  EXPECT_FALSE(move_boxes(boxes, {0}, ArrowPresses{.left = true}, 0.05f));
  EXPECT_EQ(boxes[0].x, 0.0f);
  EXPECT_TRUE(move_boxes(boxes, {1}, ArrowPresses{.right = true, .down = true}, 0.05f));
  EXPECT_FLOAT_EQ(boxes[1].x, 0.7f);
  EXPECT_FLOAT_EQ(boxes[1].y, 0.7f);
  // Both boxes move; opposite arrows in one frame cancel out.
  EXPECT_TRUE(move_boxes(boxes, {0, 1}, ArrowPresses{.left = true, .right = true, .up = true}, 0.01f));
  EXPECT_NEAR(boxes[0].x, 0.01f, 1e-6);
  EXPECT_NEAR(boxes[1].y, 0.69f, 1e-6);
  // Indices past the end are skipped.
  EXPECT_FALSE(move_boxes(boxes, {7}, ArrowPresses{.up = true}, 0.01f));
}

TEST(DesignerPaste, PlacesCopiesByTheRowRuleWithFreshNumbers) {
  std::vector<ViewerBox> boxes = {viewer(0.0f, 0.0f, 0.25f, 1), viewer(0.25f, 0.0f, 0.25f, 2)};
  const std::vector<ViewerBox> clipboard = copied_boxes(boxes, {0, 1, 9});
  ASSERT_EQ(clipboard.size(), 2u);
  char32_t letter = U'A';
  const PasteResult first = paste_boxes(boxes, clipboard, letter);
  EXPECT_EQ(first.appended, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(first.skipped, 0);
  EXPECT_EQ(boxes[2].x, 0.5f);
  EXPECT_EQ(boxes[3].x, 0.75f);
  EXPECT_EQ(boxes[2].viewer_number, 3u);
  EXPECT_EQ(boxes[3].viewer_number, 4u);
  // The row is full now: the second paste starts a row below.
  const PasteResult second = paste_boxes(boxes, clipboard, letter);
  EXPECT_EQ(second.appended, (std::vector<std::size_t>{4, 5}));
  EXPECT_EQ(boxes[4].x, 0.0f);
  EXPECT_EQ(boxes[4].y, 0.25f);
  EXPECT_EQ(boxes[5].x, 0.25f);
  EXPECT_EQ(boxes[5].y, 0.25f);
}

TEST(DesignerPaste, ViewersBeyondThirtyTwoAreSkippedButKeepTheirPlace) {
  std::vector<ViewerBox> boxes;
  for (std::uint64_t n = 1; n <= 31; ++n) boxes.push_back(viewer(0.0f, 0.0f, 0.0625f, n));
  // 31 boxes stacked at (0, 0): one row whose right edge is 0.0625.
  const std::vector<ViewerBox> clipboard = {viewer(0, 0, 0.25f, 1), viewer(0, 0, 0.25f, 2), viewer(0, 0, 0.25f, 3),
                                            blank_box(ViewerType::Clock, 0, 0, 0.175f, 0.1f)};
  char32_t letter = U'C';
  const PasteResult r = paste_boxes(boxes, clipboard, letter);
  EXPECT_EQ(r.skipped, 2);
  ASSERT_EQ(r.appended.size(), 2u);
  EXPECT_EQ(boxes[31].viewer_number, 32u);
  EXPECT_EQ(boxes[31].x, 0.0625f);
  // The two skipped boxes still took 0.3125..0.8125 of the row: the clock follows them.
  EXPECT_EQ(boxes[32].viewer_type, ViewerType::Clock);
  EXPECT_EQ(boxes[32].x, 0.8125f);
  EXPECT_EQ(boxes[32].y, 0.0f);
  EXPECT_EQ(boxes[32].clock_letter, U'C');
  EXPECT_EQ(letter, U'D');
  EXPECT_EQ(paste_limit_status(r.skipped), "⚠ Pasted with limit: skipped 2 viewer(s) (32 max).");
}

TEST(DesignerPaste, ClocksAfterZAllGetZ) {
  std::vector<ViewerBox> boxes;
  const std::vector<ViewerBox> clipboard(2, blank_box(ViewerType::StudioClock, 0, 0, 0.15f, 0.26f));
  char32_t letter = U'Z';
  paste_boxes(boxes, clipboard, letter);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].clock_letter, U'Z');
  EXPECT_EQ(boxes[1].clock_letter, U'Z');
}

TEST(DesignerPaste, ABoxLowerThanTheCanvasRoomGoesUp) {
  std::vector<ViewerBox> boxes = {viewer(0.0f, 0.0f, 1.0f, 1)};
  char32_t letter = U'A';
  paste_boxes(boxes, {viewer(0, 0, 0.5f, 1)}, letter);
  EXPECT_EQ(boxes[1].x, 0.0f);
  EXPECT_EQ(boxes[1].y, 0.5f);
}

}  // namespace
}  // namespace ovrex::designer
