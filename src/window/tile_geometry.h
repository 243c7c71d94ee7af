#pragma once
// The viewer tile's pure rules: where the video, bars, buttons and meters go in each display
// mode, the label bar's font size, the meter scale and colours, the stereo-pair switches, the
// offline rule and what a click on the tile does. Plain functions on plain values; the tile
// drawing (viewer_tile.h) calls them on the window's main thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/clock.h"
#include "config/viewer_settings.h"
#include "window/frame_rules.h"

namespace ovrex::window {

inline float center_x(const Rect& r) { return (r.min_x + r.max_x) / 2; }
inline float center_y(const Rect& r) { return (r.min_y + r.max_y) / 2; }

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// The rectangle with its edges rounded to 1/32 point (the grid interaction uses).
Rect snap_to_32nd(const Rect& r);

// The tile's border: the frame's colour and width, selected or not.
inline constexpr float kTileInset = 4.0f;  // the content is this much smaller than the tile
struct TileBorder {
  float width = 1.0f;
  Rgba color{96, 96, 96, 255};
  bool operator==(const TileBorder&) const = default;
};
TileBorder tile_border(bool selected);

// What the geometry of the video form depends on.
struct TileLayoutInput {
  config::ViewerDisplayMode display_mode = config::ViewerDisplayMode::Overlay;
  config::ViewerInfoMode info_mode = config::ViewerInfoMode::FullDetails;
  bool show_tally = true;
  bool show_meters = true;
  bool enable_16ch = false;
  std::size_t channels = 0;  // the viewer's current audio channel count
};

struct TileGeometry {
  Rect video;              // where the picture is fitted
  float bottom_band = 0;   // B (Framed only)
  float side_band = 0;     // L (Framed only)
  float icon_size = 22;    // s
  float icon_margin = 4;   // p
  bool bars_at_top = true; // label bar and tally strip along the top edge (Overlay) or bottom
  Rect tally_strip;        // 8 points high
  float toggle_center_y = 0;
  float meter_bottom = 0, meter_top = 0;
};

inline constexpr float kFramedTopBand = 68.0f / 3.0f;
inline constexpr float kTallyStripHeight = 8.0f;

// The channels metered: min(c, 16 with 16-channel audio else 8).
std::size_t metered_channels(std::size_t channels, bool enable_16ch);
TileGeometry tile_geometry(const Rect& r, const TileLayoutInput& in);

// The rectangle of `image` (width, height) fitted by aspect ratio into `area`, centred (it may
// be enlarged); empty for an empty image.
Rect fit_image(const Rect& area, float image_width, float image_height);

// Label bar font: the text's width at 14 points, the content rectangle's width and height.
inline constexpr float kLabelBaseSize = 14.0f;
float label_font_size(float width_at_14, float rect_width, float rect_height);

// Label bar colour given the tally (0 none, 1 program, 2 preview) and the tally switch.
Rgba label_bar_color(std::uint8_t tally, bool show_tally);
// The tally strip: drawn only with tally indicators on, a tally, and no info line.
std::optional<Rgba> tally_strip_color(std::uint8_t tally, bool show_tally, config::ViewerInfoMode info_mode);

// ---- Meters ----
inline constexpr float kMeterFloorDb = -60.0f;
// Fraction of the scale for a level value (linear amplitude): (20 log10 v + 60) / 60 in 0..1,
// 0 for v <= 0.
float meter_fraction(float value);
// Height above the bottom of a threshold in dB: H (t + 60) / 60, the fraction clamped to 0..1.
float meter_threshold_height(float height, float threshold_db);
// The peak's dB value (-60 for a value <= 0) and its line colour.
float peak_db(float value);
Rgba peak_color(float db, float t1, float t2);

// The filled segments of one bar of height H at level height h: green, orange, red, each
// [from, to) above the bottom; an absent segment has from == to.
struct MeterSegments {
  float green_to = 0;
  float orange_from = 0, orange_to = 0;
  float red_from = 0, red_to = 0;
  bool operator==(const MeterSegments&) const = default;
};
MeterSegments meter_segments(float height, float level_height, float t1, float t2);

// Bars of one tile: m = min(metered channels, levels in the state); the first ceil(m / 2) on the
// left edge, the rest on the right. Returns the bar's left x.
float meter_bar_x(const Rect& r, std::size_t channel, std::size_t bar_count);
inline constexpr float kMeterBarWidth = 6.0f;

// Where the number of bar `channel` (of `bar_count`, as meter_bar_x places them) goes, for a
// number `label_width` by `label_height`: centred on its bar, its top the shared meter rule's
// drop below `meter_bottom` (framework::meter_label_drop: two-digit numbers take two rows).
Rect meter_number_box(const Rect& r, std::size_t channel, std::size_t bar_count, float meter_bottom,
                      float label_width, float label_height);

// A stereo-pair switch below the bars of channels i and i + 1 (i even): drawn when the source
// has at least 3 channels and i + 1 < n. Its centre.
struct PairSwitch {
  std::size_t pair = 0;
  float x = 0, y = 0;
  bool operator==(const PairSwitch&) const = default;
};
std::optional<PairSwitch> pair_switch(const Rect& r, std::size_t channel, std::size_t channels,
                                      std::size_t metered, std::size_t bar_count, float meter_bottom);
inline constexpr float kPairSwitchHalfWidth = 4.5f, kPairSwitchHalfHeight = 4.0f;

// ---- Time rules ----
// Within 1.5 s after a launchpad switch from the overview, tile clicks do not select.
inline constexpr std::chrono::milliseconds kClickGuard{1500};
bool recent_switch(std::optional<Clock::time_point> switched_at, Clock::time_point now);

// ---- Clicks ----
enum class TileClick { Primary, PrimaryDouble };
struct ClickOutcome {
  std::optional<std::size_t> selected;  // the selection afterwards
  bool project = false;
  bool operator==(const ClickOutcome&) const = default;
};
// A click on viewer `v` with or without video, given the selection and the click guard.
ClickOutcome tile_click(std::size_t v, bool has_video, TileClick click, std::optional<std::size_t> selected,
                        bool recent);

}  // namespace ovrex::window
