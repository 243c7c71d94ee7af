// The preferences commands: the preferences document (with the DeckLink devices and their
// output modes) and the change of any number of preferences in one request, which may move or
// switch off the web server itself.

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/utf8.h"
#include "config/output_settings.h"
#include "config/viewer_settings.h"
#include "output/decklink_sender.h"
#include "web/command_handlers.h"
#include "web/dispatch.h"

namespace ovrex::web {

namespace {

namespace dl = output::decklink;

// The output rates the compositor can keep; others are not taken from a request.
constexpr std::uint32_t kMinOutputFps = 1;
constexpr std::uint32_t kMaxOutputFps = 60;

void write_mode_list(json::Writer& w, const std::vector<dl::DecklinkOutputMode>* modes) {
  w.begin_array();
  w.begin_object().key("label").string("Auto").key("mode_id").unsigned_int(0).end_object();
  if (modes != nullptr) {
    for (const dl::DecklinkOutputMode& mode : *modes) {
      w.begin_object().key("label").string(mode_label(mode)).key("mode_id").unsigned_int(mode.mode_id).end_object();
    }
  }
  w.end_array();
}

void optional_string(json::Writer& w, const std::optional<std::string>& text) {
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

// ---- Members of a preferences change ----

// A whole number of at most `max`: a non-negative JSON integer, or a text of decimal digits
// (trimmed, one leading "+" allowed). Anything else (a negative number, a fraction, an
// exponent, a value beyond `max`, any other text) is not usable.
std::optional<std::uint64_t> whole_number(const json::Value& v, std::uint64_t max) {
  if (v.type == json::Value::Type::Number) {
    if (v.number_kind != json::Value::NumberKind::Unsigned || v.unsigned_value > max) return std::nullopt;
    return v.unsigned_value;
  }
  if (!v.is_string()) return std::nullopt;
  std::string_view text = trim_unicode_whitespace(v.text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The members of a preferences change, each read by the rule of its setting. A member whose
// value is not one its setting allows (another JSON type, a word not in its list, a number out
// of range) is skipped, never read as another value; every member not applied (unknown ones
// included) is named in the reply.
class Members {
 public:
  explicit Members(const json::Value& body) : body_(body) {}

  const json::Value* get(std::string_view key) const { return body_.find(key); }
  void boolean(std::string_view key, bool& field) {
    const json::Value* v = get(key);
    if (v != nullptr && v->type == json::Value::Type::Boolean) take(key, field, v->boolean);
  }
  const std::string* string(std::string_view key) const {
    const json::Value* v = get(key);
    return v != nullptr && v->is_string() ? &v->text : nullptr;
  }
  // A whole number within min..max.
  template <class T>
  void number(std::string_view key, T& field, std::uint64_t min = 0, std::uint64_t max = std::numeric_limits<T>::max()) {
    const json::Value* v = get(key);
    if (v == nullptr) return;
    const std::optional<std::uint64_t> n = whole_number(*v, max);
    if (n && *n >= min) take(key, field, static_cast<T>(*n));
  }
  // The position in `names` (the setting's own variant names) of the member's text, exactly.
  template <std::size_t N>
  std::optional<std::size_t> word(std::string_view key, const std::array<std::string_view, N>& names) const {
    const std::string* s = string(key);
    if (s == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
      if (*s == names[i]) return i;
    }
    return std::nullopt;
  }
  // The enumerated setting whose variant names are `names`.
  template <class E, std::size_t N>
  void word(std::string_view key, E& field, const std::array<std::string_view, N>& names) {
    if (const std::optional<std::size_t> i = word(key, names)) take(key, field, static_cast<E>(*i));
  }
  // Marks `key` applied, for a member read by the caller.
  void applied(std::string_view key) { applied_.emplace_back(key); }

  // The body's members that were not applied, in the body's order, each once.
  std::vector<std::string> not_applied() const {
    std::vector<std::string> keys;
    for (const json::Member& m : body_.members) {
      if (std::find(applied_.begin(), applied_.end(), m.key) != applied_.end()) continue;
      if (std::find(keys.begin(), keys.end(), m.key) == keys.end()) keys.push_back(m.key);
    }
    return keys;
  }

 private:
  template <class T, class U>
  void take(std::string_view key, T& field, U value) {
    field = static_cast<T>(value);
    applied(key);
  }

  const json::Value& body_;
  std::vector<std::string> applied_;
};

// The names a preferences change would store, refused (400) when one breaks the name rule.
std::optional<WebResponse> refuse_names(const Members& m) {
  if (const std::string* s = m.string("output_name")) {
    if (auto refused = refuse_stored_name(*s, "Output name")) return refused;
  }
  if (const std::string* s = m.string("audio_output_device")) {
    if (auto refused = refuse_stored_name(*s, "Audio output device name")) return refused;
  }
  return std::nullopt;
}

// Applies the members of a preferences change (an object) to `cfg`, in a fixed order (the output
// type reads the DeckLink device index applied before it).
void apply_preferences(Members& m, config::MultiviewerConfig& cfg) {
  using config::NdiBandwidth;
  using config::OutputType;
  m.boolean("output_launchpads_enabled", cfg.output_launchpads_enabled);
  m.number("output_fps", cfg.output_fps, kMinOutputFps, kMaxOutputFps);
  if (const std::string* s = m.string("output_name")) {
    cfg.output_name = *s;
    m.applied("output_name");
  }
  m.boolean("output_ndi", cfg.output_targets.ndi);
  m.boolean("output_decklink", cfg.output_targets.decklink);
  m.number("decklink_device_index", cfg.output_targets.decklink_device_index);
  m.number("decklink_mode_id", cfg.output_targets.decklink_mode_id);
  m.word("decklink_levels", cfg.output_targets.decklink_levels, config::kVideoLevelsNames);
  m.word("decklink_link", cfg.output_targets.decklink_link, config::kSdiLinkConfigNames);
  if (const std::optional<std::size_t> i = m.word("output_type", config::kOutputTypeNames)) {
    cfg.output_type = static_cast<OutputType::Kind>(*i) == OutputType::Kind::DeckLink
                          ? OutputType::decklink(cfg.output_targets.decklink_device_index)
                          : OutputType::ndi();
    m.applied("output_type");
  }
  m.boolean("ndi_output_show_names", cfg.ndi_output_show_names);
  m.boolean("ndi_output_show_tally", cfg.ndi_output_show_tally);
  m.boolean("ndi_output_show_audio", cfg.ndi_output_show_audio);
  m.boolean("show_tally_indicators", cfg.show_tally_indicators);
  m.word("viewer_info_mode", cfg.viewer_info_mode, config::kViewerInfoModeNames);
  m.word("viewer_display_mode", cfg.viewer_display_mode, config::kViewerDisplayModeNames);
  if (const std::optional<std::size_t> i = m.word("bandwidth_mode", config::kNdiBandwidthNames)) {
    cfg.bandwidth_mode = static_cast<NdiBandwidth>(*i);
    m.applied("bandwidth_mode");
  }
  // null clears the bandwidth to the engine's default.
  if (const json::Value* v = m.get("bandwidth_mode"); v != nullptr && v->is_null()) {
    cfg.bandwidth_mode.reset();
    m.applied("bandwidth_mode");
  }
  m.boolean("dark_mode", cfg.dark_mode);
  m.boolean("enable_16ch_audio", cfg.enable_16ch_audio);
  m.boolean("router_enabled", cfg.router_enabled);
  m.boolean("router_sources_visible", cfg.router_sources_visible);
  m.boolean("fullscreen_on_startup", cfg.fullscreen_on_startup);
  m.boolean("open_on_last_viewer", cfg.open_on_last_viewer);
  m.boolean("ptz_invert_pan", cfg.ptz_invert_pan);
  m.boolean("ptz_invert_tilt", cfg.ptz_invert_tilt);
  m.boolean("ptz_invert_zoom", cfg.ptz_invert_zoom);
  m.boolean("web_api_enabled", cfg.web_api_enabled);
  // Port 0 would make the system pick a port the program could not report.
  m.number("web_api_port", cfg.web_api_port, 1);
  m.boolean("solo_mode_on_outputs", cfg.solo_mode_on_outputs);
  // Text that is not blank names the device; blank text or null means the system's default.
  if (const json::Value* v = m.get("audio_output_device"); v != nullptr && (v->is_string() || v->is_null())) {
    if (v->is_string() && !trim_unicode_whitespace(v->text).empty()) {
      cfg.audio_output_device = v->text;
    } else {
      cfg.audio_output_device.reset();
    }
    m.applied("audio_output_device");
  }
}

}  // namespace

std::string mode_label(const output::decklink::DecklinkOutputMode& mode) {
  const double duration = mode.frame_duration == 0 ? 1.0 : static_cast<double>(mode.frame_duration);
  const double rate = static_cast<double>(mode.time_scale) / duration;
  char figure[64];
  std::snprintf(figure, sizeof figure, "%.2f", rate);
  return mode.name + " (" + figure + " fps)";
}

WebResponse build_preferences_response(const core::MultiviewerApp& app) {
  const config::MultiviewerConfig& cfg = app.config;
  const std::vector<dl::DecklinkDevice> devices = dl::enumerate_devices();
  // Devices by the decimal text of their index, in key order (so "10" comes before "2").
  std::map<std::string, std::vector<dl::DecklinkOutputMode>> modes_by_device;
  for (const dl::DecklinkDevice& device : devices) {
    modes_by_device[std::to_string(device.index)] =
        dl::enumerate_output_modes(static_cast<std::int32_t>(device.index));
  }
  const auto selected = modes_by_device.find(std::to_string(cfg.output_targets.decklink_device_index));

  json::Writer w;
  w.begin_object();
  w.key("audio_output_device");
  optional_string(w, cfg.audio_output_device);
  w.key("bandwidth_mode");
  if (cfg.bandwidth_mode) {
    w.string(config::variant_name(*cfg.bandwidth_mode));
  } else {
    w.null();
  }
  w.key("dark_mode").boolean(cfg.dark_mode);
  w.key("decklink_device_index").unsigned_int(cfg.output_targets.decklink_device_index);
  w.key("decklink_devices").begin_array();
  for (const dl::DecklinkDevice& device : devices) {
    w.begin_object().key("index").unsigned_int(device.index).key("name").string(device.name).end_object();
  }
  w.end_array();
  w.key("decklink_levels").string(config::variant_name(cfg.output_targets.decklink_levels));
  w.key("decklink_link").string(config::variant_name(cfg.output_targets.decklink_link));
  w.key("decklink_mode_id").unsigned_int(cfg.output_targets.decklink_mode_id);
  w.key("decklink_modes");
  write_mode_list(w, selected == modes_by_device.end() ? nullptr : &selected->second);
  w.key("decklink_modes_by_device").begin_object();
  for (const auto& [key, modes] : modes_by_device) {
    w.key(key);
    write_mode_list(w, &modes);
  }
  w.end_object();
  w.key("enable_16ch_audio").boolean(cfg.enable_16ch_audio);
  w.key("fullscreen_on_startup").boolean(cfg.fullscreen_on_startup);
  w.key("ndi_output_show_audio").boolean(cfg.ndi_output_show_audio);
  w.key("ndi_output_show_names").boolean(cfg.ndi_output_show_names);
  w.key("ndi_output_show_tally").boolean(cfg.ndi_output_show_tally);
  w.key("open_on_last_viewer").boolean(cfg.open_on_last_viewer);
  w.key("output_decklink").boolean(cfg.output_targets.decklink);
  w.key("output_fps").unsigned_int(cfg.output_fps);
  w.key("output_launchpads_enabled").boolean(cfg.output_launchpads_enabled);
  w.key("output_name").string(cfg.output_name);
  w.key("output_ndi").boolean(cfg.output_targets.ndi);
  w.key("output_type").string(cfg.output_type.kind == config::OutputType::Kind::DeckLink ? "DeckLink" : "Ndi");
  w.key("ptz_invert_pan").boolean(cfg.ptz_invert_pan);
  w.key("ptz_invert_tilt").boolean(cfg.ptz_invert_tilt);
  w.key("ptz_invert_zoom").boolean(cfg.ptz_invert_zoom);
  w.key("router_enabled").boolean(cfg.router_enabled);
  w.key("router_sources_visible").boolean(cfg.router_sources_visible);
  w.key("show_tally_indicators").boolean(cfg.show_tally_indicators);
  w.key("solo_mode_on_outputs").boolean(cfg.solo_mode_on_outputs);
  const bool framed = cfg.viewer_display_mode == config::ViewerDisplayMode::Framed;
  w.key("viewer_display_mode").string(framed ? "Framed" : "Overlay");
  w.key("viewer_info_mode")
      .string(cfg.viewer_info_mode == config::ViewerInfoMode::Off        ? "Off"
              : cfg.viewer_info_mode == config::ViewerInfoMode::NameOnly ? "NameOnly"
                                                                         : "FullDetails");
  w.key("web_api_enabled").boolean(cfg.web_api_enabled);
  w.key("web_api_port").unsigned_int(cfg.web_api_port);
  w.end_object();
  return WebResponse{200, w.take()};
}

WebResponse set_preferences(core::MultiviewerApp& app, WebState& web, const cmd::SetPreferences& c) {
  const auto parsed = json::parse(c.body);
  if (!parsed) return err_json(400, "Invalid JSON");
  if (!parsed.value().is_object()) return err_json(400, "Preferences must be a JSON object");
  Members members(parsed.value());
  if (auto refused = refuse_names(members)) return *refused;
  const bool was_enabled = app.config.web_api_enabled;
  const std::uint16_t was_port = app.config.web_api_port;

  config::MultiviewerConfig changed = app.config;
  apply_preferences(members, changed);

  const bool enabled = changed.web_api_enabled;
  const std::uint16_t port = changed.web_api_port;
  const std::optional<std::uint16_t> wanted = enabled ? std::optional(port) : std::nullopt;
  const bool in_place = enabled == was_enabled && port == was_port && web.port == wanted;
  // The new listener is bound before anything is stored, so a port that cannot be used is
  // refused and never saved; it takes over only once the change is stored.
  std::optional<WebState> next;
  if (!in_place && enabled && web.port != port) {
    auto made = WebState::try_new(port, web.latest_jpeg(), web.options());
    if (!made) return err_json(400, made.error());
    next.emplace(std::move(made).value());
  }

  // Stored, saved, and each change takes effect as it does from the window's Preferences. A
  // change the database refuses takes no effect: the server stays where it is.
  if (Status stored = app.change_preferences(std::move(changed)); !stored) {
    if (next) next->stop();  // the listener bound for the move goes again
    return err_json(500, stored.error());
  }
  if (next) {
    // The running server moves once this reply has been sent.
    web.replace_after_reply(std::move(*next));
  } else if (!in_place && !enabled && web.port) {
    web.stop_after_reply();
  }
  const std::vector<std::string> skipped = members.not_applied();
  if (skipped.empty()) return ok_reply();
  json::Writer w;
  w.begin_object().key("not_applied").begin_array();
  for (const std::string& key : skipped) w.string(key);
  w.end_array().key("ok").boolean(true).end_object();
  return WebResponse{200, w.take()};
}

}  // namespace ovrex::web
