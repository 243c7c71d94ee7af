#pragma once
// The layout record: a named, ordered list of boxes on a 16:9 canvas, and its JSON forms.
//
// Written forms (every writer emits all seventeen keys of a box, in declaration order, absent
// optional values as null; floats as the shortest text that reads back as the same 32-bit value):
//   - compact (`encode_boxes_compact`): the box list with no blank or line break; the layouts
//     table stores it;
//   - pretty (`encode_layout_pretty`): one layout object, two-space indentation; export files;
//   - value (`boxes_to_json_value`): generic JSON objects for embedding in other documents;
//     their keys come out sorted and their floats widened to 64 bits (0.1 -> 0.10000000149011612).
// Readers accept a box as an object (any order, unknown keys skipped, a repeated key refused) or
// as an array of its values in declaration order (at least the first five). Coordinates must be
// finite: a number whose nearest 32-bit float is infinite is refused, so everything accepted can
// be written and read back. List readers fail as a whole when one element fails. Text readers
// append the position of the error to the message; value readers give the message alone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/result.h"
#include "config/box_clock.h"

namespace ovrex::config {

// What a box shows.
enum class ViewerType { NdiSource, Clock, ClockDate, StudioClock, Logo, AudioBars };
inline constexpr std::array<std::string_view, 6> kViewerTypeNames{"NdiSource", "Clock",    "ClockDate",
                                                                  "StudioClock", "Logo", "AudioBars"};

// Size class of a clock widget (carried unchanged; drawing sizes text from the box).
enum class ClockSize { Small, Normal, Big };
inline constexpr std::array<std::string_view, 3> kClockSizeNames{"Small", "Normal", "Big"};

// Content of a clock's zone label: the last part of the zone name, or the whole name.
enum class TzLabelMode { City, TzName };
inline constexpr std::array<std::string_view, 2> kTzLabelModeNames{"City", "TzName"};

// Offset suffix of the zone label: none, from UTC, or from the machine's local zone.
enum class TzOffsetMode { None, Utc, Local };
inline constexpr std::array<std::string_view, 3> kTzOffsetModeNames{"None", "Utc", "Local"};

// Order of the date of a date widget.
enum class DateFormat { Dmy, Ymd, Mdy };
inline constexpr std::array<std::string_view, 3> kDateFormatNames{"Dmy", "Ymd", "Mdy"};

// Red, green, blue, alpha (not premultiplied).
using Rgba = std::array<std::uint8_t, 4>;

struct ViewerBox {
  float x = 0;       // left edge, fraction of the canvas width
  float y = 0;       // top edge, fraction of the canvas height (growing downwards)
  float width = 0;   // fraction of the canvas width
  float height = 0;  // fraction of the canvas height
  // The viewer slot an NdiSource box shows (1 to 32); 0 for every widget box.
  std::uint64_t viewer_number = 0;
  ViewerType viewer_type = ViewerType::NdiSource;
  ClockSize clock_size = ClockSize::Normal;
  std::optional<float> font_scale;     // widget text multiplier; absent means 1
  std::optional<char32_t> clock_letter;  // one-character tag of a widget box
  std::optional<std::string> timezone;   // IANA zone name; absent means local time
  std::optional<Rgba> clock_color;       // absent means the zone's default colour
  bool show_tz_label = false;
  TzLabelMode tz_label_mode = TzLabelMode::City;
  TzOffsetMode tz_offset_mode = TzOffsetMode::None;
  DateFormat date_format = DateFormat::Dmy;
  std::optional<std::string> logo_path;  // image of a Logo box
  // Channels drawn in the layout editor's static preview of an AudioBars box.
  std::optional<std::uint64_t> audio_bars_channel_count;

  // A box at (x, y) of size (width, height) showing viewer slot `viewer`.
  static ViewerBox source(float x, float y, float width, float height, std::uint64_t viewer) {
    ViewerBox b;
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = height;
    b.viewer_number = viewer;
    return b;
  }

  // Writes the box object with all seventeen members (compact or pretty, as the writer is).
  void serialize(json::Writer& w) const;
  static Result<ViewerBox> deserialize(const json::Value& value);

  // Clock operations (box_clock.h): the current time in the box's zone formatted with a
  // strftime-style pattern ("%H:%M:%S", date_format_pattern(...)); the zone label and, unless
  // tz_offset_mode is None, its offset suffix ("UTC+05:30", "Local-01:00"), absent when
  // show_tz_label is false; the background a clock uses when clock_color is absent.
  // Without a context they read the machine's clock and local zone.
  std::string format_in_timezone(std::string_view pattern) const;
  std::string format_in_timezone(std::string_view pattern, const ClockContext& at) const;
  std::optional<std::pair<std::string, std::optional<std::string>>> tz_label_string() const;
  std::optional<std::pair<std::string, std::optional<std::string>>> tz_label_string(const ClockContext& at) const;
  Rgba default_clock_bg_by_timezone() const;
  Rgba default_clock_bg_by_timezone(const ClockContext& at) const;

  bool operator==(const ViewerBox&) const = default;
};

struct CustomLayout {
  std::string name;
  std::vector<ViewerBox> boxes;

  // Writes {"name": ..., "boxes": [...]}.
  void serialize(json::Writer& w) const;
  // An object with "name" and "boxes" (unknown keys skipped), or the array [name, boxes].
  static Result<CustomLayout> deserialize(const json::Value& value);

  bool operator==(const CustomLayout&) const = default;
};

std::string_view variant_name(ViewerType v);
std::string_view variant_name(ClockSize v);
std::string_view variant_name(TzLabelMode v);
std::string_view variant_name(TzOffsetMode v);
std::string_view variant_name(DateFormat v);

// The strftime-style pattern of a date format: "%d/%m/%Y", "%Y-%m-%d" or "%m/%d/%Y".
std::string_view date_format_pattern(DateFormat v);

Result<ViewerType> read_viewer_type(const json::Value& value);
Result<ClockSize> read_clock_size(const json::Value& value);
Result<TzLabelMode> read_tz_label_mode(const json::Value& value);
Result<TzOffsetMode> read_tz_offset_mode(const json::Value& value);
Result<DateFormat> read_date_format(const json::Value& value);

// Readers on a tree already parsed strictly (for lists inside larger documents).
Result<std::vector<ViewerBox>> read_boxes(const json::Value& value);
Result<std::vector<CustomLayout>> read_layout_list(const json::Value& value);

// The compact form of a box list ("[]" when empty). Cannot fail.
std::string encode_boxes_compact(const std::vector<ViewerBox>& boxes);
// The pretty form of one layout; no line break after the final brace. Cannot fail.
std::string encode_layout_pretty(const CustomLayout& layout);
// The value form: one generic object per box.
nlohmann::json boxes_to_json_value(const std::vector<ViewerBox>& boxes);

// A whole text holding one array of boxes.
Result<std::vector<ViewerBox>> decode_boxes(std::string_view text);
Result<std::vector<ViewerBox>> decode_boxes_value(const nlohmann::json& value);
// A whole text holding one layout.
Result<CustomLayout> decode_layout(std::string_view text);
Result<CustomLayout> decode_layout_value(const nlohmann::json& value);
// A whole text holding one array of layouts.
Result<std::vector<CustomLayout>> decode_layout_list(std::string_view text);

}  // namespace ovrex::config
