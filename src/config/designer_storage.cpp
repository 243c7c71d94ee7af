#include "config/designer_storage.h"

#include "common/log.h"
#include "config/database.h"
#include "config/legacy_config.h"
#include "config/legacy_files.h"

namespace ovrex::config::designer_storage {
namespace {

// The layouts of earlier versions, in the order in which a later one replaces an earlier one.
Status import_legacy_layouts(Database& db, const std::unordered_set<std::string>& builtin) {
  auto save = [&](const CustomLayout& layout) {
    if (!builtin.contains(layout.name)) (void)db.save_layout(layout);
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

Result<std::vector<CustomLayout>> load_layouts(Database& db) {
  auto layouts = MultiviewerConfig::load_custom_layouts_from_dir(db);
  if (!layouts || !layouts->empty()) return layouts;
  const auto builtin = Database::default_layout_names();
  Status st = db.write_transaction([&]() -> Status {
    // Another process may have imported them while this one waited for the write lock.
    auto current = MultiviewerConfig::load_custom_layouts_from_dir(db);
    if (!current) return make_error(current.error());
    if (!current->empty()) return {};
    return import_legacy_layouts(db, builtin);
  });
  if (!st) log_line("Failed to import layouts of an earlier version: " + st.error());
  return MultiviewerConfig::load_custom_layouts_from_dir(db);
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
