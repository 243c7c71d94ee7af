// Reading and writing the configuration record in the settings table, the peer-node tables and
// the secret key file.

#include <cstdlib>

#include "common/fatal.h"
#include "common/host.h"
#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/log.h"
#include "common/utf8.h"
#include "config/database.h"
#include "config/launchpad_json.h"
#include "config/multiviewer_config.h"
#include "config/secret_key_file.h"
#include "config/settings_codec.h"
#include "common/utf8.h"

namespace ovrex::config {
namespace {

constexpr const char* kInsertTrustedNode =
    "INSERT INTO orbiq_trusted_nodes (node_id, public_key, label) VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT(node_id) DO UPDATE SET public_key = ?2, label = ?3";
constexpr const char* kInsertKnownNode =
    "INSERT INTO orbiq_known_nodes (node_id, addr, public_key, label, role)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "ON CONFLICT(node_id) DO UPDATE SET addr = ?2, public_key = ?3, label = ?4, role = ?5";

// A JSON setting read with `read`; a missing or unreadable value (one above kParsedTextMaxBytes
// included) gives `fallback`.
template <class Read, class T>
T json_setting(Database& db, std::string_view key, Read read, T fallback) {
  auto stored = db.get_setting(key);
  if (!stored || stored->size() > kParsedTextMaxBytes) return fallback;
  auto value = json::decode(*stored, read);
  if (!value) return fallback;
  return std::move(value).value();
}

// A text setting whose key is deleted when the field is none: a stored empty text reads as none.
std::optional<std::string> optional_text_setting(Database& db, std::string_view key) {
  auto stored = db.get_setting(key);
  if (!stored || stored->empty()) return std::nullopt;
  return stored;
}

ViewerInfoMode viewer_info_mode_setting(const std::optional<std::string>& stored) {
  if (stored == "Off") return ViewerInfoMode::Off;
  if (stored == "NameOnly") return ViewerInfoMode::NameOnly;
  return ViewerInfoMode::FullDetails;
}

Result<std::map<std::string, std::string>> read_captions(const json::Value& value) {
  return json::read_map(value, json::read_string);
}

std::string captions_json(const std::map<std::string, std::string>& captions) {
  json::Writer w;
  w.begin_object();
  for (const auto& [source, caption] : captions) w.key(source).string(caption);
  w.end_object();
  return w.take();
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

std::vector<OrbiqTrustedNode> load_trusted_nodes(Database& db) {
  auto stmt = db.prepare("SELECT node_id, public_key, label FROM orbiq_trusted_nodes");
  if (!stmt) fatal_exit("Failed to read trusted nodes: " + stmt.error());
  std::vector<OrbiqTrustedNode> nodes;
  while (stmt->step() == Statement::Step::Row) {
    auto node_id = stmt->text(0);
    auto public_key = stmt->text(1);
    auto label = stmt->text(2);
    if (!node_id || !public_key || (!label && !stmt->is_null(2))) continue;
    nodes.push_back(OrbiqTrustedNode{std::move(*node_id), std::move(*public_key), std::move(label)});
  }
  return nodes;
}

std::vector<OrbiqKnownNode> load_known_nodes(Database& db) {
  auto stmt = db.prepare("SELECT node_id, addr, public_key, label, role FROM orbiq_known_nodes");
  if (!stmt) fatal_exit("Failed to read known nodes: " + stmt.error());
  std::vector<OrbiqKnownNode> nodes;
  while (stmt->step() == Statement::Step::Row) {
    auto node_id = stmt->text(0);
    auto addr = stmt->text(1);
    auto public_key = stmt->text(2);
    auto label = stmt->text(3);
    auto role = stmt->integer(4);
    if (!node_id || !addr || !public_key || (!label && !stmt->is_null(3))) continue;
    if (!role || *role < INT32_MIN || *role > INT32_MAX) continue;
    nodes.push_back(OrbiqKnownNode{std::move(*node_id), std::move(*addr), std::move(*public_key), std::move(label),
                                   static_cast<std::int32_t>(*role)});
  }
  return nodes;
}

Status write_trusted_nodes(Database& db, const std::vector<OrbiqTrustedNode>& nodes) {
  if (auto st = db.exec("DELETE FROM orbiq_trusted_nodes"); !st) return st;
  for (const auto& node : nodes) {
    if (is_blank(node.node_id)) continue;
    auto stmt = db.prepare(kInsertTrustedNode);
    if (!stmt) return make_error(stmt.error());
    if (auto st = stmt->bind(1, node.node_id).bind(2, node.public_key).bind_optional(3, node.label).run(); !st) {
      return st;
    }
  }
  return {};
}

Status write_known_nodes(Database& db, const std::vector<OrbiqKnownNode>& nodes) {
  if (auto st = db.exec("DELETE FROM orbiq_known_nodes"); !st) return st;
  for (const auto& node : nodes) {
    if (is_blank(node.node_id)) continue;
    auto stmt = db.prepare(kInsertKnownNode);
    if (!stmt) return make_error(stmt.error());
    stmt->bind(1, node.node_id).bind(2, node.addr).bind(3, node.public_key).bind_optional(4, node.label);
    if (auto st = stmt->bind(5, static_cast<std::int64_t>(node.role)).run(); !st) return st;
  }
  return {};
}

// The key pair as the settings table keeps it: the secret is in the key file. When that file
// cannot be written the secret stays in the value, so that it is never lost; the next load
// tries to move it again. A secret that could not be read at load (`secret_unknown`, still
// empty) leaves the file alone: only a secret cleared on purpose removes it.
std::string keypair_setting(Database& db, const OrbiqKeypairConfig& keypair) {
  OrbiqKeypairConfig stored = keypair;
  stored.secret_unknown = false;
  if (keypair.secret_key.empty() && keypair.secret_unknown) return to_json(stored);
  Status file = keypair.secret_key.empty() ? remove_secret_key(db.secret_key_path())
                                            : write_secret_key(db.secret_key_path(), keypair.secret_key);
  if (file) {
    stored.secret_key.clear();
  } else {
    log_line("Warning: the peer-node secret key stays in the database: " + file.error());
  }
  return to_json(stored);
}

// The stored key pair with its secret: a secret still held by the settings value (an older
// database, an import) is moved into the key file and the value rewritten without it. A key
// file that cannot be read leaves the secret unknown (and the file untouched) for this load.
std::optional<OrbiqKeypairConfig> load_keypair(Database& db) {
  auto keypair = json_setting(db, "orbiq_keypair", read_optional_orbiq_keypair_config,
                              std::optional<OrbiqKeypairConfig>());
  if (!keypair) return keypair;
  if (keypair->secret_key.empty()) {
    auto secret = read_secret_key(db.secret_key_path());
    if (!secret) {
      log_line("Warning: the peer-node secret key cannot be read; it is left as it is: " + secret.error());
      keypair->secret_unknown = true;
    } else {
      keypair->secret_key = secret->value_or("");
    }
    return keypair;
  }
  if (auto st = write_secret_key(db.secret_key_path(), keypair->secret_key); !st) {
    log_line("Warning: the peer-node secret key stays in the database: " + st.error());
    return keypair;
  }
  OrbiqKeypairConfig without_secret{keypair->public_key, ""};
  db.set_setting("orbiq_keypair", to_json(without_secret));
  return keypair;
}

}  // namespace

std::string MultiviewerConfig::default_output_name() { return "Quarn | Ovrex Multiviewer"; }

std::string MultiviewerConfig::default_iso_output_dir() { return "/var/lib/ovrex/recordings"; }

std::string MultiviewerConfig::default_orbiq_display_name() {
  for (const char* variable : {"HOSTNAME", "COMPUTERNAME"}) {
    auto value = host().env_var(variable);
    if (value && is_valid_utf8(*value)) return *value;
  }
  return "Ovrex";
}

MultiviewerConfig Database::load_config() {
  MultiviewerConfig c;
  if (auto layout = get_setting("layout")) c.layout = MultiviewLayout::custom(*layout);
  if (auto stored = get_setting("quadrant_sources"); stored && stored->size() <= kParsedTextMaxBytes) {
    if (auto sources = decode_source_list(*stored)) c.quadrant_sources = std::move(*sources);
  }
  c.source_captions = json_setting(*this, "source_captions", read_captions, c.source_captions);
  c.last_active_launchpad = get_setting("last_active_launchpad");
  c.launchpad_order = load_launchpad_order();
  c.launchpad_count = std::max<std::uint64_t>(6, read_decimal_setting(get_setting("launchpad_count"), c.launchpad_count));
  c.viewer_info_mode = viewer_info_mode_setting(get_setting("viewer_info_mode"));
  c.bandwidth_mode = json_setting(*this, "bandwidth_mode", read_optional_ndi_bandwidth, c.bandwidth_mode);
  auto flag = [this](const char* key, bool& field) { field = read_bool_setting(get_setting(key), field); };
  flag("show_tally_indicators", c.show_tally_indicators);
  flag("show_audio_meters", c.show_audio_meters);
  flag("ndi_output_show_names", c.ndi_output_show_names);
  flag("ndi_output_show_tally", c.ndi_output_show_tally);
  flag("ndi_output_show_audio", c.ndi_output_show_audio);
  flag("fullscreen_on_startup", c.fullscreen_on_startup);
  flag("open_on_last_viewer", c.open_on_last_viewer);
  flag("enable_16ch_audio", c.enable_16ch_audio);
  flag("dark_mode", c.dark_mode);
  c.output_fps = read_decimal_setting(get_setting("output_fps"), c.output_fps);
  flag("output_launchpads_enabled", c.output_launchpads_enabled);
  if (auto name = get_setting("output_name")) c.output_name = std::move(*name);
  flag("orbiq_enabled", c.orbiq_enabled);
  if (auto name = get_setting("orbiq_display_name"); name && !is_blank(*name)) c.orbiq_display_name = std::move(*name);
  c.orbiq_keypair = load_keypair(*this);
  c.orbiq_trusted_nodes = load_trusted_nodes(*this);
  c.orbiq_known_nodes = load_known_nodes(*this);
  c.custom_layouts = load_layouts();
  c.audio_output_device = optional_text_setting(*this, "audio_output_device");
  c.audio_output_source = optional_text_setting(*this, "audio_output_source");
  c.audio_monitor_source = optional_text_setting(*this, "audio_monitor_source");
  flag("web_api_enabled", c.web_api_enabled);
  c.web_api_port = read_decimal_setting(get_setting("web_api_port"), c.web_api_port);
  flag("ptz_invert_pan", c.ptz_invert_pan);
  flag("ptz_invert_tilt", c.ptz_invert_tilt);
  flag("ptz_invert_zoom", c.ptz_invert_zoom);
  flag("router_enabled", c.router_enabled);
  flag("router_sources_visible", c.router_sources_visible);
  c.output_type = json_setting(*this, "output_type", read_output_type, c.output_type);
  c.output_targets = json_setting(*this, "output_targets", read_output_targets, c.output_targets);
  c.viewer_display_mode = json_setting(*this, "viewer_display_mode", read_viewer_display_mode, c.viewer_display_mode);
  flag("solo_mode_on_outputs", c.solo_mode_on_outputs);
  c.offline_slate_path = optional_text_setting(*this, "offline_slate_path");
  flag("iso_enabled", c.iso_enabled);
  if (auto dir = get_setting("iso_output_dir")) c.iso_output_dir = std::move(*dir);
  if (auto id = get_setting("iso_show_id")) c.iso_show_id = std::move(*id);
  c.iso_max_file_size_gb = read_decimal_setting(get_setting("iso_max_file_size_gb"), c.iso_max_file_size_gb);
  c.iso_min_free_space_gb = read_decimal_setting(get_setting("iso_min_free_space_gb"), c.iso_min_free_space_gb);
  flag("iso_record_audio", c.iso_record_audio);
  return c;
}

Status Database::write_config(const MultiviewerConfig& c) {
  return write_transaction([&]() -> Status {
    Status status;
    // Stops at the first failure; the transaction then takes back every write before it.
    auto put = [&](std::string_view key, std::string_view value) {
      if (status) status = write_setting(key, value);
    };
    auto put_flag = [&](std::string_view key, bool value) { put(key, bool_setting_text(value)); };
    auto put_optional = [&](std::string_view key, const std::optional<std::string>& value) {
      if (!status) return;
      status = value ? write_setting(key, *value) : delete_setting(key);
    };
    auto then = [&](auto&& step) {
      if (status) status = step();
    };

    put("layout", c.layout.name());
    put("quadrant_sources", encode_source_list(c.quadrant_sources));
    put("source_captions", captions_json(c.source_captions));
    put_optional("last_active_launchpad", c.last_active_launchpad);
    then([&] { return write_launchpad_order(c.launchpad_order); });
    put("launchpad_count", std::to_string(c.launchpad_count));
    put("viewer_info_mode", variant_name(c.viewer_info_mode));
    put("bandwidth_mode", to_json(c.bandwidth_mode));
    put_flag("show_tally_indicators", c.show_tally_indicators);
    put_flag("show_audio_meters", c.show_audio_meters);
    put_flag("ndi_output_show_names", c.ndi_output_show_names);
    put_flag("ndi_output_show_tally", c.ndi_output_show_tally);
    put_flag("ndi_output_show_audio", c.ndi_output_show_audio);
    put_flag("fullscreen_on_startup", c.fullscreen_on_startup);
    put_flag("open_on_last_viewer", c.open_on_last_viewer);
    put_flag("enable_16ch_audio", c.enable_16ch_audio);
    put_flag("dark_mode", c.dark_mode);
    put("output_fps", std::to_string(c.output_fps));
    put_flag("output_launchpads_enabled", c.output_launchpads_enabled);
    put("output_name", c.output_name);
    put_flag("orbiq_enabled", c.orbiq_enabled);
    put("orbiq_display_name", c.orbiq_display_name);
    // No key pair writes nothing: a stored one stays.
    if (c.orbiq_keypair && status) put("orbiq_keypair", keypair_setting(*this, *c.orbiq_keypair));
    then([&] { return write_trusted_nodes(*this, c.orbiq_trusted_nodes); });
    then([&] { return write_known_nodes(*this, c.orbiq_known_nodes); });
    put_optional("audio_output_device", c.audio_output_device);
    put_optional("audio_output_source", c.audio_output_source);
    put_optional("audio_monitor_source", c.audio_monitor_source);
    put_flag("web_api_enabled", c.web_api_enabled);
    put("web_api_port", std::to_string(c.web_api_port));
    put_flag("ptz_invert_pan", c.ptz_invert_pan);
    put_flag("ptz_invert_tilt", c.ptz_invert_tilt);
    put_flag("ptz_invert_zoom", c.ptz_invert_zoom);
    put_flag("router_enabled", c.router_enabled);
    put_flag("router_sources_visible", c.router_sources_visible);
    put("output_type", to_json(c.output_type));
    put("output_targets", to_json(c.output_targets));
    put("viewer_display_mode", to_json(c.viewer_display_mode));
    put_flag("solo_mode_on_outputs", c.solo_mode_on_outputs);
    put_optional("offline_slate_path", c.offline_slate_path);
    put_flag("iso_enabled", c.iso_enabled);
    put("iso_output_dir", c.iso_output_dir);
    put("iso_show_id", c.iso_show_id);
    put("iso_max_file_size_gb", std::to_string(c.iso_max_file_size_gb));
    put("iso_min_free_space_gb", std::to_string(c.iso_min_free_space_gb));
    put_flag("iso_record_audio", c.iso_record_audio);
    return status;
  });
}

void Database::save_config(const MultiviewerConfig& config) {
  if (auto st = write_config(config); !st) log_line("Failed to save configuration: " + st.error());
}

}  // namespace ovrex::config
