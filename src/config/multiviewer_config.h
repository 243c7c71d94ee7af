#pragma once
// The typed configuration record of the multiviewer and the locations of its files.

#include <filesystem>
#include <vector>

#include "config/custom_layout.h"

namespace ovrex::config {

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

  // A copy of the built-in layouts, loaded at the first request in the process (see
  // default_layouts.h); empty when the file used holds an empty array.
  static std::vector<CustomLayout> load_default_layouts();
};

}  // namespace ovrex::config
