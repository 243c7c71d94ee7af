#pragma once
// The measures and colours of layout widgets, as plain functions of the box and the picture size.

#include <cstdint>
#include <vector>

#include "config/custom_layout.h"
#include "output/widget_painter.h"

namespace ovrex::output {

// Background and text colour of a clock widget ("Clock", "ClockDate", "StudioClock").
struct ClockColors {
  config::Rgba background;  // premultiplied 8-bit RGBA; filled times 4 in all four samples
  Color16 text;             // times 4, alpha 1020
};
ClockColors clock_colors(const config::ViewerBox& box, const config::ClockContext& at);

// An unmultiplied 8-bit colour in premultiplied form: alpha 0 gives transparent, alpha 255 the
// colour unchanged, other alphas scale the colour in linear light (sRGB decoded and encoded).
config::Rgba premultiply_rgba(config::Rgba color);

// Text size of "Clock" and "ClockDate": max(width * 0.1 * font_scale, 12).
float clock_text_size(std::uint32_t width, float font_scale);
// Hours-and-minutes text size of "StudioClock": max(width * 0.05 * font_scale, 12).
float studio_clock_text_size(std::uint32_t width, float font_scale);

// Whether the seconds dot i (0 = straight up, then clockwise) is lit at second `second` of
// minute `minute`: the ring empties during even minutes and fills during odd ones.
bool studio_second_dot_lit(int i, int minute, int second);

// The columns of the "AudioBars" widget: up to 16 bars with gaps of max(8% of the width, 1).
struct AudioBarColumns {
  std::int64_t gap = 0;
  std::int64_t bar_width = 0;
  std::vector<std::int64_t> starts;  // first column of every bar
};
AudioBarColumns audio_bar_columns(std::uint32_t width, std::size_t level_count);

// A linear amplitude as the fraction of a bar it fills: -60 dB to 0 dB map to 0 to 1.
float audio_level_fraction(float level);

}  // namespace ovrex::output
