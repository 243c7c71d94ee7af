// The preferences commands: the preferences document (with the DeckLink devices and their
// output modes) and the change of any number of preferences in one request, which may move or
// switch off the web server itself.

#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/utf8.h"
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

class Members {
 public:
  explicit Members(const json::Value& body) : body_(body) {}
  const json::Value* get(std::string_view key) const { return body_.is_object() ? body_.find(key) : nullptr; }
  void boolean(std::string_view key, bool& field) const {
    if (const json::Value* v = get(key); v != nullptr && v->type == json::Value::Type::Boolean) field = v->boolean;
  }
  const std::string* string(std::string_view key) const {
    const json::Value* v = get(key);
    return v != nullptr && v->is_string() ? &v->text : nullptr;
  }
  template <class T>
  void number(std::string_view key, T& field) const {
    const json::Value* v = get(key);
    if (v == nullptr) return;
    if (auto n = whole_number(*v, std::numeric_limits<T>::max())) field = static_cast<T>(*n);
  }

 private:
  const json::Value& body_;
};

// Applies the members of a preferences change to `cfg`, in a fixed order (the output type reads
// the DeckLink device index applied before it).
void apply_preferences(const json::Value& body, config::MultiviewerConfig& cfg) {
  const Members m(body);
  m.boolean("output_launchpads_enabled", cfg.output_launchpads_enabled);
  {
    std::uint32_t fps = cfg.output_fps;
    m.number("output_fps", fps);
    if (fps >= kMinOutputFps && fps <= kMaxOutputFps) cfg.output_fps = fps;
  }
  if (const std::string* s = m.string("output_name")) cfg.output_name = *s;
  m.boolean("output_ndi", cfg.output_targets.ndi);
  m.boolean("output_decklink", cfg.output_targets.decklink);
  m.number("decklink_device_index", cfg.output_targets.decklink_device_index);
  m.number("decklink_mode_id", cfg.output_targets.decklink_mode_id);
  if (const std::string* s = m.string("decklink_levels")) {
    cfg.output_targets.decklink_levels = *s == "Extended" ? config::VideoLevels::Extended
                                         : *s == "Video"  ? config::VideoLevels::Video
                                                          : config::VideoLevels::Full;
  }
  if (const std::string* s = m.string("decklink_link")) {
    cfg.output_targets.decklink_link = *s == "Dual"   ? config::SdiLinkConfig::Dual
                                       : *s == "Quad" ? config::SdiLinkConfig::Quad
                                                      : config::SdiLinkConfig::Single;
  }
  if (const std::string* s = m.string("output_type")) {
    cfg.output_type = *s == "DeckLink" ? config::OutputType::decklink(cfg.output_targets.decklink_device_index)
                                       : config::OutputType::ndi();
  }
  m.boolean("ndi_output_show_names", cfg.ndi_output_show_names);
  m.boolean("ndi_output_show_tally", cfg.ndi_output_show_tally);
  m.boolean("ndi_output_show_audio", cfg.ndi_output_show_audio);
  m.boolean("show_tally_indicators", cfg.show_tally_indicators);
  if (const std::string* s = m.string("viewer_info_mode")) {
    cfg.viewer_info_mode = *s == "Off"        ? config::ViewerInfoMode::Off
                           : *s == "NameOnly" ? config::ViewerInfoMode::NameOnly
                                              : config::ViewerInfoMode::FullDetails;
  }
  if (const std::string* s = m.string("viewer_display_mode")) {
    cfg.viewer_display_mode = *s == "Framed" ? config::ViewerDisplayMode::Framed : config::ViewerDisplayMode::Overlay;
  }
  if (m.get("bandwidth_mode") != nullptr) {
    const std::string* s = m.string("bandwidth_mode");
    if (s == nullptr) {
      cfg.bandwidth_mode.reset();
    } else {
      cfg.bandwidth_mode = *s == "Lowest" ? config::NdiBandwidth::Lowest : config::NdiBandwidth::Highest;
    }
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
  {
    // Port 0 would make the system pick a port the program could not report.
    std::uint16_t port = cfg.web_api_port;
    m.number("web_api_port", port);
    if (port != 0) cfg.web_api_port = port;
  }
  m.boolean("solo_mode_on_outputs", cfg.solo_mode_on_outputs);
  if (m.get("audio_output_device") != nullptr) {
    const std::string* s = m.string("audio_output_device");
    if (s != nullptr && !trim_unicode_whitespace(*s).empty()) {
      cfg.audio_output_device = *s;
    } else {
      cfg.audio_output_device.reset();
    }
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
  const bool was_enabled = app.config.web_api_enabled;
  const std::uint16_t was_port = app.config.web_api_port;

  config::MultiviewerConfig changed = app.config;
  apply_preferences(parsed.value(), changed);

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
  return ok_reply();
}

}  // namespace ovrex::web
