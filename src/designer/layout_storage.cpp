/*
 * Builds the per-user LayoutStorage by filling each function member with a lambda over the
 * database, the designer storage helpers and the multiviewer config, and writes exported layouts
 * to disk. Each database lambda opens the database anew and returns an open failure unchanged.
 */
#include "designer/layout_storage.h"

#include "common/fs.h"
#include "config/database.h"
#include "config/designer_storage.h"
#include "config/multiviewer_config.h"

namespace ovrex::designer {

using config::CustomLayout;
using config::Database;

LayoutStorage LayoutStorage::per_user() {
  LayoutStorage s;
  s.load_layouts = [] { return config::designer_storage::load_layouts(); };
  s.find_layout = [](std::string_view name) -> Result<std::optional<CustomLayout>> {
    {
      auto db = Database::open();
      // A database that cannot be opened fails the lookup without falling back to the built-in
      // layouts.
      if (!db) return db.failure();
      if (auto stored = db.value().get_layout(name)) return stored;
    }
    for (CustomLayout& built_in : config::MultiviewerConfig::load_default_layouts())
      if (built_in.name == name) return std::optional<CustomLayout>(std::move(built_in));
    return std::optional<CustomLayout>();
  };
  s.save_layout = [](const CustomLayout& layout) -> Status {
    auto db = Database::open();
    if (!db) return db.failure();
    return db.value().save_layout(layout);
  };
  s.create_layout = [](std::string_view name) -> Status {
    auto db = Database::open();
    if (!db) return db.failure();
    return db.value().create_layout(name);
  };
  s.delete_layout = [](std::string_view name) { return config::designer_storage::delete_layout(name); };
  s.is_built_in_name = [](std::string_view name) {
    // Built-in names come from the database's default list and are compared as exact strings.
    return Database::default_layout_names().count(std::string(name)) > 0;
  };
  s.layouts_dir = [] { return config::MultiviewerConfig::layouts_dir(); };
  return s;
}

Status export_layout_file(const CustomLayout& layout, const std::filesystem::path& path) {
  // The export file gets mode 0644, writable by its owner and readable by everyone.
  const Status written = write_file_atomic(path, config::encode_layout_pretty(layout), 0644);
  if (!written) return make_error("Failed to write export file: " + written.error());
  return {};
}

}  // namespace ovrex::designer
