// The overview's page and card rules, the thumbnail's composition and signature, and the audio-source
// dialog's choice tables, as plain functions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/textures.h"
#include "support/held_lock.h"
#include "window/audio_source_dialog.h"
#include "window/card_rules.h"
#include "window/enable_switch.h"
#include "window/launchpad_thumbnail.h"
#include "window/overview_geometry.h"
#include "window/thumbnail_schedule.h"

namespace ovrex::window {
namespace {

using namespace std::chrono_literals;

// Builds a launchpad on the "2x2" layout. Each entry in sources names the source for one box in
// order, and std::nullopt leaves that box without one.
config::MultiviewerLaunchpad pad(const std::string& name, std::vector<std::optional<std::string>> sources = {}) {
  return {name, "2x2", std::move(sources)};
}

// Each case gives overview_grid a page width and a card count. The inner width is the page less 24
// (600 → 576) and comes out as 0 for a 10-point page. The card width is a third of the inner width
// after two 16-point gaps, so 576 gives 544 / 3 ≈ 181.3, and it is raised to 120 when smaller (376
// gives 114.7 → 120). With no cards the width is 0 while the height stays 120.
TEST(OverviewGrid, CardSizesFollowThePageWidth) {
  // The expected inner width, card width and card height for a page of available points holding
  // count cards.
  struct Case {
    float available;
    std::size_t count;
    float inner, w, h;
  } cases[] = {
      {600, 4, 576, 544.0f / 3, 120},  // h = 116 raised to the minimum
      {400, 3, 376, 120, 120},         // w at its minimum
      {1200, 1, 1176, 381.333f, 244},
      {10, 2, 0, 120, 120},
      {600, 0, 576, 0, 120},
  };
  for (const Case& c : cases) {
    const OverviewGrid g = overview_grid(c.available, c.count);
    EXPECT_FLOAT_EQ(g.inner_width, c.inner) << c.available;
    EXPECT_NEAR(g.card_width, c.w, 0.01) << c.available;
    EXPECT_FLOAT_EQ(g.card_height, c.h) << c.available;
  }
  // One card on a 600-point page keeps the same three-column width of about 181.3 points instead
  // of taking the whole row.
  EXPECT_NEAR(overview_grid(600, 1).card_width, 181.3, 0.05);
}

TEST(OverviewGrid, FullRowsStartInsideTheMarginAndShortRowsAreCentred) {
  const OverviewGrid narrow = overview_grid(400, 4);
  // A full row needs 392 points: it starts 12 in and runs 16 past the inner width.
  const std::vector<float> full = overview_row_lefts(narrow, 0, 3);
  EXPECT_FLOAT_EQ(full[0], 12);
  EXPECT_FLOAT_EQ(full[2] + narrow.card_width, 12 + 392);
  const OverviewGrid wide = overview_grid(600, 4);
  // A lone last card is centred under the inner width: its middle sits at the left edge 100, plus
  // the 12-point margin, plus half of 576.
  const std::vector<float> last = overview_row_lefts(wide, 100, 1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_NEAR(last[0] + wide.card_width / 2, 100 + 12 + 576 / 2.0, 0.01);  // under the middle card
  // The middle argument works as a floor. With 50 the result is the cards' own height: one row of
  // 120 for three cards and two rows totalling 246 for four. A floor of 500 exceeds both and is
  // returned as it is.
  EXPECT_FLOAT_EQ(overview_scroll_max_height(wide, 50, 3), 120);
  EXPECT_FLOAT_EQ(overview_scroll_max_height(wide, 50, 4), 246);
  EXPECT_FLOAT_EQ(overview_scroll_max_height(wide, 500, 4), 500);
}

// Each case gives a card's width and height and the thumbnail fitted into it. Where the width
// limits, the height is nine sixteenths of it rounded (114 → 64.125 → 64). Where the height
// limits, the width is sixteen ninths of it rounded (164 → 291.6 → 292, 70 → 124.4 → 124).
TEST(CardThumbnail, SizeIsSixteenByNineLimitedByTheHeightUnderTheHeader) {
  struct Case {
    float w, h;
    ThumbnailSize expected;
  } cases[] = {
      {544.0f / 3, 120, {124, 70}},  // the height left is the limit (at least 70)
      {120, 120, {114, 64}},         // the width is the limit
      {400, 256, {292, 164}},
      {1000, 1000, {949, 534}},
  };
  for (const Case& c : cases) EXPECT_EQ(thumbnail_size(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

// A disabled card gets the same dark pair whether or not it is selected, so the disabled state
// outranks selection.
TEST(OverviewCards, ColoursFollowSelectionAndDisabledState) {
  EXPECT_EQ(card_colours(true, false), (CardColours{{24, 60, 80}, {120, 200, 255}}));
  EXPECT_EQ(card_colours(true, true), (CardColours{{10, 10, 10}, {40, 40, 40}}));
  EXPECT_EQ(card_colours(false, true), (CardColours{{10, 10, 10}, {40, 40, 40}}));
  EXPECT_EQ(card_colours(false, false), (CardColours{{20, 20, 20}, {96, 96, 96}}));
}

// Each case gives the NDI or DeckLink button, whether that output type is on in Preferences
// (global) and whether this launchpad outputs to it (member). With the preference off, both
// buttons are grey 55 and point to Preferences whatever member is. With it on, member picks the
// bright colour over grey 100. The NDI tooltip stays "Toggle Output", while the DeckLink tooltip
// changes with member.
TEST(OverviewCards, OutputButtonsShowTheirStateAndTooltip) {
  struct Case {
    bool ndi, global, member;
    ControlLook look;
  } cases[] = {
      {true, false, true, {{55, 55, 55}, "NDI output disabled in Preferences"}},
      {true, true, true, {{100, 200, 255}, "Toggle Output"}},
      {true, true, false, {{100, 100, 100}, "Toggle Output"}},
      {false, false, true, {{55, 55, 55}, "DeckLink output disabled in Preferences"}},
      {false, true, true, {{255, 160, 40}, "Disable DeckLink output"}},
      {false, true, false, {{100, 100, 100}, "Output to DeckLink (exclusive)"}},
  };
  for (const Case& c : cases) {
    // The ternary picks the function under test by output type, and the tooltip is streamed so a
    // failing case can be named.
    EXPECT_EQ(c.ndi ? ndi_output_look(c.global, c.member) : decklink_output_look(c.global, c.member), c.look)
        << c.look.tooltip;
  }
  // An output that is on but cannot start says why under the button's own tooltip.
  EXPECT_EQ(with_start_error(ndi_output_look(true, true), "Failed to create NDI sender"),
            (ControlLook{{100, 200, 255}, "Toggle Output\nNot running: Failed to create NDI sender"}));
  // with_start_error keeps the colour and appends a new line, "Not running: " and the message to
  // the existing tooltip.
  EXPECT_EQ(with_start_error(decklink_output_look(true, true), "Failed to open DeckLink device 0"),
            (ControlLook{{255, 160, 40}, "Disable DeckLink output\nNot running: Failed to open DeckLink device 0"}));
  // With no error message the look comes back unchanged.
  EXPECT_EQ(with_start_error(ndi_output_look(true, true), std::nullopt), ndi_output_look(true, true));
  EXPECT_EQ(enable_switch_tooltip(true), "Enable launchpad");
  EXPECT_EQ(enable_switch_tooltip(false), "Disable launchpad");
}

// The first flag outranks the second: both set gives "Empty pad" in the weak tone. Only with
// neither set does the line show the viewer and source counts, joined by a bullet.
TEST(OverviewCards, StatusLineAndDistinctSources) {
  EXPECT_EQ(card_status_line(true, true, 4, 2), (StatusLine{"Empty pad", StatusTone::Weak}));
  EXPECT_EQ(card_status_line(false, true, 4, 2), (StatusLine{"Disabled", StatusTone::DisabledRed}));
  EXPECT_EQ(card_status_line(false, false, 4, 2).text, "4 viewers \u2022 2 sources");
  // card_source_count looks at as many sources as its second argument says and counts each
  // non-empty name once. With 4 it sees A, nothing, A and an empty string, giving 1. With 5 it
  // adds B, giving 2. With 32 it covers all six entries and finds A, B and C.
  const auto p = pad("P", {std::string("A"), std::nullopt, std::string("A"), std::string(""), std::string("B"),
                           std::string("C")});
  EXPECT_EQ(card_source_count(p, 4), 1u);  // C and B lie past the layout's boxes
  EXPECT_EQ(card_source_count(p, 5), 2u);
  EXPECT_EQ(card_source_count(p, 32), 3u);
}

// The second argument is the number of launchpads already stored. At 8 the dialog opens with the
// selection and the original name plus " Copy". At 9 it stays closed and reports the maximum of 9.
TEST(OverviewCards, DuplicateOpensItsWindowBelowTheMaximumOnly) {
  const DuplicateRequest below = duplicate_request("News", 8);
  EXPECT_TRUE(below.open);
  EXPECT_EQ(below.selected, "News");
  EXPECT_EQ(below.duplicate_name, "News Copy");
  EXPECT_FALSE(below.error);
  const DuplicateRequest at_max = duplicate_request("News", 9);
  EXPECT_FALSE(at_max.open);
  EXPECT_EQ(at_max.error, "Maximum of 9 launchpads reached");
}

TEST(OverviewCards, TheHeaderKeepsTheNameAndRenameButtonClearOfTheControls) {
  // inner width, rename width, controls width, gap, least name width → the layout.
  struct Case {
    const char* what;
    float inner, controls, least;
    CardHeaderLayout expected;
  } cases[] = {
      {"a wide card: all the room beside the controls", 500, 218, 30, {500 - 218 - 8 - 28 - 8, 282, false}},
      // 1280 x 720 with the PTZ panel open: each card about 315 points inside.
      {"a card at 1280x720 with the PTZ panel", 314.7f, 218, 30, {314.7f - 218 - 44, 96.7f, false}},
      {"exactly the least room", 288, 218, 26, {26, 70, false}},
      {"too narrow: the controls take the row below", 287, 218, 26, {287 - 36, 69, true}},
      {"narrower than the controls", 100, 218, 26, {64, -118, true}},
      {"an empty slot has no controls", 100, 0, 26, {100 - 44, 100, false}},
      {"nothing at all", 0, 0, 26, {0, 0, true}},
  };
  for (const Case& c : cases) {
    // card_header_layout is called with a rename width of 28 and a gap of 8. When inner − controls
    // − 44 reaches least, the name gets that room and the controls sit at inner − controls on the
    // same row: 288 − 218 − 44 = 26 just meets 26. At 287 the room is 25, so the controls drop
    // below and the name gets inner − 36 = 251. controls_x stays inner − controls even then (−118
    // at 100). A zero controls width still reserves both gaps (100 → 56).
    const CardHeaderLayout layout = card_header_layout(c.inner, 28, c.controls, 8, c.least);
    EXPECT_NEAR(layout.name_room, c.expected.name_room, 0.01) << c.what;
    EXPECT_NEAR(layout.controls_x, c.expected.controls_x, 0.01) << c.what;
    EXPECT_EQ(layout.controls_below, c.expected.controls_below) << c.what;
    // The ordering check applies only to same-row layouts. The 0.01 allows for float rounding of
    // inputs such as 314.7.
    if (!layout.controls_below) {
      // The name, the rename button and the controls in this order, 8 points apart.
      EXPECT_LE(layout.name_room + 8 + 28 + 8, layout.controls_x + 0.01) << c.what;
    }
  }
}

// A stored selection is kept when it names one of the launchpads. Otherwise the active name is
// used, unless that name is missing or blank.
TEST(OverviewSelection, FallsBackToTheActiveLaunchpad) {
  // Two stored launchpads, A and B; a selection naming neither has to fall back.
  const std::vector<config::MultiviewerLaunchpad> pads{pad("A"), pad("B")};
  struct Case {
    std::optional<std::string> selected, active, expected;
  } cases[] = {
      {"B", "A", "B"},                    // a stored selection stays
      {"Deleted", "A", "A"},              // a deleted one falls back to the active launchpad
      {std::nullopt, "A", "A"},           // the active card is highlighted on the first frame
      {std::string(), "A", "A"},
      {"Deleted", "  ", std::nullopt},    // a blank active name leaves it empty
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_overview_selection(c.selected, pads, c.active), c.expected);
}

// card_outcome takes disabled, selected, clicked and double-clicked in that order. A disabled card
// only ever highlights, even when it is already selected or double-clicked. Without a click the
// result is Nothing.
TEST(OverviewSelection, ClicksOpenOrHighlightAndADisabledCardNeverOpens) {
  struct Case {
    bool disabled, selected, clicked, double_clicked;
    CardOutcome outcome;
  } cases[] = {
      {false, false, true, false, CardOutcome::Highlight},  // first click highlights
      {false, true, true, false, CardOutcome::Open},        // second click opens
      {false, false, true, true, CardOutcome::Open},        // a double click opens at once
      {true, true, true, false, CardOutcome::Highlight},
      {true, false, true, true, CardOutcome::Highlight},
      {false, true, false, false, CardOutcome::Nothing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(card_outcome(c.disabled, c.selected, c.clicked, c.double_clicked), c.outcome)
        << c.disabled << c.selected << c.clicked << c.double_clicked;
  }
  // selection_of turns a whitespace-only name into no selection and passes a real name through.
  EXPECT_EQ(selection_of(" "), std::nullopt);
  EXPECT_EQ(selection_of("A"), "A");
}

TEST(EnableSwitch, KnobEasesOutTowardsTheValue) {
  EXPECT_FLOAT_EQ(cubic_ease_out(0), 0);
  // 1 − (1 − 0.5)³ = 1 − 0.125 = 0.875.
  EXPECT_FLOAT_EQ(cubic_ease_out(0.5f), 0.875f);
  EXPECT_FLOAT_EQ(cubic_ease_out(1), 1);
  // animate_bool keeps state for each widget id. It takes the target, the current time in seconds,
  // and an optional flag that it sets while the value is still moving.
  AnimationStore store;
  bool moving = true;
  EXPECT_FLOAT_EQ(store.animate_bool(7, true, 10.0, &moving), 1.0f);  // first sight: at its value
  EXPECT_FALSE(moving);
  const double half = kSwitchAnimationSeconds / 2;
  // At 10 s plus half the animation time, the switch to false expects exactly cubic_ease_out(0.5),
  // with moving set.
  EXPECT_FLOAT_EQ(store.animate_bool(7, false, 10.0 + half, &moving), cubic_ease_out(0.5f));
  EXPECT_TRUE(moving);
  // By 11.0 the knob has settled at 0 and moving is cleared.
  EXPECT_FLOAT_EQ(store.animate_bool(7, false, 11.0, &moving), 0.0f);
  EXPECT_FALSE(moving);
  EXPECT_FLOAT_EQ(store.animate_bool(8, false, 11.0), 0.0f);  // each widget id keeps its own
}

// ---- Thumbnail ----

config::ViewerBox source_box(float x, float y, float w, float h, std::uint64_t viewer) {
  // Wraps ViewerBox::source so that cases read as x, y, width and height fractions of the canvas,
  // then the viewer id.
  return config::ViewerBox::source(x, y, w, h, viewer);
}

// Builds a frame of w × h pixels with four samples each: every pixel holds r, g, b and 1020 in the
// fourth sample. The compose cases expect 1020 to come out as 255 in the 8-bit thumbnail.
ndi::SharedVideoFrame solid(std::size_t w, std::size_t h, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  auto f = std::make_shared<ndi::ProcessedVideoFrame>();
  f->width = w;
  f->height = h;
  f->data.resize(w * h * 4);
  for (std::size_t i = 0; i < w * h; ++i) {
    f->data[4 * i] = r;
    f->data[4 * i + 1] = g;
    f->data[4 * i + 2] = b;
    f->data[4 * i + 3] = 1020;
  }
  return f;
}

// Reads the four bytes of pixel (x, y) from a row-major RGBA buffer that is kThumbnailWidth pixels
// wide. The buffer must already hold the whole canvas.
std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::size_t x, std::size_t y) {
  const std::size_t i = (y * kThumbnailWidth + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Shared set-up for compose_thumbnail: a clock reading 100 s past its epoch, a layout named "Half"
// with one source box over the left half of the canvas, and a launchpad whose only source is
// "Cam". The slate callback returns solid green and the widget callback solid blue. Each counts
// its calls, so a case can tell which path ran.
struct ComposeFixture {
  Clock::time_point now = Clock::time_point{} + 100s;
  config::CustomLayout layout{"Half", {source_box(0, 0, 0.5f, 1, 1)}};
  config::MultiviewerLaunchpad launchpad = pad("P", {std::string("Cam")});
  std::vector<core::OutputSource> outputs;
  std::map<std::string, Clock::time_point> offline;
  // slates and widgets count the callback calls, and widget_sizes records each requested widget
  // size in order.
  int slates = 0, widgets = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> widget_sizes;
  // The inputs point at this fixture's outputs and offline map, and the callbacks capture this.
  // The fixture must therefore outlive every compose that uses them.
  ThumbnailInputs inputs() {
    ThumbnailInputs in;
    in.output_sources = &outputs;
    in.offline_since = &offline;
    in.slate = [this](std::uint32_t w, std::uint32_t h) {
      ++slates;
      return solid(w, h, 0, 1020, 0);
    };
    in.widget = [this](const std::string&, const config::ViewerBox&, std::uint32_t w, std::uint32_t h) {
      ++widgets;
      widget_sizes.emplace_back(w, h);
      return solid(w, h, 0, 0, 1020);
    };
    return in;
  }
  // Adds an output named "Cam" whose display frame is solid red. With an age, its last frame is
  // that long before now; without one, last_frame_at stays unset.
  void add_source(std::optional<std::chrono::milliseconds> age) {
    core::OutputSource s;
    s.name = "Cam";
    s.viewer.display_frame = solid(16, 9, 1020, 0, 0);
    if (age) s.viewer.last_frame_at = now - *age;
    outputs.push_back(std::move(s));
  }
};

// Pixel (480, 540) is the middle of the left-half box. It shows red while the frame still counts
// as fresh and the green slate once it is 5000 ms old; 4900 ms is still under the limit.
TEST(ThumbnailCompose, LastFrameUntilFiveWholeSecondsThenTheSlate) {
  struct Case {
    std::optional<std::chrono::milliseconds> age;
    std::optional<std::chrono::milliseconds> offline_for;
    std::array<std::uint8_t, 4> centre;
  } cases[] = {
      {4900ms, std::nullopt, {255, 0, 0, 255}},
      {5000ms, std::nullopt, {0, 255, 0, 255}},
      {std::nullopt, 6000ms, {0, 255, 0, 255}},  // no frame yet: the time since it went offline
      {std::nullopt, std::nullopt, {255, 0, 0, 255}},  // no time known: fresh
      {-1000ms, std::nullopt, {255, 0, 0, 255}},       // a clock behind the frame: fresh
  };
  for (const Case& c : cases) {
    ComposeFixture f;
    f.add_source(c.age);
    // Records when "Cam" went offline; the case with no frame time relies on this to reach the
    // slate.
    if (c.offline_for) f.offline["Cam"] = f.now - *c.offline_for;
    std::vector<std::uint8_t> rgba;
    EXPECT_EQ(compose_thumbnail(f.layout, f.launchpad, f.inputs(), f.now, rgba), ThumbnailOrigin::Composed);
    // rgba starts empty and compose_thumbnail sizes it to kThumbnailSamples bytes.
    ASSERT_EQ(rgba.size(), kThumbnailSamples);
    EXPECT_EQ(pixel(rgba, 480, 540), c.centre) << (c.age ? c.age->count() : -1);
    EXPECT_EQ(pixel(rgba, 1440, 540), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // nothing lands there
  }
}

TEST(ThumbnailCompose, PictureIsFittedInsideTheBoxLessTwoPixels) {
  ComposeFixture f;
  f.add_source(0ms);
  // The buffer is pre-filled with 77, so the zero expectations show that the whole canvas is
  // cleared, not merely drawn over.
  std::vector<std::uint8_t> rgba(kThumbnailSamples, 77);  // whatever the buffer held before
  compose_thumbnail(f.layout, f.launchpad, f.inputs(), f.now, rgba);
  // 956 x 1076 box: the 16:9 picture is 956 x 538 high, centred vertically.
  EXPECT_EQ(pixel(rgba, 1, 540)[0], 0);
  EXPECT_EQ(pixel(rgba, 2, 540)[0], 255);
  EXPECT_EQ(pixel(rgba, 957, 540)[0], 255);
  EXPECT_EQ(pixel(rgba, 958, 540)[0], 0);
  EXPECT_EQ(pixel(rgba, 480, 270)[0], 0);
  EXPECT_EQ(pixel(rgba, 480, 271)[0], 255);
}

// Three clock boxes: 4 canvas pixels wide, 5 wide, and 4 high. Only the 5-pixel box reaches the
// widget callback, which is asked for 5 − 4 = 1 by 540 − 4 = 536, a two-pixel inset on each side.
TEST(ThumbnailCompose, BoxesOfFourPixelsOrLessAreSkipped) {
  ComposeFixture f;
  config::ViewerBox tiny;
  tiny.viewer_type = config::ViewerType::Clock;
  tiny.width = 4.0f / 1920;
  tiny.height = 0.5f;
  config::ViewerBox small = tiny;
  small.width = 5.0f / 1920;
  config::ViewerBox flat = tiny;
  flat.width = 0.5f;
  flat.height = 4.0f / 1080;
  f.layout.boxes = {tiny, small, flat};
  std::vector<std::uint8_t> rgba;
  compose_thumbnail(f.layout, f.launchpad, f.inputs(), f.now, rgba);
  EXPECT_EQ(f.widgets, 1);
  ASSERT_EQ(f.widget_sizes.size(), 1u);
  EXPECT_EQ(f.widget_sizes[0], (std::pair<std::uint32_t, std::uint32_t>{1, 536}));
}

// A NaN position and an infinite width make a box unusable. A box scaled by 1e30 or moved by −1e30
// must not land on the canvas either, so both pixels checked stay transparent.
TEST(ThumbnailCompose, DamagedBoxesGetNoPlace) {
  ComposeFixture f;
  f.add_source(0ms);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  f.layout.boxes = {source_box(nan, 0, 0.5f, 0.5f, 1), source_box(0, 0, inf, 0.5f, 1), source_box(0, 0, 1e30f, 1e30f, 1),
                    source_box(-1e30f, 0, 0.5f, 0.5f, 1)};
  std::vector<std::uint8_t> rgba;
  compose_thumbnail(f.layout, f.launchpad, f.inputs(), f.now, rgba);
  // Bounded arithmetic: the huge box's picture falls outside the canvas, the others are skipped.
  EXPECT_EQ(pixel(rgba, 960, 540), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(rgba, 10, 10), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // thumbnail_quad returns nothing for the NaN box or the infinite box.
  EXPECT_FALSE(thumbnail_quad(f.layout.boxes[0], 0, 0, 200, 100));
  EXPECT_FALSE(thumbnail_quad(f.layout.boxes[1], 0, 0, 200, 100));
}

TEST(ThumbnailCompose, PreviewOfExactlyOneCanvasIsUsedAnythingElseIgnored) {
  ComposeFixture f;
  f.add_source(0ms);
  std::vector<std::uint8_t> rgba;
  // The preview holds 16-bit samples. A full canvas of 400s is used directly and comes out as 100
  // in every byte, alpha included.
  auto preview = std::make_shared<PoisonMutex<std::vector<std::uint16_t>>>(std::vector<std::uint16_t>(kThumbnailSamples, 400));
  ThumbnailInputs in = f.inputs();
  in.preview = preview;
  EXPECT_EQ(compose_thumbnail(f.layout, f.launchpad, in, f.now, rgba), ThumbnailOrigin::Preview);
  EXPECT_EQ(pixel(rgba, 1440, 540), (std::array<std::uint8_t, 4>{100, 100, 100, 100}));

  // With the preview one pixel short of a full canvas, it is ignored and the layout is composed,
  // so the red source shows in the left half again.
  preview->lock()->resize(kThumbnailSamples - 4);  // a canvas of another size
  EXPECT_EQ(compose_thumbnail(f.layout, f.launchpad, in, f.now, rgba), ThumbnailOrigin::Composed);
  EXPECT_EQ(pixel(rgba, 480, 540)[0], 255);

  preview->lock()->resize(kThumbnailSamples);
  // The size is restored first, so the poisoned lock is the only reason to fall back to composing.
  preview->poison_for_test();
  EXPECT_EQ(compose_thumbnail(f.layout, f.launchpad, in, f.now, rgba), ThumbnailOrigin::Composed);

  auto busy = std::make_shared<PoisonMutex<std::vector<std::uint16_t>>>(std::vector<std::uint16_t>(kThumbnailSamples, 400));
  in.preview = busy;
  // The lock stays held until the end of the case, so compose_thumbnail has to return without
  // waiting for it and composes instead.
  ovrex::test::HeldOnAnotherThread held(*busy);  // the compositor holds it
  EXPECT_EQ(compose_thumbnail(f.layout, f.launchpad, in, f.now, rgba), ThumbnailOrigin::Composed);
}

// thumbnail_signature must repeat for equal inputs. It must differ when a source name changes, a
// source is cleared, an empty trailing source is added, a box moves, the layout is renamed or a
// box's timezone is set.
TEST(ThumbnailSignature, ChangesWithSourcesLayoutAndBoxes) {
  const config::CustomLayout layout{"L", {source_box(0, 0, 0.5f, 0.5f, 1)}};
  const auto a = pad("P", {std::string("Cam 1")});
  const std::uint64_t base = thumbnail_signature(layout, a);
  EXPECT_EQ(base, thumbnail_signature(layout, a));
  EXPECT_NE(base, thumbnail_signature(layout, pad("P", {std::string("Cam 2")})));
  EXPECT_NE(base, thumbnail_signature(layout, pad("P", {std::nullopt})));
  EXPECT_NE(base, thumbnail_signature(layout, pad("P", {std::string("Cam 1"), std::nullopt})));
  config::CustomLayout moved = layout;
  moved.boxes[0].x = 0.25f;
  EXPECT_NE(base, thumbnail_signature(moved, a));
  config::CustomLayout renamed = layout;
  renamed.name = "M";
  EXPECT_NE(base, thumbnail_signature(renamed, a));
  config::CustomLayout zoned = layout;
  zoned.boxes[0].timezone = "Europe/Oslo";
  EXPECT_NE(base, thumbnail_signature(zoned, a));
}

// A picture is reusable with the same signature, a stored picture and less than 100 ms since
// rendering: 99 ms passes, 100 ms does not.
TEST(ThumbnailSignature, PictureIsReusedWithinAHundredMillisecondsOfTheSameInputs) {
  LaunchpadThumbnailEntry e;
  e.width = 1920;
  e.height = 1080;
  e.signature = 42;
  e.rendered_at = Clock::time_point{} + 10s;
  EXPECT_TRUE(thumbnail_reusable(e, 42, e.rendered_at + 99ms));
  EXPECT_FALSE(thumbnail_reusable(e, 42, e.rendered_at + 100ms));
  EXPECT_FALSE(thumbnail_reusable(e, 43, e.rendered_at + 1ms));  // inputs changed: at once
  EXPECT_TRUE(thumbnail_reusable(e, 42, e.rendered_at - 5s));    // a clock reading earlier
  // A zero width means there is no stored picture, which is not reusable even at the instant it
  // was rendered.
  e.width = 0;
  EXPECT_FALSE(thumbnail_reusable(e, 42, e.rendered_at));
}

// thumbnail_candidate gives Changed with age 0 when there is no entry or the signature differs. It
// gives Current under 100 ms and Stale from 100 ms, the age being the time since rendering.
TEST(ThumbnailSchedule, CandidateFollowsTheStoredPicture) {
  LaunchpadThumbnailEntry e;
  e.width = 1920;
  e.height = 1080;
  e.signature = 42;
  e.rendered_at = Clock::time_point{} + 10s;
  struct Case {
    const LaunchpadThumbnailEntry* entry;
    std::uint64_t signature;
    Clock::time_point now;
    ThumbnailState state;
    std::chrono::nanoseconds age;
  } cases[] = {
      {nullptr, 42, e.rendered_at, ThumbnailState::Changed, 0ms},
      {&e, 43, e.rendered_at + 1ms, ThumbnailState::Changed, 0ms},
      {&e, 42, e.rendered_at + 30ms, ThumbnailState::Current, 30ms},
      {&e, 42, e.rendered_at + 100ms, ThumbnailState::Stale, 100ms},
      {&e, 42, e.rendered_at - 5s, ThumbnailState::Current, 0ms},  // a clock reading earlier
  };
  // A clock reading before rendered_at gives an age of 0 rather than a negative one.
  for (const Case& c : cases) {
    const ThumbnailCandidate got = thumbnail_candidate(c.entry, c.signature, c.now);
    EXPECT_EQ(got.state, c.state);
    EXPECT_EQ(got.age, c.age);
  }
}

// plan_thumbnail_composes marks up to per_frame candidates to compose this frame and says when to
// repaint. In the all-current case nothing is composed, and the oldest picture, at 70 ms, turns
// stale in 30 ms. In the few-due case, once the two stale ones are composed, the current one at 40
// ms sets the repaint at 60 ms.
TEST(ThumbnailSchedule, ChangedFirstThenOldestStaleWithinTheFrameBudget) {
  using S = ThumbnailState;
  const ThumbnailCandidate current{S::Current, 40ms}, changed{S::Changed, 0ms};
  auto stale = [](std::chrono::milliseconds age) { return ThumbnailCandidate{S::Stale, age}; };
  struct Case {
    const char* what;
    std::vector<ThumbnailCandidate> candidates;
    std::size_t per_frame;
    std::vector<bool> compose;
    bool repaint;
    std::chrono::milliseconds repaint_after;
  } cases[] = {
      {"nothing live", {}, 3, {}, false, 0ms},
      {"all current: wait for the oldest to turn 100 ms", {current, ThumbnailCandidate{S::Current, 70ms}}, 3,
       {false, false}, true, 30ms},
      {"a few due: all composed, next round in 100 ms", {stale(100ms), current, stale(150ms)}, 3, {true, false, true},
       true, 60ms},
      {"nine stale: the three oldest now, the rest next frame",
       {stale(100ms), stale(300ms), stale(120ms), stale(110ms), stale(250ms), stale(100ms), stale(200ms), stale(105ms),
        stale(101ms)},
       3, {false, true, false, false, true, false, true, false, false}, true, 16ms},
      {"changed pictures come before older stale ones, in card order",
       {stale(900ms), changed, current, changed, changed, changed}, 3, {false, true, false, true, true, false}, true,
       16ms},
      {"a budget of one", {changed, stale(100ms)}, 1, {true, false}, true, 16ms},
  };
  // With nine stale pictures and a budget of 3, the oldest three (300, 250 and 200 ms) are taken
  // and the rest wait 16 ms for the next frame. The changed pictures at positions 1, 3 and 4 come
  // before the 900 ms stale one, and the fourth changed one waits.
  for (const Case& c : cases) {
    const ThumbnailPlan plan = plan_thumbnail_composes(c.candidates, c.per_frame);
    EXPECT_EQ(plan.compose, c.compose) << c.what;
    EXPECT_EQ(plan.repaint, c.repaint) << c.what;
    if (c.repaint) {
      EXPECT_EQ(plan.repaint_after, c.repaint_after) << c.what;
    }
  }
}

TEST(ThumbnailSchedule, NineLiveLaunchpadsEachRefreshWithinTwoFramesOfTheirHundredMilliseconds) {
  // Frames every 16 ms; every picture stays live (same inputs). No frame composes more than the
  // budget, and no picture is composed again less than 100 ms after its last composition.
  std::vector<std::optional<std::chrono::milliseconds>> rendered(9);
  // For each launchpad, longest tracks the widest gap between two of its composes.
  std::vector<std::chrono::milliseconds> longest(9, 0ms);
  for (std::chrono::milliseconds t = 0ms; t < 2000ms; t += 16ms) {
    std::vector<ThumbnailCandidate> candidates;
    // Each candidate follows thumbnail_candidate's rules: Changed before its first compose,
    // Current under 100 ms, Stale after that.
    for (const auto& r : rendered) {
      if (!r) candidates.push_back({ThumbnailState::Changed, 0ns});
      else if (t - *r < 100ms) candidates.push_back({ThumbnailState::Current, t - *r});
      else candidates.push_back({ThumbnailState::Stale, t - *r});
    }
    // Uses the default budget, kThumbnailComposesPerFrame, which the loop checks on every frame.
    const ThumbnailPlan plan = plan_thumbnail_composes(candidates);
    std::size_t composed = 0;
    for (std::size_t i = 0; i < rendered.size(); ++i) {
      if (!plan.compose[i]) continue;
      ++composed;
      if (rendered[i]) {
        EXPECT_GE(t - *rendered[i], 100ms);
        longest[i] = std::max(longest[i], t - *rendered[i]);
      }
      rendered[i] = t;
    }
    EXPECT_LE(composed, kThumbnailComposesPerFrame);
  }
  // No gap between composes may exceed 100 ms plus two 16 ms frames, 132 ms in all.
  for (const auto& l : longest) EXPECT_LE(l, 100ms + 2 * 16ms);
}

// The box's share of a 200 × 100 area at (10, 20) is x 110–210 and y 20–70. The quad is inset one
// pixel on each side, giving 111–209 and 21–69, while u and v keep the box's own fractions.
TEST(ThumbnailQuads, OneQuadPerBoxInsideItsShareWithTheBoxTextureCoordinates) {
  const auto q = thumbnail_quad(source_box(0.5f, 0, 0.5f, 0.5f, 1), 10, 20, 200, 100);
  ASSERT_TRUE(q);
  EXPECT_FLOAT_EQ(q->x0, 111);
  EXPECT_FLOAT_EQ(q->x1, 209);
  EXPECT_FLOAT_EQ(q->y0, 21);
  EXPECT_FLOAT_EQ(q->y1, 69);
  EXPECT_FLOAT_EQ(q->u0, 0.5f);
  EXPECT_FLOAT_EQ(q->u1, 1.0f);
  EXPECT_FLOAT_EQ(q->v1, 0.5f);
  // A box of 4 canvas pixels still gets its black place when its thumbnail share is positive.
  EXPECT_TRUE(thumbnail_quad(source_box(0, 0, 0.02f, 0.5f, 1), 0, 0, 200, 100));
  EXPECT_FALSE(thumbnail_quad(source_box(0, 0, 0.01f, 0.5f, 1), 0, 0, 200, 100));
}

// Thumbnails are kept only for launchpads still stored. "Removed" and "Old name" are erased and
// their two textures destroyed, while "New name" gains no entry.
TEST(ThumbnailRelease, TexturesOfLaunchpadsNoLongerStoredAreReleased) {
  // The raw pointer is kept so the backend's destroy count can be read after the registry takes
  // ownership of it.
  auto backend = std::make_unique<framework::NullTextureBackend>();
  framework::NullTextureBackend* counts = backend.get();
  framework::TextureRegistry textures(std::move(backend));
  LaunchpadThumbnails thumbs;
  const std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
  for (const std::string name : {"Kept", "Removed", "Old name"}) {
    // The names checked at the end take the form "launchpad_thumb_" followed by the launchpad
    // name.
    thumbs[name].texture_name = thumbnail_texture_name(name);
    thumbs[name].texture = *textures.load(thumbs[name].texture_name, 4, 4, pixels);
  }
  release_stale_thumbnails(thumbs, {pad("Kept"), pad("New name")}, textures);
  EXPECT_EQ(thumbs.size(), 1u);
  EXPECT_TRUE(thumbs.count("Kept"));
  EXPECT_EQ(counts->destroyed, 2);
  EXPECT_TRUE(textures.find("launchpad_thumb_Kept"));
  EXPECT_FALSE(textures.find("launchpad_thumb_Removed"));
}

// ---- Audio-source dialog ----

audio::InputDeviceInfo device(const std::string& name, std::uint16_t channels) { return {name, 48000, channels}; }

// correct_channel_choice offers powers of two up to the device's channel count and rounds the
// count down to the largest one offered (3 → 2, 6 → 4). It then splits the device into channels /
// count ranges. An offset past the last range moves to that range's start: 6 channels in pairs
// give 3 ranges, so 6 becomes 4. A device reporting 0 channels is treated as having one.
TEST(AudioSourceDialog, ChannelChoicesRangesAndCorrections) {
  struct Case {
    std::uint16_t device_channels;
    std::uint64_t count, offset;
    std::vector<std::uint64_t> choices;
    std::uint64_t count_after, ranges, offset_after;
    std::string shown;
  } cases[] = {
      {2, 2, 0, {1, 2}, 2, 1, 0, "1-2"},                 // stereo: one range of two
      {2, 1, 1, {1, 2}, 1, 2, 1, "2-2"},                 // stereo, count 1: two ranges
      {8, 2, 6, {1, 2, 4, 8}, 2, 4, 6, "7-8"},           // 8 channels, offset 6
      {6, 2, 6, {1, 2, 4}, 2, 3, 4, "5-6"},              // a 6-channel device moves it to 4
      {16, 3, 0, {1, 2, 4, 8, 16}, 2, 8, 0, "1-2"},      // 3 becomes 2 (the smaller of 2 and 4)
      {0, 2, 5, {1}, 1, 1, 0, "1-1"},                    // 0 channels reported: 1 and one range
      {16, 6, 0, {1, 2, 4, 8, 16}, 4, 4, 0, "1-4"},
  };
  for (const Case& c : cases) {
    AudioSourceDialogState s;
    // The "Other" device comes first, so the lookup has to find "Dev" by name, not by position.
    s.devices = {device("Other", 4), device("Dev", c.device_channels)};
    s.device_name = "Dev";
    s.channel_count = c.count;
    s.channel_offset = c.offset;
    const ChannelPlan plan = correct_channel_choice(s);
    EXPECT_EQ(plan.count_choices, c.choices) << c.device_channels;
    EXPECT_EQ(s.channel_count, c.count_after) << c.device_channels;
    EXPECT_EQ(plan.ranges, c.ranges) << c.device_channels;
    EXPECT_EQ(s.channel_offset, c.offset_after) << c.device_channels;
    // channel_range_text shows the first and last channels counted from 1: offset 6 with count 2
    // gives "7-8".
    EXPECT_EQ(channel_range_text(s.channel_offset, s.channel_count), c.shown) << c.device_channels;
  }
  // A stored device name that is not listed is taken to have 2 channels.
  EXPECT_EQ(device_channel_count({device("Dev", 8)}, "Gone"), 2u);  // a stored device no longer listed
}

// Range captions count from 1, so range k of count 2 covers 2k + 1 to 2k + 2. Delays are clamped
// to 0–2000 ms.
TEST(AudioSourceDialog, EntryCaptionsAndDelay) {
  EXPECT_EQ(device_entry_caption(device("USB Audio", 8)), "USB Audio (8 ch)");
  const std::string ranges[] = {"Channels 1-2", "Channels 3-4", "Channels 5-6", "Channels 7-8"};
  for (std::uint64_t k = 0; k < 4; ++k) EXPECT_EQ(channel_range_entry_caption(k, 2), ranges[k]);
  EXPECT_EQ(clamp_delay_ms(2500), 2000u);
  EXPECT_EQ(clamp_delay_ms(-5), 0u);
  EXPECT_EQ(clamp_delay_ms(35), 35u);
}

// prefill_audio_source_dialog copies a stored external source into the dialog and raises a zero
// count to 1. dock_meter_strip is set for "P", which the last argument lists, and not for "Q".
// Without an external source it picks the first device with offset 0, count 2 and no delay. With
// no devices the device name is empty.
TEST(AudioSourceDialog, PrefillFromTheStoredChoice) {
  const std::vector<audio::InputDeviceInfo> devices{device("First", 2), device("Second", 8)};
  config::LaunchpadAudioSource stored;
  stored.embedded = false;
  stored.external = config::ExternalAudioSource{"Second", 4, 0, 120};
  const AudioSourceDialogState with = prefill_audio_source_dialog("P", stored, devices, {"P"});
  EXPECT_TRUE(with.open);
  EXPECT_EQ(with.launchpad, "P");
  EXPECT_FALSE(with.embedded);
  EXPECT_TRUE(with.external);
  EXPECT_EQ(with.device_name, "Second");
  EXPECT_EQ(with.channel_offset, 4u);
  EXPECT_EQ(with.channel_count, 1u);  // a stored count of 0 raised to 1
  EXPECT_EQ(with.delay_ms, 120u);
  EXPECT_TRUE(with.dock_meter_strip);
  EXPECT_EQ(with.devices.size(), 2u);

  // {true, std::nullopt} stands for embedded audio with no external source.
  const AudioSourceDialogState without = prefill_audio_source_dialog("Q", {true, std::nullopt}, devices, {"P"});
  EXPECT_TRUE(without.embedded);
  EXPECT_FALSE(without.external);
  EXPECT_EQ(without.device_name, "First");
  EXPECT_EQ(without.channel_offset, 0u);
  EXPECT_EQ(without.channel_count, 2u);
  EXPECT_EQ(without.delay_ms, 0u);
  EXPECT_FALSE(without.dock_meter_strip);
  EXPECT_EQ(prefill_audio_source_dialog("Q", {true, std::nullopt}, {}, {}).device_name, "");
}

// audio_source_choice raises the zero count to 1 and keeps the embedded flag as set. The external
// source is dropped when the device name is empty or external is off.
TEST(AudioSourceDialog, ChoiceCarriesTheExternalSourceOnlyWithADevice) {
  AudioSourceDialogState s;
  s.embedded = true;
  s.external = true;
  s.device_name = "Dev";
  s.channel_offset = 2;
  s.channel_count = 0;
  s.delay_ms = 40;
  EXPECT_EQ(audio_source_choice(s), (config::LaunchpadAudioSource{true, config::ExternalAudioSource{"Dev", 2, 1, 40}}));
  s.device_name.clear();  // no devices: nothing kept
  EXPECT_EQ(audio_source_choice(s), (config::LaunchpadAudioSource{true, std::nullopt}));
  s.device_name = "Dev";
  s.external = false;
  s.embedded = false;
  EXPECT_EQ(audio_source_choice(s), (config::LaunchpadAudioSource{false, std::nullopt}));
}

}  // namespace
}  // namespace ovrex::window
