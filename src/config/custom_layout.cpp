/*
 * Converts ViewerBox and CustomLayout records to JSON and back. Each enum is written by using its
 * value as an index into its names table, and the readers match against the same tables, so a
 * written name always reads back as the same enumerator. Writing goes through json::Writer
 * (serialize and the compact and pretty wrappers), or through a separate nlohmann::json tree
 * builder that must be kept in step with serialize: the same keys, and null for every absent
 * optional. Reading registers each member on a RecordReader, and a single read() call then fills
 * them all in; the decode functions wrap those readers for raw text or for an already parsed
 * nlohmann value.
 */
#include "config/custom_layout.h"

#include <cmath>

#include "common/utf8.h"

namespace ovrex::config {

// The enumerator's underlying value is the index: ClockSize::Big is 2, which gives
// kClockSizeNames[2], "Big". Each names array must therefore list its names in the enum's
// declaration order, and v must be one of the declared enumerators.
std::string_view variant_name(ViewerType v) { return kViewerTypeNames[static_cast<std::size_t>(v)]; }
std::string_view variant_name(ClockSize v) { return kClockSizeNames[static_cast<std::size_t>(v)]; }
std::string_view variant_name(TzLabelMode v) { return kTzLabelModeNames[static_cast<std::size_t>(v)]; }
std::string_view variant_name(TzOffsetMode v) { return kTzOffsetModeNames[static_cast<std::size_t>(v)]; }
std::string_view variant_name(DateFormat v) { return kDateFormatNames[static_cast<std::size_t>(v)]; }

// Every enumerator has its own case; the return after the switch is reached only by a value
// outside them, and it gives the Dmy pattern.
std::string_view date_format_pattern(DateFormat v) {
  switch (v) {
    case DateFormat::Dmy:
      return "%d/%m/%Y";
    case DateFormat::Ymd:
      return "%Y-%m-%d";
    case DateFormat::Mdy:
      return "%m/%d/%Y";
  }
  return "%d/%m/%Y";
}

// The names table is the one variant_name indexes, so the output of serialize reads back
// unchanged; the last argument names the type in error messages.
Result<ViewerType> read_viewer_type(const json::Value& value) {
  return json::read_enum<ViewerType>(value, kViewerTypeNames, "enum ViewerType");
}
Result<ClockSize> read_clock_size(const json::Value& value) {
  return json::read_enum<ClockSize>(value, kClockSizeNames, "enum ClockSize");
}
Result<TzLabelMode> read_tz_label_mode(const json::Value& value) {
  return json::read_enum<TzLabelMode>(value, kTzLabelModeNames, "enum TzLabelMode");
}
Result<TzOffsetMode> read_tz_offset_mode(const json::Value& value) {
  return json::read_enum<TzOffsetMode>(value, kTzOffsetModeNames, "enum TzOffsetMode");
}
Result<DateFormat> read_date_format(const json::Value& value) {
  return json::read_enum<DateFormat>(value, kDateFormatNames, "enum DateFormat");
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// The key is written in every case, and either the value (through the callback) or null follows
// it. A box object therefore always has the same set of keys, whatever it holds.
template <class T, class Write>
void optional_member(json::Writer& w, std::string_view key, const std::optional<T>& v, Write write) {
  w.key(key);
  if (v)
    write(*v);
  else
    w.null();
}

}  // namespace

void ViewerBox::serialize(json::Writer& w) const {
  w.begin_object();
  w.key("x").f32(x);
  w.key("y").f32(y);
  w.key("width").f32(width);
  w.key("height").f32(height);
  w.key("viewer_number").unsigned_int(viewer_number);
  w.key("viewer_type").string(variant_name(viewer_type));
  w.key("clock_size").string(variant_name(clock_size));
  optional_member(w, "font_scale", font_scale, [&](float f) { w.f32(f); });  // non-finite: null
  optional_member(w, "clock_letter", clock_letter, [&](char32_t c) { w.character(c); });
  optional_member(w, "timezone", timezone, [&](const std::string& s) { w.string(s); });
  // The colour is written as a four-number array in Rgba order, one number from 0 to 255 per
  // channel.
  optional_member(w, "clock_color", clock_color, [&](const Rgba& c) {
    w.begin_array();
    for (std::uint8_t byte : c) w.unsigned_int(byte);
    w.end_array();
  });
  w.key("show_tz_label").boolean(show_tz_label);
  w.key("tz_label_mode").string(variant_name(tz_label_mode));
  w.key("tz_offset_mode").string(variant_name(tz_offset_mode));
  w.key("date_format").string(variant_name(date_format));
  optional_member(w, "logo_path", logo_path, [&](const std::string& s) { w.string(s); });
  optional_member(w, "audio_bars_channel_count", audio_bars_channel_count,
                  [&](std::uint64_t n) { w.unsigned_int(n); });
  w.end_object();
}

void CustomLayout::serialize(json::Writer& w) const {
  // name comes before boxes, which is the order the two required members are declared in
  // CustomLayout::deserialize.
  w.begin_object().key("name").string(name).key("boxes").begin_array();
  for (const ViewerBox& box : boxes) box.serialize(w);
  w.end_array().end_object();
}

std::string encode_boxes_compact(const std::vector<ViewerBox>& boxes) {
  // Compact style, so the whole list is written as a single line of text.
  json::Writer w(json::Style::Compact);
  w.begin_array();
  for (const ViewerBox& box : boxes) box.serialize(w);
  w.end_array();
  return w.take();
}

std::string encode_layout_pretty(const CustomLayout& layout) {
  json::Writer w(json::Style::Pretty);
  layout.serialize(w);
  return w.take();
}

namespace {

// A float that is not finite becomes null, as in serialize. Any finite float converts to double
// exactly, so the double holds the float's value, not a rounded decimal.
nlohmann::json widened(float f) {
  if (!std::isfinite(f)) return nullptr;
  return static_cast<double>(f);
}

// An absent optional gives JSON null; a present one is passed to convert.
template <class T, class Convert>
nlohmann::json or_null(const std::optional<T>& v, Convert convert) {
  if (!v) return nullptr;
  return convert(*v);
}

}  // namespace

nlohmann::json boxes_to_json_value(const std::vector<ViewerBox>& boxes) {
  nlohmann::json out = nlohmann::json::array();
  for (const ViewerBox& b : boxes) {
    nlohmann::json o = nlohmann::json::object();
    o["x"] = widened(b.x);
    o["y"] = widened(b.y);
    o["width"] = widened(b.width);
    o["height"] = widened(b.height);
    o["viewer_number"] = b.viewer_number;
    o["viewer_type"] = std::string(variant_name(b.viewer_type));
    o["clock_size"] = std::string(variant_name(b.clock_size));
    o["font_scale"] = or_null(b.font_scale, widened);
    // The letter is stored as a string holding its code point encoded by append_utf8, not as a
    // number.
    o["clock_letter"] = or_null(b.clock_letter, [](char32_t c) {
      std::string text;
      append_utf8(text, c);
      return nlohmann::json(text);
    });
    o["timezone"] = or_null(b.timezone, [](const std::string& s) { return nlohmann::json(s); });
    o["clock_color"] = or_null(b.clock_color, [](const Rgba& c) {
      return nlohmann::json::array({c[0], c[1], c[2], c[3]});
    });
    o["show_tz_label"] = b.show_tz_label;
    o["tz_label_mode"] = std::string(variant_name(b.tz_label_mode));
    o["tz_offset_mode"] = std::string(variant_name(b.tz_offset_mode));
    o["date_format"] = std::string(variant_name(b.date_format));
    o["logo_path"] = or_null(b.logo_path, [](const std::string& s) { return nlohmann::json(s); });
    o["audio_bars_channel_count"] = or_null(b.audio_bars_channel_count,
                                            [](std::uint64_t n) { return nlohmann::json(n); });
    out.push_back(std::move(o));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

Result<ViewerBox> ViewerBox::deserialize(const json::Value& value) {
  // b starts from the member defaults, so any optional key missing from the input leaves its
  // default in place (NdiSource, Normal, show_tz_label false, City, None, Dmy, absent optionals).
  ViewerBox b;
  json::RecordReader record("struct ViewerBox");
  // Each call only binds a member by reference; nothing is read until record.read below. The five
  // required members come first, and all calls follow the struct's declaration order, which is
  // also the order serialize writes them.
  record.required("x", b.x, json::read_finite_f32)
      .required("y", b.y, json::read_finite_f32)
      .required("width", b.width, json::read_finite_f32)
      .required("height", b.height, json::read_finite_f32)
      .required("viewer_number", b.viewer_number, json::read_u64)
      .optional("viewer_type", b.viewer_type, read_viewer_type)
      .optional("clock_size", b.clock_size, read_clock_size)
      .optional("font_scale", b.font_scale, json::nullable(json::read_finite_f32))
      .optional("clock_letter", b.clock_letter, json::nullable(json::read_char))
      .optional("timezone", b.timezone, json::nullable(json::read_string))
      .optional("clock_color", b.clock_color, json::nullable(json::fixed_array<4>(json::read_u8)))
      .optional("show_tz_label", b.show_tz_label, json::read_bool)
      .optional("tz_label_mode", b.tz_label_mode, read_tz_label_mode)
      .optional("tz_offset_mode", b.tz_offset_mode, read_tz_offset_mode)
      .optional("date_format", b.date_format, read_date_format)
      .optional("logo_path", b.logo_path, json::nullable(json::read_string))
      .optional("audio_bars_channel_count", b.audio_bars_channel_count, json::nullable(json::read_u64));
  // On failure the record's error is returned and the partly filled b is thrown away.
  if (Status s = record.read(value); !s) return make_error(s.error());
  return b;
}

Result<std::vector<ViewerBox>> read_boxes(const json::Value& value) {
  // Each element is read with ViewerBox::deserialize, so it may be written in either of the box
  // forms that deserialize accepts.
  return json::read_array(value, ViewerBox::deserialize);
}

Result<CustomLayout> CustomLayout::deserialize(const json::Value& value) {
  CustomLayout layout;
  json::RecordReader record("struct CustomLayout");
  // Both members are required; boxes goes through read_boxes, the same reader used for a bare box
  // list.
  record.required("name", layout.name, json::read_string).required("boxes", layout.boxes, read_boxes);
  if (Status s = record.read(value); !s) return make_error(s.error());
  return layout;
}

Result<std::vector<CustomLayout>> read_layout_list(const json::Value& value) {
  return json::read_array(value, CustomLayout::deserialize);
}

// The text and value variants share the same readers, so both accept the same shapes and differ
// only in where the input comes from.
Result<std::vector<ViewerBox>> decode_boxes(std::string_view text) { return json::decode(text, read_boxes); }

Result<std::vector<ViewerBox>> decode_boxes_value(const nlohmann::json& value) {
  return json::decode_generic(value, read_boxes);
}

Result<CustomLayout> decode_layout(std::string_view text) {
  return json::decode(text, CustomLayout::deserialize);
}

Result<CustomLayout> decode_layout_value(const nlohmann::json& value) {
  return json::decode_generic(value, CustomLayout::deserialize);
}

Result<std::vector<CustomLayout>> decode_layout_list(std::string_view text) {
  return json::decode(text, read_layout_list);
}

}  // namespace ovrex::config
