// The configuration a process starts with.

#include "common/log.h"
#include "common/utf8.h"
#include "config/database.h"
#include "config/multiviewer_config.h"

namespace ovrex::config {

// The JSON migration runs before the load, and its failure is only logged. Layouts from the
// directory replace those read from the database. The count and the display name are raised to
// their minimum or default and saved back. A failed save is only logged, and the adjusted record
// is still returned.
Result<MultiviewerConfig> MultiviewerConfig::load(Database& db) {
  if (Status imported = db.migrate_from_json(); !imported) log_line(imported.error());
  auto loaded = db.load_config();
  if (!loaded) return loaded;
  MultiviewerConfig config = std::move(loaded).value();
  auto layouts = load_custom_layouts_from_dir(db);
  if (!layouts) return make_error(layouts.error());
  config.custom_layouts = std::move(layouts).value();
  if (config.launchpad_count < 6) config.launchpad_count = 6;
  if (trim_unicode_whitespace(config.orbiq_display_name).empty()) {
    config.orbiq_display_name = default_orbiq_display_name();
  }
  if (Status saved = db.save_config(config); !saved) log_line(saved.error());
  return config;
}

}  // namespace ovrex::config
