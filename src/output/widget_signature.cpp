/*
 * Builds the part of a layout box that decides how its widget looks, and gives it equality and a
 * hash so it can key an unordered cache of widget pictures. `from_viewer_box` copies the fields
 * one for one. `operator==` and `WidgetSignatureHash` read the same fields in the same way, so
 * equal signatures get equal hashes.
 */
#include "output/widget_signature.h"

#include <bit>
#include <functional>

namespace ovrex::output {

WidgetSignature WidgetSignature::from_viewer_box(const config::ViewerBox& box) {
  WidgetSignature s;
  s.viewer_type = box.viewer_type;
  s.font_scale = box.font_scale;
  s.clock_letter = box.clock_letter;
  s.timezone = box.timezone;
  s.clock_color = box.clock_color;
  s.show_tz_label = box.show_tz_label;
  s.tz_label_mode = box.tz_label_mode;
  s.tz_offset_mode = box.tz_offset_mode;
  s.date_format = box.date_format;
  s.logo_path = box.logo_path;
  s.audio_bars_channel_count = box.audio_bars_channel_count;
  return s;
}

namespace {

bool same_bits(const std::optional<float>& a, const std::optional<float>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::bit_cast<std::uint32_t>(*a) == std::bit_cast<std::uint32_t>(*b);
}

}  // namespace

bool WidgetSignature::operator==(const WidgetSignature& o) const {
  return viewer_type == o.viewer_type && same_bits(font_scale, o.font_scale) && clock_letter == o.clock_letter &&
         timezone == o.timezone && clock_color == o.clock_color && show_tz_label == o.show_tz_label &&
         tz_label_mode == o.tz_label_mode && tz_offset_mode == o.tz_offset_mode && date_format == o.date_format &&
         logo_path == o.logo_path && audio_bars_channel_count == o.audio_bars_channel_count;
}

std::size_t WidgetSignatureHash::operator()(const WidgetSignature& s) const {
  std::size_t h = static_cast<std::size_t>(s.viewer_type);
  // A hash_combine-style step with the golden-ratio constant; the fields are folded in a fixed
  // order.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  // A present value adds 1, so it hashes apart from an absent one, which mixes 0; for example,
  // font scale 0.0f mixes 1.
  mix(s.font_scale ? std::bit_cast<std::uint32_t>(*s.font_scale) + 1u : 0u);
  mix(s.clock_letter ? static_cast<std::size_t>(*s.clock_letter) + 1u : 0u);
  mix(s.timezone ? std::hash<std::string>{}(*s.timezone) : 1u);
  mix(s.clock_color ? (std::size_t{(*s.clock_color)[0]} | std::size_t{(*s.clock_color)[1]} << 8 |
                       std::size_t{(*s.clock_color)[2]} << 16 | std::size_t{(*s.clock_color)[3]} << 24) + 1u
                    : 0u);
  // The flag and the three enums are packed into one value: bit 0 for the flag, then shifts of 1,
  // 3 and 5 for the modes and the date format.
  mix(static_cast<std::size_t>(s.show_tz_label) | static_cast<std::size_t>(s.tz_label_mode) << 1 |
      static_cast<std::size_t>(s.tz_offset_mode) << 3 | static_cast<std::size_t>(s.date_format) << 5);
  mix(s.logo_path ? std::hash<std::string>{}(*s.logo_path) : 1u);
  mix(s.audio_bars_channel_count ? static_cast<std::size_t>(*s.audio_bars_channel_count) + 1u : 0u);
  return h;
}

}  // namespace ovrex::output
