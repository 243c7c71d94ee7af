#pragma once
// The typed configuration record of the multiviewer and the locations of its files.
//
// Every field has a default. The record lives in the settings table, one key per field (named
// like the field), except the launchpad order, the two peer-node lists and the custom layouts,
// which have tables of their own. It is a plain value, used by one thread at a time (the thread
// owning the Database handle): loaded at start with MultiviewerConfig::load, changed in memory
// and saved whole with Database::save_config (all but the custom layouts and the launchpad order,
// which their own operations store).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/launchpad.h"
#include "config/multiview_layout.h"
#include "config/orbiq_nodes.h"
#include "config/output_settings.h"
#include "config/viewer_settings.h"
#include "config/custom_layout.h"
#include "config/stored_layouts.h"

namespace ovrex::config {

class Database;

struct MultiviewerConfig {
  // ---- fields, in declaration order ----
  MultiviewLayout layout = MultiviewLayout::custom("2x2");
  // The source shown by each viewer, by viewer position, or none.
  std::vector<std::optional<std::string>> quadrant_sources = std::vector<std::optional<std::string>>(16);
  // Caption text by source name.
  std::map<std::string, std::string> source_captions;
  // The custom layouts; read from the layouts table, never saved with the record.
  std::vector<CustomLayout> custom_layouts;
  std::optional<std::string> last_active_launchpad;
  // Launchpad names in display order, as read from the table "launchpad_order" with the record.
  // Database::save_config never writes it back: the table is changed only by the launchpad
  // operations, so a change there is not undone by a later save of an older record. Read the
  // current order with Database::load_launchpad_order or MultiviewerConfig::load_launchpads_ordered.
  std::vector<std::string> launchpad_order;
  std::uint64_t launchpad_count = 6;  // never below 6 after loading
  ViewerInfoMode viewer_info_mode = ViewerInfoMode::FullDetails;
  std::optional<NdiBandwidth> bandwidth_mode;
  bool fullscreen_on_startup = false;
  bool open_on_last_viewer = false;
  bool enable_16ch_audio = false;
  bool dark_mode = true;
  std::uint32_t output_fps = 30;  // program output frame rate
  bool output_launchpads_enabled = false;
  std::string output_name = default_output_name();
  bool orbiq_enabled = false;
  std::string orbiq_display_name = default_orbiq_display_name();
  // The settings value keeps the secret key empty; the secret itself lives in the key file next
  // to the database (Database::secret_key_path) and is filled in when the record is loaded.
  std::optional<OrbiqKeypairConfig> orbiq_keypair;
  std::vector<OrbiqTrustedNode> orbiq_trusted_nodes;  // table "orbiq_trusted_nodes"
  std::vector<OrbiqKnownNode> orbiq_known_nodes;      // table "orbiq_known_nodes"
  // Audio output device for monitoring; none selects the system default device.
  std::optional<std::string> audio_output_device;
  std::optional<std::string> audio_output_source;
  std::optional<std::string> audio_monitor_source;
  bool show_tally_indicators = true;
  bool show_audio_meters = true;
  bool ndi_output_show_names = false;
  bool ndi_output_show_tally = false;
  bool ndi_output_show_audio = false;
  bool web_api_enabled = false;
  std::uint16_t web_api_port = 1928;
  bool ptz_invert_pan = false;
  bool ptz_invert_tilt = false;
  bool ptz_invert_zoom = false;
  bool router_enabled = false;
  bool router_sources_visible = false;
  OutputType output_type = OutputType::ndi();
  OutputTargets output_targets;  // NDI on, DeckLink off, device 0, levels Full, link Single, mode 0
  ViewerDisplayMode viewer_display_mode = ViewerDisplayMode::Overlay;
  bool solo_mode_on_outputs = false;
  // Image shown when a source goes offline; none selects the built-in slate.
  std::optional<std::string> offline_slate_path;
  bool iso_enabled = false;
  std::string iso_output_dir = default_iso_output_dir();  // recording folder
  std::string iso_show_id;
  std::uint64_t iso_max_file_size_gb = 4;
  std::uint64_t iso_min_free_space_gb = 50;
  bool iso_record_audio = true;

  bool operator==(const MultiviewerConfig&) const = default;

  // ---- defaults ----
  // "Quarn | Ovrex Multiviewer".
  static std::string default_output_name();
  // "/var/lib/ovrex/recordings".
  static std::string default_iso_output_dir();
  // `HOSTNAME` when set and valid UTF-8 (even empty), else `COMPUTERNAME` under the same rule,
  // else "Ovrex".
  static std::string default_orbiq_display_name();

  // ---- start-up ----
  // The configuration a process starts with: runs the one-time import of legacy files (only
  // while the settings table is empty), reads the record, puts the custom layouts, launchpad
  // count and display name right, and writes the record back whole. A failed import or write is
  // written to standard error and start-up goes on; the error is a read that cannot be run (a
  // broken schema or a damaged table), which the run modes stop on.
  static Result<MultiviewerConfig> load(Database& db);

  // ---- per-user locations ----
  // Each call derives the path again and creates the directory it names (never the file); a
  // directory that cannot be created still yields its path.

  // base / "quarn-ovrex-config.json" (the base directory is created); without a base directory,
  // legacy_config_path().
  static std::filesystem::path config_path();
  // executable directory / "quarn-ovrex-config.json"; creates nothing.
  static std::filesystem::path legacy_config_path();
  // base / "layouts", else executable directory / "layouts".
  static std::filesystem::path layouts_dir();
  // base / "pads", else executable directory / "pads".
  static std::filesystem::path launchpads_dir();
  // base / "logos", else executable directory / "logos".
  static std::filesystem::path logos_dir();

  // ---- launchpads ----
  // Launchpads as every view lists them: the names of the stored order first (entries without a
  // launchpad, and repeats, skipped), then the launchpads the order misses, in table order.
  // Errors: those of Database::load_launchpads and Database::load_launchpad_order.
  static Result<std::vector<MultiviewerLaunchpad>> load_launchpads_ordered(Database& db);
  // Gives the launchpad `old_name` the trimmed `new_name`, in place in the order, all in one
  // transaction. Errors: "Launchpad name cannot be empty", "A launchpad with this name already
  // exists" (also for its own name), "Launchpad not found", "Failed to insert renamed launchpad: "
  // or "Failed to rename launchpad: " and the database's description.
  static Status rename_launchpad(Database& db, std::string_view old_name, std::string_view new_name);

  // ---- layouts ----
  // A copy of the built-in layouts, loaded at the first request in the process (see
  // default_layouts.h); empty when the file used holds an empty array.
  static std::vector<CustomLayout> load_default_layouts();
  // The custom layouts of the layouts table in table order, without those named like a built-in
  // layout. Error: that of Database::load_layouts.
  static Result<std::vector<CustomLayout>> load_custom_layouts_from_dir(Database& db);
  // The same with the names of the custom rows that do not read (Database::load_layout_rows).
  static Result<StoredLayouts> load_stored_custom_layouts(Database& db);
};

}  // namespace ovrex::config
