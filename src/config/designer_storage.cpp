#include "config/designer_storage.h"

#include <algorithm>

#include "common/log.h"
#include "config/database.h"
#include "config/legacy_config.h"
#include "config/legacy_files.h"

namespace ovrex::config::designer_storage {
namespace {

// The layouts of earlier versions, in the order in which a later one replaces an earlier one. A
// name stored before the import (a row that does not read: the import runs only while no custom
// row reads) keeps its row.
Status import_legacy_layouts(Database& db, const std::unordered_set<std::string>& builtin,
                             const std::vector<std::string>& stored) {
  auto save = [&](const CustomLayout& layout) {
    if (builtin.contains(layout.name)) return;
    if (std::find(stored.begin(), stored.end(), layout.name) != stored.end()) return;
    (void)db.save_layout(layout);
  };
  for (const auto& file : {MultiviewerConfig::config_path(), MultiviewerConfig::legacy_config_path()}) {
    if (auto text = settings_file_text(file)) {
      for (const auto& layout : legacy_custom_layouts(*text)) save(layout);
    }
  }
  for (const auto& entry : list_entries(MultiviewerConfig::layouts_dir())) {
    if (!has_extension(entry, "json")) continue;
    auto text = settings_file_text(entry);
    if (!text) continue;
    if (auto layout = decode_layout(*text)) save(*layout);
  }
  return {};
}

}  // namespace

Result<StoredLayouts> load_stored_layouts(Database& db) {
  auto layouts = MultiviewerConfig::load_stored_custom_layouts(db);
  if (!layouts || !layouts->layouts.empty()) return layouts;
  const auto builtin = Database::default_layout_names();
  Status st = db.write_transaction([&]() -> Status {
    // Another process may have imported them while this one waited for the write lock.
    auto current = MultiviewerConfig::load_stored_custom_layouts(db);
    if (!current) return make_error(current.error());
    if (!current->layouts.empty()) return {};
    return import_legacy_layouts(db, builtin, current->unreadable);
  });
  if (!st) log_line("Failed to import layouts of an earlier version: " + st.error());
  return MultiviewerConfig::load_stored_custom_layouts(db);
}

Result<std::vector<CustomLayout>> load_layouts(Database& db) {
  Result<StoredLayouts> stored = load_stored_layouts(db);
  if (!stored) return stored.failure();
  return std::move(stored->layouts);
}

Result<std::vector<CustomLayout>> load_layouts() {
  auto db = Database::open();
  if (!db) return make_error(db.error());
  return load_layouts(*db);
}

Status delete_layout(std::string_view name) {
  if (Database::default_layout_names().contains(std::string(name))) return make_error("Cannot delete built-in layout");
  auto db = Database::open();
  if (!db) return make_error(db.error());
  return db->delete_layout(name);
}

}  // namespace ovrex::config::designer_storage
