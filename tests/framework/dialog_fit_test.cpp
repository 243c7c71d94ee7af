// The rules of a dialog's size and place and of text shortened to a width, as plain functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/dialog_fit.h"
#include "framework/text_fit.h"

namespace ovrex::framework {
namespace {

struct FitCase {
  const char* what;
  DialogFitInput in;
  DialogFit expected;
};

// The margin is fixed at 8, so the room inside a window is its size minus 16 on each axis.
DialogFitInput input(float display_w, float display_h, float wanted_w, float wanted_h, float chrome, float body,
                     float footer) {
  DialogFitInput in;
  in.display_width = display_w;
  in.display_height = display_h;
  in.margin = 8;
  in.wanted_width = wanted_w;
  in.wanted_height = wanted_h;
  in.chrome_height = chrome;
  in.body_height = body;
  in.footer_height = footer;
  return in;
}

// Fields are width, height and body height. Example at 1280 x 720: the room is 704 high, title and
// footer take 40 + 50 = 90, and the body gets at most 614. A body of 300 gives 40 + 300 + 50 =
// 390. At 100 lines high the room is 84, below 90, yet the height stays 90 with an empty body. A
// fixed height of 500 leaves a body of 500 - 90 = 410. With no wanted width, a 640-wide window
// gives 640 - 16 = 624.
TEST(DialogFit, TheBodyGivesUpHeightFirstAndTheFooterStaysWhole) {
  const std::vector<FitCase> cases = {
      {"room for all of it", input(1280, 720, 560, 0, 40, 300, 50), {560, 390, 300}},
      {"exactly the room", input(1280, 720, 560, 0, 40, 614, 50), {560, 704, 614}},
      {"taller than a 720-line window: the body scrolls", input(1280, 720, 560, 0, 40, 900, 50), {560, 704, 614}},
      {"the same at 1080 lines fits", input(1920, 1080, 560, 0, 40, 900, 50), {560, 990, 900}},
      {"a window only just taller than title and footer", input(1280, 100, 560, 0, 40, 900, 50), {560, 90, 0}},
      {"shorter than title and footer: those stay whole", input(1280, 60, 560, 0, 40, 900, 50), {560, 90, 0}},
      {"narrower window: narrower dialog", input(400, 720, 560, 0, 40, 100, 50), {384, 190, 100}},
      {"no wanted width: the window's", input(640, 480, 0, 0, 40, 100, 50), {624, 190, 100}},
      {"fixed height inside the window", input(1280, 720, 900, 500, 40, 0, 50), {900, 500, 410}},
      {"fixed height above the window", input(1280, 400, 900, 500, 40, 0, 50), {900, 384, 294}},
      {"a window smaller than its margins", input(10, 10, 560, 0, 40, 10, 50), {0, 90, 0}},
  };
  for (const FitCase& c : cases) EXPECT_EQ(fit_dialog(c.in), c.expected) << c.what;
}

struct InsideCase {
  const char* what;
  DialogPoint from;
  float width, height;
  DialogPoint expected;
};

// Example: a 400 x 300 dialog at (1100, 600) in a 1280 x 720 window moves to 1280 - 8 - 400 = 872
// and 720 - 8 - 300 = 412. A dialog wider than the 1264-point room but not wider than the window
// keeps x at the margin of 8.
TEST(DialogFit, APositionIsKeptInsideTheWindow) {
  const std::vector<InsideCase> cases = {
      {"already inside", {100, 100}, 400, 300, {100, 100}},
      {"past the right and bottom edges", {1100, 600}, 400, 300, {872, 412}},
      {"past the left and top edges", {-50, -20}, 400, 300, {8, 8}},
      {"exactly as large as the room", {30, 30}, 1264, 704, {8, 8}},
      {"larger than the window: its top-left corner shows", {500, 500}, 1400, 800, {0, 0}},
      {"wider than the room, narrower than the window", {500, 10}, 1270, 300, {8, 10}},
  };
  for (const InsideCase& c : cases) {
    EXPECT_EQ(keep_dialog_inside(c.from, c.width, c.height, 1280, 720, 8), c.expected) << c.what;
  }
}

TEST(DialogFit, DialogsOpenCentredAndEachFurtherOneStepDownAndRight) {
  // Centred: (1280 - 400) / 2 = 440 and (720 - 300) / 2 = 210. Each further dialog goes
  // kDialogCascadeStep to the right and, here, 28 points down.
  EXPECT_EQ(dialog_open_position(400, 300, 1280, 720, 0, 8), (DialogPoint{440, 210}));
  EXPECT_EQ(dialog_open_position(400, 300, 1280, 720, 1, 8), (DialogPoint{440 + kDialogCascadeStep, 238}));
  EXPECT_EQ(dialog_open_position(400, 300, 1280, 720, 2, 8), (DialogPoint{440 + 2 * kDialogCascadeStep, 266}));
  // A step that would pass the bottom edge starts again from the centre: (720 - 300) / 2 - 8 =
  // 202 points below the centred dialog hold 7 steps.
  EXPECT_EQ(dialog_open_position(400, 300, 1280, 720, 8, 8), (DialogPoint{440, 210}));
  // No room for a step: every dialog at the centre, still inside.
  EXPECT_EQ(dialog_open_position(1264, 704, 1280, 720, 3, 8), (DialogPoint{8, 8}));
  // Larger than the window: its top-left corner.
  EXPECT_EQ(dialog_open_position(1500, 900, 1280, 720, 1, 8), (DialogPoint{0, 0}));
  // Distinct places for the first few dialogs at both window sizes.
  for (const auto& [w, h] : {std::pair{1280.0f, 720.0f}, std::pair{1920.0f, 1080.0f}}) {
    std::vector<DialogPoint> seen;
    for (int k = 0; k < 4; ++k) {
      // Four 420 x 480 dialogs must land at four different places, each within the 8-point margins
      // on every side.
      const DialogPoint p = dialog_open_position(420, 480, w, h, k, 8);
      for (const DialogPoint& q : seen) EXPECT_FALSE(p == q) << w << "x" << h << " dialog " << k;
      EXPECT_GE(p.x, 8);
      EXPECT_GE(p.y, 8);
      EXPECT_LE(p.x + 420, w - 8);
      EXPECT_LE(p.y + 480, h - 8);
      seen.push_back(p);
    }
  }
}

// Every character 10 points wide, the ellipsis too.
float ten_per_character(std::string_view text) {
  float n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so each character, the two-byte é and
  // the ellipsis included, counts once.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 10.0f : 0.0f;
  return n;
}

struct TextCase {
  const char* text;
  float width;
  FittedText expected;
};

TEST(TextFit, LongTextIsCutBetweenCharactersWithAnEllipsis) {
  // Example: "Launchpad" is 9 characters, 90 points. At 89 the ellipsis takes 10 and leaves 79, so
  // 7 characters, "Launchp", stay. At 9 not even the ellipsis fits, which gives empty text that is
  // still marked as cut. "ééé…" at 30 shows the cut falls between two-byte characters, never
  // inside one.
  const std::vector<TextCase> cases = {
      {"Launchpad", 90, {"Launchpad", false}},
      {"Launchpad", 200, {"Launchpad", false}},
      {"Launchpad", 89, {"Launchp\u2026", true}},
      {"Launchpad", 40, {"Lau\u2026", true}},
      {"Launchpad", 10, {"\u2026", true}},
      {"Launchpad", 9, {"", true}},
      {"Studio B", 70, {"Studio\u2026", true}},  // the space before the cut goes
      {"Caf\u00e9 \u00e9t\u00e9", 50, {"Caf\u00e9\u2026", true}},
      {"\u00e9\u00e9\u00e9\u00e9", 30, {"\u00e9\u00e9\u2026", true}},
      {"", 0, {"", false}},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(fit_text(c.text, c.width, ten_per_character), c.expected) << c.text << " in " << c.width;
  }
}

}  // namespace
}  // namespace ovrex::framework
