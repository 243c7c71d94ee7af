#pragma once
// The typed configuration record of the multiviewer and the locations of its files.

#include <filesystem>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/custom_layout.h"
#include "config/launchpad.h"

namespace ovrex::config {

class Database;

struct MultiviewerConfig {
  // Per-user locations. Each call derives the path again and creates the directory it names
  // (never the file); a directory that cannot be created still yields its path.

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

  // Launchpads as every view lists them: the names of the stored order first (entries without a
  // launchpad, and repeats, skipped), then the launchpads the order misses, in table order.
  static std::vector<MultiviewerLaunchpad> load_launchpads_ordered(Database& db);
  // Gives the launchpad `old_name` the trimmed `new_name`, in place in the order, all in one
  // transaction. Errors: "Launchpad name cannot be empty", "A launchpad with this name already
  // exists" (also for its own name), "Launchpad not found", "Failed to insert renamed launchpad: "
  // or "Failed to rename launchpad: " and the database's description.
  static Status rename_launchpad(Database& db, std::string_view old_name, std::string_view new_name);

  // A copy of the built-in layouts, loaded at the first request in the process (see
  // default_layouts.h); empty when the file used holds an empty array.
  static std::vector<CustomLayout> load_default_layouts();
};

}  // namespace ovrex::config
