// The viewer tile's pure rules, menus and caption steps as tables.
#include <gmock/gmock.h>

#include "ndi/ptz.h"
#include "ndi/source_labels.h"
#include "window/caption_editor.h"
#include "window/ptz_panel.h"
#include "window/tile_geometry.h"
#include "window/tile_menus.h"
#include "window/tile_texts.h"

namespace ovrex::window {

// Rectangles compare edge by edge here.
bool operator==(const Rect& a, const Rect& b) {
  // The comparison is exact on floats, so the expected rectangles in these tests are written as
  // the same float expressions the layout yields, such as 50 + 68.0f / 3, not as rounded decimals.
  return a.min_x == b.min_x && a.min_y == b.min_y && a.max_x == b.max_x && a.max_y == b.max_y;
}

namespace {

using config::ViewerDisplayMode;
using config::ViewerInfoMode;
using namespace std::chrono_literals;

// With the top-left at (100, 50), each expected coordinate below is an offset from these edges:
// the overlay tally strip, for example, runs from y 50 to 58.
const Rect kTile{100, 50, 500, 350};  // 400 x 300

// Overlay: the video covers the whole tile, and the tally strip is an 8-point band at the top
// edge. The toggle centre sits 19 above the bottom (331). The meters run from 30 below the top
// (80) to 30 above the bottom (320).
TEST(TileGeometry, OverlayUsesTheWholeTileAndPutsBarsOnTop) {
  TileLayoutInput in;
  in.display_mode = ViewerDisplayMode::Overlay;
  in.channels = 8;
  const TileGeometry g = tile_geometry(kTile, in);
  EXPECT_EQ(g.video, kTile);
  EXPECT_TRUE(g.bars_at_top);
  EXPECT_EQ(g.tally_strip, (Rect{100, 50, 500, 58}));
  EXPECT_FLOAT_EQ(g.icon_size, 22);
  EXPECT_FLOAT_EQ(g.icon_margin, 4);
  EXPECT_FLOAT_EQ(g.toggle_center_y, 331);
  EXPECT_FLOAT_EQ(g.meter_bottom, 320);
  EXPECT_FLOAT_EQ(g.meter_top, 80);
}

// Framed: the video is inset by a top band of 68/3, a bottom band and equal side bands. Each side
// band is 7 plus 8 per bar on that side: 1 bar gives 15, 2 give 23, 4 give 39, 8 give 71, and no
// bars give 0. The bottom band is 22 with an info line, 8 with only the tally strip and 0 with
// neither. The strip rectangle stays at the bottom edge in every case.
TEST(TileGeometry, FramedInsetsTheVideoByTheBands) {
  const struct {
    ViewerInfoMode info;
    bool tally, meters, sixteen;
    std::size_t channels;
    float bottom_band, side_band;
  } cases[] = {
      {ViewerInfoMode::FullDetails, true, true, false, 2, 22, 15},   // 1 bar a side
      {ViewerInfoMode::NameOnly, true, true, false, 16, 22, 39},     // 8 metered: 4 a side
      {ViewerInfoMode::Off, true, true, true, 16, 8, 71},            // 16 metered: 8 a side
      {ViewerInfoMode::Off, false, true, false, 3, 0, 23},           // 3 metered: 2 a side
      {ViewerInfoMode::Off, false, false, false, 8, 0, 0},           // meters off
      {ViewerInfoMode::FullDetails, true, true, false, 0, 22, 0},    // no audio
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    // The aggregate order is display mode, info mode, tally, meters, sixteen-channel flag, channel
    // count.
    TileLayoutInput in{ViewerDisplayMode::Framed, c.info, c.tally, c.meters, c.sixteen, c.channels};
    const TileGeometry g = tile_geometry(kTile, in);
    EXPECT_FLOAT_EQ(g.bottom_band, c.bottom_band);
    EXPECT_FLOAT_EQ(g.side_band, c.side_band);
    // Only the side and bottom bands vary by case; the top inset of 68/3 is the same in all of
    // them.
    EXPECT_EQ(g.video, (Rect{100 + c.side_band, 50 + 68.0f / 3, 500 - c.side_band, 350 - c.bottom_band}));
    EXPECT_FALSE(g.bars_at_top);
    EXPECT_EQ(g.tally_strip, (Rect{100, 342, 500, 350}));
    EXPECT_FLOAT_EQ(g.icon_size, 44.0f / 3);
    EXPECT_FLOAT_EQ(g.icon_margin, 3);
    // The toggle is centred in the top band: half of 68/3 is 34/3.
    EXPECT_FLOAT_EQ(g.toggle_center_y, 50 + 34.0f / 3);
    // The meters stop 26 above the bottom band, so an info line lifts them along with the video.
    EXPECT_FLOAT_EQ(g.meter_bottom, 350 - c.bottom_band - 26);
    EXPECT_FLOAT_EQ(g.meter_top, 50 + 68.0f / 3);
  }
}

// Letterboxing: 1920x1080 scaled to width 400 is 225 tall, centred in 300 as (300 - 225) / 2 =
// 37.5. 16x9 gives the same rectangle because small pictures are scaled up too. A square in a
// 100x300 column becomes 100x100 at y 100..200.
TEST(TileGeometry, PicturesFitByAspectRatioCentred) {
  EXPECT_EQ(fit_image(Rect{0, 0, 400, 300}, 1920, 1080), (Rect{0, 37.5f, 400, 262.5f}));
  EXPECT_EQ(fit_image(Rect{0, 0, 400, 300}, 16, 9), (Rect{0, 37.5f, 400, 262.5f})) << "enlarged";
  EXPECT_EQ(fit_image(Rect{0, 0, 100, 300}, 100, 100), (Rect{0, 100, 100, 200}));
}

// The available width is the rectangle width minus 8 (392 of 400). The size is 14 × 392 /
// width_at_14, capped by the smaller of 18 and a tenth of the height, and floored at 8.
TEST(TileLabel, FontShrinksToFitButNeverBelow8AndIsCappedByTheTileHeight) {
  const struct {
    float width_at_14, rect_width, rect_height, size;
  } cases[] = {
      {100, 400, 300, 14},   // fits; cap 18
      {392, 400, 300, 14},   // exactly the available width
      {784, 400, 300, 7 * 2 > 8 ? 7 : 8},  // twice too wide: 7 points, raised to 8
      {500, 400, 300, 14 * 392.0f / 500},
      {100, 400, 120, 12},   // cap 0.1 x 120
      {100, 400, 79, 8},     // content under 80 tall: always 8
      {10, 400, 79.9f, 8},
      {100, 6, 300, 8},      // no room at all
      {100, 400, 500, 14},   // cap 18 does not enlarge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rect_height);
    // The expectation is clamped at 8 too, so table rows whose formula falls below 8 still expect
    // the floor.
    EXPECT_FLOAT_EQ(label_font_size(c.width_at_14, c.rect_width, c.rect_height), std::max(c.size, 8.0f));
  }
}

// Tally 0 is none, 1 is program (red) and 2 is preview (green); the boolean turns tally colouring
// off entirely. A strip colour exists only when the info mode is Off, since otherwise the label
// bar carries the tally. A selected tile gets a 2-point blue border, any other a 1-point grey one.
TEST(TileLabel, BarAndStripColoursFollowTheTally) {
  EXPECT_EQ(label_bar_color(0, true), (Rgba{0, 0, 0, 180}));
  EXPECT_EQ(label_bar_color(1, true), (Rgba{200, 20, 20, 220}));
  EXPECT_EQ(label_bar_color(2, true), (Rgba{20, 160, 20, 220}));
  EXPECT_EQ(label_bar_color(1, false), (Rgba{0, 0, 0, 180}));
  EXPECT_EQ(tally_strip_color(1, true, ViewerInfoMode::Off), (Rgba{200, 20, 20, 255}));
  EXPECT_EQ(tally_strip_color(2, true, ViewerInfoMode::Off), (Rgba{20, 160, 20, 255}));
  EXPECT_EQ(tally_strip_color(0, true, ViewerInfoMode::Off), std::nullopt);
  EXPECT_EQ(tally_strip_color(1, true, ViewerInfoMode::NameOnly), std::nullopt) << "the bar shows the tally";
  EXPECT_EQ(tally_strip_color(1, false, ViewerInfoMode::Off), std::nullopt);
  EXPECT_EQ(tile_border(true), (TileBorder{2.0f, Rgba{0, 190, 255, 255}}));
  EXPECT_EQ(tile_border(false), (TileBorder{1.0f, Rgba{96, 96, 96, 255}}));
}

// The meter scale maps amplitude to decibels over a 60 dB range: fraction = (20·log10(a) + 60) /
// 60, clamped to 0..1. So 0.1 (−20 dB) gives 40/60 = 2/3, while silence and overload clamp to 0
// and 1.
TEST(TileMeters, ScaleZonesAndPeakColours) {
  EXPECT_FLOAT_EQ(meter_fraction(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(meter_fraction(0.001f), 0.0f);  // -60 dB
  EXPECT_NEAR(meter_fraction(0.1f), 2.0f / 3, 1e-6);  // -20 dB
  EXPECT_FLOAT_EQ(meter_fraction(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(meter_fraction(2.0f), 1.0f);
  // Zone heights use the same scale: 240 × (−18 + 60) / 60 = 168, and 240 × (−6 + 60) / 60 = 216.
  EXPECT_FLOAT_EQ(meter_threshold_height(240, -18), 168);
  EXPECT_FLOAT_EQ(meter_threshold_height(240, -6), 216);
  // Level heights on a 240-point bar with zones at 168 and 216.
  EXPECT_EQ(meter_segments(240, 100, -18, -6), (MeterSegments{100, 0, 0, 0, 0}));
  // A level of 200 crosses the first zone: the lower part stops at 168 and the next part runs from
  // 168 to 200. The last pair stays 0 until the level passes 216, as in the next row.
  EXPECT_EQ(meter_segments(240, 200, -18, -6), (MeterSegments{168, 168, 200, 0, 0}));
  EXPECT_EQ(meter_segments(240, 230, -18, -6), (MeterSegments{168, 168, 216, 216, 230}));
  EXPECT_EQ(meter_segments(240, 0, -18, -6), (MeterSegments{0, 0, 0, 0, 0}));
  // Peaks above −6 are red-ish, those between −18 and −6 amber, and −18 itself already counts as
  // the green zone. A zero amplitude reads as the −60 floor.
  EXPECT_EQ(peak_color(-3, -18, -6), (Rgba{255, 100, 100, 255}));
  EXPECT_EQ(peak_color(-10, -18, -6), (Rgba{255, 200, 100, 255}));
  EXPECT_EQ(peak_color(-18, -18, -6), (Rgba{100, 255, 100, 255}));
  EXPECT_FLOAT_EQ(peak_db(0), -60);
}

// Bars and pair switches of one tile, as the tile counts them.
struct MeterLayout {
  std::size_t bars = 0, left = 0, switches = 0;
};
// The bar count is the metered channel count cut to the number of levels the state holds. Each bar
// is classed by its x position against the tile centre and asked for a switch, with 300 passed
// through as the vertical reference.
MeterLayout meter_layout(std::size_t channels, bool sixteen, std::size_t levels = 16) {
  const std::size_t n = metered_channels(channels, sixteen);
  const std::size_t m = std::min(n, levels);
  MeterLayout out{m, 0, 0};
  for (std::size_t i = 0; i < m; ++i) {
    if (meter_bar_x(kTile, i, m) < center_x(kTile)) ++out.left;
    if (pair_switch(kTile, i, channels, n, m, 300)) ++out.switches;
  }
  return out;
}

// Odd counts put the extra bar on the left (3 bars give 2 left). Switches appear only from 3
// channels on, one per pair: 6 channels give 3 and 16 give 8. With sixteen-channel mode off, 16
// channels are metered as 8.
TEST(TileMeters, BarsSplitBetweenTheEdgesAndPairsGetSwitchesFromThreeChannels) {
  const struct {
    std::size_t channels;
    bool sixteen;
    std::size_t bars, left, switches;
  } cases[] = {
      {2, false, 2, 1, 0},    // one bar a side, no switch
      {1, false, 1, 1, 0},
      {3, false, 3, 2, 1},
      {16, false, 8, 4, 4},   // 16-channel mode off
      {16, true, 16, 8, 8},
      {6, false, 6, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    const MeterLayout l = meter_layout(c.channels, c.sixteen);
    EXPECT_EQ(l.bars, c.bars);
    EXPECT_EQ(l.left, c.left);
    EXPECT_EQ(l.switches, c.switches);
  }
  // Left bars start 5 inside the left edge and step by 8 (105, 113, 121, 129). Right bars count
  // back from 5 inside the right edge, so bar i of m sits at 495 − 8·(m − i): bar 4 at 463, bar 7
  // at 487.
  EXPECT_FLOAT_EQ(meter_bar_x(kTile, 0, 8), 105);
  EXPECT_FLOAT_EQ(meter_bar_x(kTile, 3, 8), 129);
  EXPECT_FLOAT_EQ(meter_bar_x(kTile, 4, 8), 500 - 5 - 32);
  EXPECT_FLOAT_EQ(meter_bar_x(kTile, 7, 8), 500 - 5 - 8);
  // A switch is centred on its pair's span, with bars 6 wide: pair 0 spans 105..119, giving x 112.
  // Pair 3 spans from bar 6's left edge to bar 7's right edge. The y of 318 is 18 below the passed
  // 300.
  EXPECT_EQ(pair_switch(kTile, 0, 8, 8, 8, 300), (PairSwitch{0, 105 + 7, 318}));
  EXPECT_EQ(pair_switch(kTile, 6, 8, 8, 8, 300), (PairSwitch{3, (500 - 5 - 16 + 500 - 5 - 8 + 6) / 2.0f, 318}));
  EXPECT_EQ(meter_layout(8, false, 2).bars, 2u) << "no more bars than the state has levels";
}

// The guard is strict: 1499 ms after a switch still counts as recent, 1500 ms no longer does, and
// no switch at all is never recent.
TEST(TileTimes, TheClickGuardLasts1500Ms) {
  const Clock::time_point t0{std::chrono::seconds(100)};
  EXPECT_TRUE(recent_switch(t0, t0 + 1499ms));
  EXPECT_FALSE(recent_switch(t0, t0 + 1500ms));
  EXPECT_FALSE(recent_switch(std::nullopt, t0));
}

// Outcomes for tile 3. A primary click toggles whether tile 3 is selected. On a tile showing
// video, a recent source switch blocks the click entirely. A double click projects only on a video
// tile outside the guard. A placeholder tile ignores the guard, and a double click on it merely
// toggles.
TEST(TileClicks, SelectionToggleProjectionAndTheGuard) {
  using C = TileClick;
  const struct {
    bool video;
    C click;
    std::optional<std::size_t> selected;
    bool recent;
    std::optional<std::size_t> after;
    bool project;
  } cases[] = {
      {true, C::Primary, std::nullopt, false, 3, false},
      {true, C::Primary, 3, false, std::nullopt, false},
      {true, C::Primary, 1, false, 3, false},
      {true, C::Primary, 1, true, 1, false},            // guarded: nothing changes
      {true, C::Primary, 3, true, 3, false},            // guarded: stays selected
      {true, C::PrimaryDouble, 3, false, 3, true},
      {true, C::PrimaryDouble, 3, true, 3, false},
      {false, C::Primary, std::nullopt, false, 3, false},
      {false, C::Primary, 3, true, std::nullopt, false},  // a placeholder still deselects
      {false, C::Primary, std::nullopt, true, std::nullopt, false},
      {false, C::PrimaryDouble, 3, false, std::nullopt, false},  // toggles, never projects
  };
  for (const auto& c : cases) {
    const ClickOutcome out = tile_click(3, c.video, c.click, c.selected, c.recent);
    EXPECT_EQ(out, (ClickOutcome{c.after, c.project}));
  }
}

// Rates show two decimals, with whole rates shortened (60000/1000 gives 60fps). A zero
// denominator, or a numerator of zero or below, gives no text at all. Transport 0 and 1 have no
// suffix, 2 is HX2, and 3 and above read HX3.
TEST(TileTexts, NativeRatesAndTransportLabels) {
  EXPECT_EQ(native_rate_text(24000, 1001), " | 23.98fps");
  EXPECT_EQ(native_rate_text(25, 1), " | 25fps");
  EXPECT_EQ(native_rate_text(60000, 1000), " | 60fps");
  EXPECT_EQ(native_rate_text(30000, 1001), " | 29.97fps");
  EXPECT_EQ(native_rate_text(25, 0), "");
  EXPECT_EQ(native_rate_text(0, 1), "");
  EXPECT_EQ(native_rate_text(-25, 1), "");
  EXPECT_EQ(transport_label(0), "NDI®");
  EXPECT_EQ(transport_label(1), "NDI®");
  EXPECT_EQ(transport_label(2), "NDI® HX2");
  EXPECT_EQ(transport_label(3), "NDI® HX3");
  EXPECT_EQ(transport_label(4), "NDI® HX3");
}

// Viewers are numbered from 1 in the text, so viewer index 2 prints "3".
TEST(TileTexts, LabelTextPerInfoModeAndCaption) {
  // The slot fields are url, name, an empty third member and the online flag.
  const core::SourceSlot cam{"192.168.1.20:5961", "HOST (Cam)", {}, true};
  const std::vector<ndi::NdiSource> discovered{{"HOST (Cam)", "192.168.1.20:5961"}};
  ndi::VideoFrameMeta hd;
  hd.xres = 1920;
  hd.yres = 1080;
  hd.frame_rate_n = 25;
  hd.frame_rate_d = 1;
  hd.frame_format_type = 1;
  const auto text = [&](ViewerInfoMode mode, std::optional<std::size_t> slot_index, const core::SourceSlot* slot,
                        std::optional<ndi::VideoFrameMeta> frame, std::optional<std::string> caption = {}) {
    TileLabelInput in;
    in.viewer = 2;
    in.slot_index = slot_index;
    in.slot = slot;
    in.caption_template = caption;
    in.frame = frame;
    in.measured_fps = 24.6f;
    in.info_mode = mode;
    in.discovered = &discovered;
    return tile_label_text(in);
  };
  // With info Off there is no label at all, unless a caption template is set. A template is
  // expanded in every mode.
  EXPECT_EQ(text(ViewerInfoMode::Off, 0, &cam, hd), std::nullopt);
  EXPECT_EQ(text(ViewerInfoMode::Off, 0, &cam, hd, "{viewer}: {source}"), "3: HOST (Cam)") << "shown whatever the mode";
  // No slot index gives "No Source". An index whose slot pointer is null gives "Unknown Source".
  EXPECT_EQ(text(ViewerInfoMode::NameOnly, std::nullopt, nullptr, hd), "3 | No Source");
  EXPECT_EQ(text(ViewerInfoMode::FullDetails, 7, nullptr, hd), "3 | Unknown Source");
  EXPECT_EQ(text(ViewerInfoMode::NameOnly, 0, &cam, hd), "3 | HOST (Cam)");
  // Without a frame, FullDetails falls back to the measured rate alone, with 24.6 rounded to 25.
  EXPECT_EQ(text(ViewerInfoMode::FullDetails, 0, &cam, std::nullopt), "3 | HOST (Cam) | 25fps");
  // With a frame the details read: measured rate, native rate, transport label, then a bit rate in
  // Mbps.
  const std::string full = *text(ViewerInfoMode::FullDetails, 0, &cam, hd);
  EXPECT_THAT(full, ::testing::StartsWith("3 | HOST (Cam) | 25fps | 25fps | NDI® | "));
  EXPECT_THAT(full, ::testing::EndsWith(" Mbps"));
  const core::SourceSlot hx{"192.168.1.21:5961", "HOST (Cam HX2)", {}, true};
  // The transport part appears only when the slot's URL is among the discovered sources; this URL
  // is not.
  EXPECT_EQ(details_text(25, hd, hx.url, discovered), " | 25fps | 25fps") << "not discovered: no transport";
  // Once discovered, the HX2 label follows directly after the two rate parts.
  EXPECT_EQ(details_text(25, hd, hx.url, {{"HOST (Cam HX2)", "192.168.1.21:5961"}}).find(" | NDI® HX2"),
            std::string(" | 25fps | 25fps").size());
  ndi::VideoFrameMeta odd = hd;
  odd.xres = 1000;
  odd.yres = 500;
  // A 1000x500 frame still gets its transport label but no bit-rate part.
  EXPECT_EQ(details_text(25, odd, cam.url, discovered), " | 25fps | 25fps | NDI®") << "no expected bit rate";
}

// Builds a slot with an empty third member, online unless told otherwise.
core::SourceSlot slot(std::string url, std::string name, bool online = true) {
  return core::SourceSlot{std::move(url), std::move(name), {}, online};
}

TEST(SlotMenu, GroupsSeveralSourcesOfOneHostIntoOneSubmenuAtItsFirstSlot) {
  const core::SourceSlots slots{slot("10.0.0.1:5961", "A (Cam 1)"), slot("10.0.0.2:5961", "B (Solo)"), std::nullopt,
                                slot("10.0.0.1:5962", "A (Cam 2)", false)};
  const auto items = slot_menu_items(slots, 3);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].kind, SlotMenuItem::Kind::Group);
  EXPECT_EQ(items[0].text, ndi::source_group_label("10.0.0.1", {"A (Cam 1)", "A (Cam 2)"}, 2));
  EXPECT_THAT(items[0].members, ::testing::ElementsAre(SlotEntry{0, "[1] A (Cam 1)", true},
                                                       SlotEntry{3, "* [4] A (Cam 2) (offline)", false}));
  EXPECT_EQ(items[1].kind, SlotMenuItem::Kind::Entry);
  EXPECT_EQ(items[1].entry, (SlotEntry{1, "[2] B (Solo)", true}));
  EXPECT_EQ(items[2].kind, SlotMenuItem::Kind::Empty);
  EXPECT_EQ(items[2].text, "[3] (empty)");
  // Hosts are listed in the order first met, each with its slot indices in slot order.
  EXPECT_THAT(host_groups(slots), ::testing::ElementsAre(HostGroup{"10.0.0.1", {0, 3}}, HostGroup{"10.0.0.2", {1}}));
}

// Flattens menu entries to strings, with fixed markers for separators and the slot submenu, so
// whole menus compare as one list.
std::vector<std::string> texts(const std::vector<TileMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    switch (e.kind) {
      case TileMenuEntry::Kind::Separator: out.push_back("---"); break;
      case TileMenuEntry::Kind::SlotMenu: out.push_back("<slots>"); break;
      default: out.push_back(e.text);
    }
  }
  return out;
}

// With no current slot and no picture, the menu has neither a caption entry nor "Clear Source".
// Viewer index 1 is titled "Viewer 2".
TEST(TileMenus, EntriesWithAndWithoutPictureAndTheActionsTheyWrite) {
  const core::SourceSlots slots{slot("10.0.0.1:5961", "Cam")};
  const core::SourceSlots removed{std::nullopt};
  std::map<std::string, std::string> captions;
  TileMenuInput in;
  in.viewer = 1;
  in.slots = &slots;
  in.captions = &captions;
  EXPECT_THAT(texts(tile_menu_entries(in)),
              ::testing::ElementsAre("Viewer 2 - Select Source", "---", "🎞 Quality", "  Global (default)",
                                     "  Full Resolution", "  Proxy", "---", "<slots>", "---", "🗑 Clear All Sources",
                                     "---"));
  in.current_slot = 0;
  in.with_picture = true;
  auto entries = tile_menu_entries(in);
  EXPECT_THAT(texts(entries),
              ::testing::ElementsAre("Viewer 2 - Select Source", "---", "🎞 Quality", "  Global (default)",
                                     "  Full Resolution", "  Proxy", "---", "Set Caption / UMD...", "---", "<slots>",
                                     "---", "🗑 Clear Source", "🗑 Clear All Sources", "---"));
  // Indices 3 to 5 are the three quality rows. With no quality set, "Global" is the selected one,
  // and its action carries no bandwidth.
  EXPECT_TRUE(entries[3].selected);
  EXPECT_EQ(entries[3].action, ViewerAction(action::Quality{1, std::nullopt}));
  EXPECT_EQ(entries[4].action, ViewerAction(action::Quality{1, ndi::NdiBandwidth::Highest}));
  EXPECT_EQ(entries[5].action, ViewerAction(action::Quality{1, ndi::NdiBandwidth::Lowest}));
  EXPECT_EQ(entries[7].action, ViewerAction(action::EditCaption{1}));
  EXPECT_EQ(entries[11].action, ViewerAction(action::Clear{1}));
  EXPECT_EQ(entries[12].action, ViewerAction(action::ClearAll{}));
  // Once a caption is stored under the source name, the entry reads "Edit" instead of "Set". The
  // selected quality row follows the input's quality.
  captions["Cam"] = "{source}";
  in.quality = ndi::NdiBandwidth::Lowest;
  entries = tile_menu_entries(in);
  EXPECT_EQ(entries[7].text, "Edit Caption / UMD...");
  EXPECT_FALSE(entries[3].selected);
  EXPECT_TRUE(entries[5].selected);
  // Only removed slots: nothing to choose, only a refresh, even with a current slot.
  in.slots = &removed;
  entries = tile_menu_entries(in);
  EXPECT_THAT(texts(entries), ::testing::ElementsAre("Viewer 2 - Select Source", "---", "🎞 Quality",
                                                     "  Global (default)", "  Full Resolution", "  Proxy", "---",
                                                     "Set Caption / UMD...", "---", "No sources available",
                                                     "🔄 Refresh Sources"));
  EXPECT_EQ(entries.back().action, ViewerAction(action::Refresh{}));
}

// Opening looks up the stored caption by source name and asks for focus. Each inserted variable
// appends to the text and asks for focus again.
TEST(CaptionEditor, OpenInsertOkClearAndCancel) {
  std::map<std::string, std::string> captions{{"Cam", "stored"}};
  CaptionEditorState s;
  open_caption_editor(s, 2, "Cam", captions);
  EXPECT_EQ(s.caption_editor_viewer, 2u);
  EXPECT_EQ(s.caption_text, "stored");
  EXPECT_TRUE(s.caption_focus_pending);
  s.caption_focus_pending = false;
  insert_caption_variable(s, "{time}");
  insert_caption_variable(s, "{time}");
  EXPECT_EQ(s.caption_text, "stored{time}{time}");
  EXPECT_TRUE(s.caption_focus_pending);

  const struct {
    std::string text;
    int button;  // 0 OK, 1 Clear, 2 Cancel
    bool saved;
    std::optional<std::string> stored;
  } cases[] = {
      {"  {source} live  ", 0, true, "{source} live"},
      {"   ", 0, true, std::nullopt},
      {"still typed", 1, true, std::nullopt},
      {"edited", 2, false, "stored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    captions = {{"Cam", "stored"}};
    open_caption_editor(s, 2, "Cam", captions);
    s.caption_text = c.text;
    bool saved = false;
    if (c.button == 0) saved = caption_ok(s, captions);
    if (c.button == 1) saved = caption_clear(s, captions);
    if (c.button == 2) caption_cancel(s);
    EXPECT_EQ(saved, c.saved);
    EXPECT_FALSE(s.caption_editor_viewer);
    const auto it = captions.find("Cam");
    EXPECT_EQ(it == captions.end() ? std::nullopt : std::optional(it->second), c.stored);
  }
  // A viewer without a source: OK and Clear only close.
  open_caption_editor(s, 0, std::nullopt, captions);
  EXPECT_EQ(s.caption_text, "");
  s.caption_text = "x";
  EXPECT_FALSE(caption_ok(s, captions));
  EXPECT_FALSE(s.caption_editor_viewer);
  // Window titles number viewers from 1.
  EXPECT_EQ(caption_window_title(0), "Caption / UMD — Viewer 1");
}

// Variables are appended at the end of the text, and the caret moves to the end. The caret is a
// byte count, so "Zürich " with its two-byte ü still puts the caret at the byte length of the
// result.
TEST(CaptionEditor, AVariableButtonPutsTheCaretAfterTheInsertedVariable) {
  const struct {
    std::string text;
    std::vector<std::string_view> variables;
    std::string result;
  } cases[] = {
      {"LIVE_X{source}{tally}", {"{viewer}"}, "LIVE_X{source}{tally}{viewer}"},
      {"", {"{source}"}, "{source}"},
      {"Cam ", {"{viewer}", "{fps}"}, "Cam {viewer}{fps}"},
      {"Zürich ", {"{time}"}, "Zürich {time}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CaptionEditorState s;
    open_caption_editor(s, 0, "Cam", {{"Cam", c.text}});
    EXPECT_FALSE(s.caption_caret) << "opening leaves the caret where the field puts it";
    for (std::string_view v : c.variables) insert_caption_variable(s, v);
    EXPECT_EQ(s.caption_text, c.result);
    EXPECT_EQ(s.caption_caret, c.result.size()) << "typing goes on after the last variable";
    EXPECT_TRUE(s.caption_focus_pending);
  }
  // Opening always resets the caret, even one left over from a previous session.
  CaptionEditorState reopened;
  reopened.caption_caret = 3;
  open_caption_editor(reopened, 1, std::nullopt, {});
  EXPECT_FALSE(reopened.caption_caret) << "a caret left from an earlier opening is dropped";
}

// "recall i speed" or "store i".
std::string preset_text(const ndi::PtzCommand& c) {
  if (const auto* r = std::get_if<ndi::ptz::RecallPreset>(&c)) {
    return "recall " + std::to_string(r->index) + " " + std::to_string(r->speed);
  }
  if (const auto* s = std::get_if<ndi::ptz::StorePreset>(&c)) return "store " + std::to_string(s->index);
  return "other";
}

TEST(PtzPanel, PresetButtonsAndAxisCaptions) {
  // Buttons are numbered 1 to 9 but produce indices 0 to 8, and recall always uses speed 1. The
  // store flag turns the same button into a store.
  EXPECT_EQ(preset_text(preset_command(1, false)), "recall 0 1.000000");
  EXPECT_EQ(preset_text(preset_command(9, false)), "recall 8 1.000000");
  EXPECT_EQ(preset_text(preset_command(1, true)), "store 0");
  EXPECT_EQ(preset_text(preset_command(9, true)), "store 8");
  // With shift held, the title and axis captions are swapped for a second set.
  const AxisCaptions plain = axis_captions(false), shift = axis_captions(true);
  EXPECT_EQ(plain.title, "Axis Inversion");
  EXPECT_EQ(plain.pan, "Invert Pan");
  EXPECT_EQ(plain.zoom, "Invert Zoom");
  EXPECT_EQ(shift.title, "GoldenEye Mode");
  EXPECT_EQ(shift.tilt, "GoldenEye Tilt");
}

}  // namespace
}  // namespace ovrex::window
