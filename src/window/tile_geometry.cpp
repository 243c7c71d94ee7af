/*
 * Implements the viewer tile's pure layout, meter, colour and click rules as free functions on
 * rectangles and plain values. tile_geometry splits a tile into video, bands and a meter span for
 * each display mode. The meter helpers map linear levels onto a -60..0 dB scale and into coloured
 * segments. meter_bar_x places the bars, and meter_number_box and pair_switch build on that
 * placement. tile_click resolves selection and projection under the click guard.
 */
#include "window/tile_geometry.h"

#include <algorithm>
#include <cmath>

#include "framework/meter_labels.h"

namespace ovrex::window {

Rect snap_to_32nd(const Rect& r) {
  // For example, 10.02 becomes round(320.64) / 32 = 321 / 32 = 10.03125.
  const auto snap = [](float v) { return std::round(v * 32.0f) / 32.0f; };
  return Rect{snap(r.min_x), snap(r.min_y), snap(r.max_x), snap(r.max_y)};
}

TileBorder tile_border(bool selected) {
  // A selected tile gets a 2-point cyan border; any other tile gets the default 1-point grey one.
  if (selected) return TileBorder{2.0f, Rgba{0, 190, 255, 255}};
  return TileBorder{};
}

std::size_t metered_channels(std::size_t channels, bool enable_16ch) {
  return std::min<std::size_t>(channels, enable_16ch ? 16 : 8);
}

TileGeometry tile_geometry(const Rect& r, const TileLayoutInput& in) {
  TileGeometry g;
  // In Overlay mode the video fills the whole tile with no side or bottom bands, the tally strip
  // sits at the top, and the meters span from 30 points below the top to 30 points above the
  // bottom.
  if (in.display_mode == config::ViewerDisplayMode::Overlay) {
    g.video = r;
    g.icon_size = 22.0f;
    g.icon_margin = 4.0f;
    g.bars_at_top = true;
    g.tally_strip = Rect{r.min_x, r.min_y, r.max_x, r.min_y + kTallyStripHeight};
    g.toggle_center_y = r.max_y - 19.0f;
    g.meter_bottom = r.max_y - 30.0f;
    g.meter_top = r.min_y + 30.0f;
    return g;
  }
  // An info line takes a 22-point bottom band. Without one, tally alone takes 8 points, the
  // strip's height.
  if (in.info_mode != config::ViewerInfoMode::Off) {
    g.bottom_band = 22.0f;
  } else if (in.show_tally) {
    g.bottom_band = 8.0f;
  }
  if (in.show_meters && in.channels > 0) {
    const std::size_t n = metered_channels(in.channels, in.enable_16ch);
    // Half the bars go on each side, 8 points per bar plus 7. For example, 5 metered channels give
    // (5 + 1) / 2 = 3 bars per side, so a 31-point band on each side.
    g.side_band = static_cast<float>((n + 1) / 2) * 8.0f + 7.0f;
  }
  g.video = Rect{r.min_x + g.side_band, r.min_y + kFramedTopBand, r.max_x - g.side_band, r.max_y - g.bottom_band};
  g.icon_size = 44.0f / 3.0f;
  g.icon_margin = 3.0f;
  g.bars_at_top = false;
  g.tally_strip = Rect{r.min_x, r.max_y - kTallyStripHeight, r.max_x, r.max_y};
  g.toggle_center_y = r.min_y + kFramedTopBand / 2.0f;
  // This leaves 26 points under the bars; pair_switch places its switches 18 points below
  // meter_bottom.
  g.meter_bottom = r.max_y - g.bottom_band - 26.0f;
  g.meter_top = r.min_y + kFramedTopBand;
  return g;
}

Rect fit_image(const Rect& area, float image_width, float image_height) {
  // A zero or negative image size gives a zero-size rectangle at the area's centre.
  if (image_width <= 0 || image_height <= 0) return Rect{center_x(area), center_y(area), center_x(area), center_y(area)};
  // For example, 1920x1080 into a 400x300 area gives scale min(0.208, 0.278) = 0.208, so 400x225
  // placed 37.5 points down.
  const float scale = std::min(area.width() / image_width, area.height() / image_height);
  const float w = image_width * scale, h = image_height * scale;
  const float x = area.min_x + (area.width() - w) / 2, y = area.min_y + (area.height() - h) / 2;
  return Rect{x, y, x + w, y + h};
}

float label_font_size(float width_at_14, float rect_width, float rect_height) {
  const float available = rect_width - 8.0f;
  // The text shrinks proportionally only when it overflows the width less 8 points. For example,
  // text 184 points wide in a 100-point rectangle gives 14 * 92 / 184 = 7, which the clamp raises
  // to 8.
  const float fitted = width_at_14 > available ? kLabelBaseSize * available / width_at_14 : kLabelBaseSize;
  // The ceiling is 10% of the height, kept between 8 and 18. A 100-point-high rectangle therefore
  // caps the font at 10.
  const float largest = std::clamp(0.1f * rect_height, 8.0f, 18.0f);
  return std::clamp(fitted, 8.0f, largest);
}

Rgba label_bar_color(std::uint8_t tally, bool show_tally) {
  if (show_tally && tally == 1) return Rgba{200, 20, 20, 220};
  if (show_tally && tally == 2) return Rgba{20, 160, 20, 220};
  return Rgba{0, 0, 0, 180};
}

std::optional<Rgba> tally_strip_color(std::uint8_t tally, bool show_tally, config::ViewerInfoMode info_mode) {
  // Tally values other than 1 or 2 also draw no strip.
  if (!show_tally || info_mode != config::ViewerInfoMode::Off) return std::nullopt;
  if (tally == 1) return Rgba{200, 20, 20, 255};
  if (tally == 2) return Rgba{20, 160, 20, 255};
  return std::nullopt;
}

float meter_fraction(float value) {
  // Written as a negated test so that NaN also maps to 0.
  if (!(value > 0)) return 0.0f;
  // For example, 0.1 is -20 dB, giving (-20 + 60) / 60 = 0.667. Values above 1 clamp to 1.
  return std::clamp((20.0f * std::log10(value) - kMeterFloorDb) / -kMeterFloorDb, 0.0f, 1.0f);
}

float meter_threshold_height(float height, float threshold_db) {
  return height * std::clamp((threshold_db - kMeterFloorDb) / -kMeterFloorDb, 0.0f, 1.0f);
}

float peak_db(float value) { return value > 0 ? 20.0f * std::log10(value) : kMeterFloorDb; }

Rgba peak_color(float db, float t1, float t2) {
  if (db > t2) return Rgba{255, 100, 100, 255};
  if (db > t1) return Rgba{255, 200, 100, 255};
  return Rgba{100, 255, 100, 255};
}

MeterSegments meter_segments(float height, float level_height, float t1, float t2) {
  // For example, H = 100, t1 = -20 and t2 = -6 give z1 = 66.7 and z2 = 90. A level of 95 is then
  // green 0–66.7, orange 66.7–90 and red 90–95.
  const float z1 = meter_threshold_height(height, t1), z2 = meter_threshold_height(height, t2);
  MeterSegments s;
  s.green_to = std::min(level_height, z1);
  // Orange appears only when the level passes z1 and z2 lies above z1, so it stays empty when t2
  // <= t1.
  if (level_height > z1 && std::min(level_height, z2) > z1) {
    s.orange_from = z1;
    s.orange_to = std::min(level_height, z2);
  }
  if (level_height > z2) {
    s.red_from = z2;
    s.red_to = level_height;
  }
  return s;
}

float meter_bar_x(const Rect& r, std::size_t channel, std::size_t bar_count) {
  // For example, with 5 bars, channels 0..2 sit at min_x + 5 + step * ch. Channel 3 sits at max_x
  // - 5 - 2 * step and channel 4 at max_x - 5 - step.
  const std::size_t left = (bar_count + 1) / 2;
  if (channel < left) return r.min_x + 5.0f + framework::kMeterBarStep * static_cast<float>(channel);
  return r.max_x - 5.0f - framework::kMeterBarStep * static_cast<float>(bar_count - channel);
}

Rect meter_number_box(const Rect& r, std::size_t channel, std::size_t bar_count, float meter_bottom,
                      float label_width, float label_height) {
  const float x = meter_bar_x(r, channel, bar_count) + kMeterBarWidth / 2 - label_width / 2;
  const float y = meter_bottom + framework::meter_label_drop(channel, label_width);
  return Rect{x, y, x + label_width, y + label_height};
}

std::optional<PairSwitch> pair_switch(const Rect& r, std::size_t channel, std::size_t channels,
                                      std::size_t metered, std::size_t bar_count, float meter_bottom) {
  // Only an even channel starts a pair, and both channels must be metered, so a mono or plain
  // stereo source gets no switch.
  if (channels < 3 || channel % 2 != 0 || channel + 1 >= metered) return std::nullopt;
  const float left = meter_bar_x(r, channel, bar_count);
  const float right = meter_bar_x(r, channel + 1, bar_count) + kMeterBarWidth;
  // The switch is centred between the left edge of the first bar and the right edge of the second.
  return PairSwitch{channel / 2, (left + right) / 2, meter_bottom + 18.0f};
}

bool recent_switch(std::optional<Clock::time_point> switched_at, Clock::time_point now) {
  // When no switch has been recorded, the click is never guarded.
  return switched_at && now - *switched_at < kClickGuard;
}

ClickOutcome tile_click(std::size_t v, bool has_video, TileClick click, std::optional<std::size_t> selected,
                        bool recent) {
  ClickOutcome out{selected, false};
  // A double click on video projects unless guarded and leaves the selection as it was.
  if (has_video && click == TileClick::PrimaryDouble) {
    out.project = !recent;
    return out;
  }
  if (selected == v) {
    // Deselecting a placeholder is never guarded; a tile with video is.
    if (!has_video || !recent) out.selected.reset();
    return out;
  }
  // Clicking a different viewer selects it only outside the guard.
  if (!recent) out.selected = v;
  return out;
}

}  // namespace ovrex::window
