/*
 * Derives the per-user locations: the config file goes under the base directory, or beside the
 * executable when there is none. The folders come from per_user_dir.
 */
#include "common/fs.h"
#include "common/host.h"
#include "config/locations.h"
#include "config/multiviewer_config.h"

namespace ovrex::config {

std::filesystem::path MultiviewerConfig::config_path() {
  if (auto base = base_dir()) {
    (void)make_dirs(*base, kPrivateDirMode);
    return *base / "quarn-ovrex-config.json";
  }
  return legacy_config_path();
}

std::filesystem::path MultiviewerConfig::legacy_config_path() {
  return executable_dir() / "quarn-ovrex-config.json";
}

std::filesystem::path MultiviewerConfig::layouts_dir() { return per_user_dir("layouts"); }

std::filesystem::path MultiviewerConfig::launchpads_dir() { return per_user_dir("pads"); }

std::filesystem::path MultiviewerConfig::logos_dir() { return per_user_dir("logos"); }

}  // namespace ovrex::config
