// The configuration a process starts with.

#include "config/database.h"
#include "config/multiviewer_config.h"
#include "common/utf8.h"

namespace ovrex::config {

MultiviewerConfig MultiviewerConfig::load(Database& db) {
  db.migrate_from_json();
  MultiviewerConfig config = db.load_config();
  config.custom_layouts = load_custom_layouts_from_dir(db);
  if (config.launchpad_count < 6) config.launchpad_count = 6;
  if (trim_unicode_whitespace(config.orbiq_display_name).empty()) {
    config.orbiq_display_name = default_orbiq_display_name();
  }
  db.save_config(config);
  return config;
}

}  // namespace ovrex::config
