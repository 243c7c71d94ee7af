#pragma once
// The part of a layout box that decides how its widget looks: callers key cached widget
// pictures by it. Position, size, viewer number and clock size are not part of it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config/custom_layout.h"

namespace ovrex::output {

struct WidgetSignature {
  config::ViewerType viewer_type = config::ViewerType::NdiSource;
  std::optional<float> font_scale;
  std::optional<char32_t> clock_letter;
  std::optional<std::string> timezone;
  std::optional<config::Rgba> clock_color;
  bool show_tz_label = false;
  config::TzLabelMode tz_label_mode = config::TzLabelMode::City;
  config::TzOffsetMode tz_offset_mode = config::TzOffsetMode::None;
  config::DateFormat date_format = config::DateFormat::Dmy;
  std::optional<std::string> logo_path;
  std::optional<std::uint64_t> audio_bars_channel_count;

  static WidgetSignature from_viewer_box(const config::ViewerBox& box);

  // Every field equal; a present font scale compares by its bits (so NaN equals the same NaN).
  bool operator==(const WidgetSignature& other) const;
};

struct WidgetSignatureHash {
  std::size_t operator()(const WidgetSignature& s) const;
};

}  // namespace ovrex::output
