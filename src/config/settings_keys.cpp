#include "config/settings_keys.h"

#include <algorithm>
#include <array>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/utf8.h"
#include "config/launchpad_json.h"
#include "config/multiviewer_config.h"
#include "config/settings_codec.h"
#include "config/sql_statement.h"

namespace ovrex::config {
namespace {

using Stored = std::optional<std::string>;

// ---- encodings: read(stored, member) and write(member) ----

// Text written and read unchanged; an empty text is a value.
struct Text {
  static void read(const Stored& stored, std::string& field) {
    if (stored) field = *stored;
  }
  static Stored write(const std::string& field) { return field; }
};

// Text whose key is deleted when the member is none; a stored empty text reads as none.
struct TextOrNone {
  static void read(const Stored& stored, std::optional<std::string>& field) {
    field = stored && !stored->empty() ? stored : std::nullopt;
  }
  static Stored write(const std::optional<std::string>& field) { return field; }
};

// Text whose key is deleted when the member is none; a stored empty text is a present empty text.
struct TextOrAbsent {
  static void read(const Stored& stored, std::optional<std::string>& field) { field = stored; }
  static Stored write(const std::optional<std::string>& field) { return field; }
};

// Text whose blank value (empty after trimming) reads as the member's default.
struct NonBlankText {
  static void read(const Stored& stored, std::string& field) {
    if (stored && !trim_unicode_whitespace(*stored).empty()) field = *stored;
  }
  static Stored write(const std::string& field) { return field; }
};

// "true" / "false"; "true" and "1" read true, any other text false.
struct Flag {
  static void read(const Stored& stored, bool& field) { field = read_bool_setting(stored, field); }
  static Stored write(bool field) { return bool_setting_text(field); }
};

// Plain decimal digits, never below `Min` after reading.
template <std::uint64_t Min = 0>
struct Decimal {
  template <class T>
  static void read(const Stored& stored, T& field) {
    field = std::max<T>(static_cast<T>(Min), read_decimal_setting(stored, field));
  }
  template <class T>
  static Stored write(T field) {
    return std::to_string(field);
  }
};

// Compact JSON read with `Read` (a value of another shape, or above kParsedTextMaxBytes, is
// unreadable) and written with the value's to_json.
template <auto Read>
struct Json {
  template <class T>
  static void read(const Stored& stored, T& field) {
    if (!stored || stored->size() > kParsedTextMaxBytes) return;
    if (auto value = json::decode(*stored, Read)) field = std::move(value).value();
  }
  template <class T>
  static Stored write(const T& field) {
    return to_json(field);
  }
};

// The layout reference: its bare name.
struct LayoutName {
  static void read(const Stored& stored, MultiviewLayout& field) {
    if (stored) field = MultiviewLayout::custom(*stored);
  }
  static Stored write(const MultiviewLayout& field) { return field.name(); }
};

// The viewer sources as a JSON array of strings and nulls, taken with its own length.
struct SourceListJson {
  static void read(const Stored& stored, SourceList& field) {
    if (!stored || stored->size() > kParsedTextMaxBytes) return;
    if (auto sources = decode_source_list(*stored)) field = std::move(*sources);
  }
  static Stored write(const SourceList& field) { return encode_source_list(field); }
};

Result<std::map<std::string, std::string>> read_captions(const json::Value& value) {
  return json::read_map(value, json::read_string);
}

// Captions as a JSON object mapping source names to caption texts.
struct CaptionsJson {
  static void read(const Stored& stored, std::map<std::string, std::string>& field) {
    Json<read_captions>::read(stored, field);
  }
  static Stored write(const std::map<std::string, std::string>& field) {
    json::Writer w;
    w.begin_object();
    for (const auto& [source, caption] : field) w.key(source).string(caption);
    w.end_object();
    return w.take();
  }
};

// The bare variant name; anything but "Off" and "NameOnly" reads FullDetails.
struct InfoModeName {
  static void read(const Stored& stored, ViewerInfoMode& field) {
    if (stored == "Off") {
      field = ViewerInfoMode::Off;
    } else if (stored == "NameOnly") {
      field = ViewerInfoMode::NameOnly;
    } else {
      field = ViewerInfoMode::FullDetails;
    }
  }
  static Stored write(ViewerInfoMode field) { return std::string(variant_name(field)); }
};

// One line of the list: `key` stored from `Member` in the encoding `Codec`.
template <auto Member, class Codec>
constexpr SettingKey key(std::string_view name) {
  return SettingKey{
      name,
      [](MultiviewerConfig& c, const Stored& stored) { Codec::read(stored, c.*Member); },
      [](const MultiviewerConfig& c) -> Stored { return Codec::write(c.*Member); },
  };
}

using C = MultiviewerConfig;

constexpr std::array kSettingKeys{
    key<&C::layout, LayoutName>("layout"),
    key<&C::quadrant_sources, SourceListJson>("quadrant_sources"),
    key<&C::source_captions, CaptionsJson>("source_captions"),
    key<&C::last_active_launchpad, TextOrAbsent>("last_active_launchpad"),
    key<&C::launchpad_count, Decimal<6>>("launchpad_count"),
    key<&C::viewer_info_mode, InfoModeName>("viewer_info_mode"),
    key<&C::bandwidth_mode, Json<read_optional_ndi_bandwidth>>("bandwidth_mode"),
    key<&C::show_tally_indicators, Flag>("show_tally_indicators"),
    key<&C::show_audio_meters, Flag>("show_audio_meters"),
    key<&C::ndi_output_show_names, Flag>("ndi_output_show_names"),
    key<&C::ndi_output_show_tally, Flag>("ndi_output_show_tally"),
    key<&C::ndi_output_show_audio, Flag>("ndi_output_show_audio"),
    key<&C::fullscreen_on_startup, Flag>("fullscreen_on_startup"),
    key<&C::open_on_last_viewer, Flag>("open_on_last_viewer"),
    key<&C::enable_16ch_audio, Flag>("enable_16ch_audio"),
    key<&C::dark_mode, Flag>("dark_mode"),
    key<&C::output_fps, Decimal<>>("output_fps"),
    key<&C::output_launchpads_enabled, Flag>("output_launchpads_enabled"),
    key<&C::output_name, Text>("output_name"),
    key<&C::orbiq_enabled, Flag>("orbiq_enabled"),
    key<&C::orbiq_display_name, NonBlankText>("orbiq_display_name"),
    key<&C::audio_output_device, TextOrNone>("audio_output_device"),
    key<&C::audio_output_source, TextOrNone>("audio_output_source"),
    key<&C::audio_monitor_source, TextOrNone>("audio_monitor_source"),
    key<&C::web_api_enabled, Flag>("web_api_enabled"),
    key<&C::web_api_port, Decimal<>>("web_api_port"),
    key<&C::ptz_invert_pan, Flag>("ptz_invert_pan"),
    key<&C::ptz_invert_tilt, Flag>("ptz_invert_tilt"),
    key<&C::ptz_invert_zoom, Flag>("ptz_invert_zoom"),
    key<&C::router_enabled, Flag>("router_enabled"),
    key<&C::router_sources_visible, Flag>("router_sources_visible"),
    key<&C::output_type, Json<read_output_type>>("output_type"),
    key<&C::output_targets, Json<read_output_targets>>("output_targets"),
    key<&C::viewer_display_mode, Json<read_viewer_display_mode>>("viewer_display_mode"),
    key<&C::solo_mode_on_outputs, Flag>("solo_mode_on_outputs"),
    key<&C::offline_slate_path, TextOrNone>("offline_slate_path"),
    key<&C::iso_enabled, Flag>("iso_enabled"),
    key<&C::iso_output_dir, Text>("iso_output_dir"),
    key<&C::iso_show_id, Text>("iso_show_id"),
    key<&C::iso_max_file_size_gb, Decimal<>>("iso_max_file_size_gb"),
    key<&C::iso_min_free_space_gb, Decimal<>>("iso_min_free_space_gb"),
    key<&C::iso_record_audio, Flag>("iso_record_audio"),
};

}  // namespace

std::span<const SettingKey> config_setting_keys() { return kSettingKeys; }

}  // namespace ovrex::config
