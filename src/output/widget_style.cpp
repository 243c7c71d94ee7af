/*
 * Derives clock colours, text sizes, the studio clock's seconds ring, the audio bar columns and
 * bar fill from a layout box and a picture width. These are plain functions that share no state.
 */
#include "output/widget_style.h"

#include <algorithm>
#include <cmath>

namespace ovrex::output {

namespace {

float srgb_to_linear(std::uint8_t v) {
  const float s = static_cast<float>(v) / 255.0f;
  return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t linear_to_srgb(float l) {
  // Also catches NaN, for which `l > 0` is false.
  if (!(l > 0.0f)) return 0;
  if (l >= 1.0f) return 255;
  const float s = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::lround(std::clamp(s * 255.0f, 0.0f, 255.0f)));
}

}  // namespace

config::Rgba premultiply_rgba(config::Rgba c) {
  if (c[3] == 0) return {0, 0, 0, 0};
  if (c[3] == 255) return c;
  const float a = static_cast<float>(c[3]) / 255.0f;
  // Example: (255, 0, 0, 128) scales linear red 1.0 by 128/255 ≈ 0.502, which encodes back to
  // about 188.
  return {linear_to_srgb(srgb_to_linear(c[0]) * a), linear_to_srgb(srgb_to_linear(c[1]) * a),
          linear_to_srgb(srgb_to_linear(c[2]) * a), c[3]};
}

ClockColors clock_colors(const config::ViewerBox& box, const config::ClockContext& at) {
  using config::ViewerType;
  ClockColors colors;
  if (box.clock_color) {
    colors.background = premultiply_rgba(*box.clock_color);
    const config::Rgba& bg = colors.background;  // transparent is (0, 0, 0, 0): black for the luma
    // Integer luma with Rec. 601 weights, divided by 1024. White gives 255000 / 1024 = 249, so the
    // text is black. A grey of 128 gives 125, which is still black.
    const int luma = (299 * bg[0] + 587 * bg[1] + 114 * bg[2]) / 1024;
    colors.text = luma >= 125 ? color16_from_rgba8(0, 0, 0, 255) : color16_from_rgba8(255, 255, 255, 255);
  } else if (box.viewer_type == ViewerType::StudioClock) {
    colors.background = {0, 0, 0, 255};
    colors.text = color16_from_rgba8(255, 0, 0, 255);
  } else {
    // Without a chosen colour, Clock and ClockDate take the background the box gives for its
    // timezone at `at`.
    colors.background = box.default_clock_bg_by_timezone(at);
    colors.text = color16_from_rgba8(255, 255, 255, 255);
  }
  return colors;
}

float clock_text_size(std::uint32_t width, float font_scale) {
  return std::max(static_cast<float>(width) * 0.1f * font_scale, 12.0f);
}

float studio_clock_text_size(std::uint32_t width, float font_scale) {
  return std::max(static_cast<float>(width) * 0.05f * font_scale, 12.0f);
}

bool studio_second_dot_lit(int i, int minute, int second) {
  // Example: at second 15 of an even minute, dots 15 and up are lit; in an odd minute, dots 0 to
  // 14 are lit.
  return minute % 2 == 0 ? i >= second : i < second;
}

AudioBarColumns audio_bar_columns(std::uint32_t width, std::size_t level_count) {
  AudioBarColumns columns;
  const auto n = static_cast<std::int64_t>(std::min<std::size_t>(level_count, 16));
  if (n == 0) return columns;
  columns.gap = static_cast<std::int64_t>(std::max(0.08f * static_cast<float>(width), 1.0f));
  // Signed: with many bars in a narrow picture the room left for bars is negative.
  columns.bar_width = (static_cast<std::int64_t>(width) - columns.gap * (n + 1)) / n;
  // Any result of 1 or less, including a negative one, becomes 1.
  if (columns.bar_width <= 1) columns.bar_width = 1;
  for (std::int64_t i = 0; i < n; ++i) columns.starts.push_back(i * (columns.bar_width + columns.gap) + columns.gap);
  return columns;
}

float audio_level_fraction(float level) {
  // Zero, negative and NaN (`level != level`) levels read as -60 dB. For example, 0.1 gives -20 dB
  // and fills (-20 + 60) / 60 ≈ 0.67 of the bar.
  float db = level <= 0.000001f || level != level ? -60.0f : 20.0f * std::log10(level);
  db = std::clamp(db, -60.0f, 0.0f);
  return std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
}

}  // namespace ovrex::output
