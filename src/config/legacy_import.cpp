// The one-time import of the files of earlier versions, on a database without settings.

#include "common/host.h"
#include "common/log.h"
#include "config/database.h"
#include "config/launchpad.h"
#include "config/launchpad_json.h"
#include "config/legacy_config.h"
#include "config/legacy_files.h"
#include "config/locations.h"
#include "config/multiviewer_config.h"

namespace ovrex::config {
namespace {

// The launchpad files of a folder with one of the given extensions, in listing order; files that
// cannot be read and launchpad names the store refuses are passed over.
template <class Take>
void for_each_launchpad_file(const std::filesystem::path& dir, std::initializer_list<std::string_view> extensions,
                             Take take) {
  for (const auto& entry : list_entries(dir)) {
    bool wanted = false;
    for (auto ext : extensions) wanted = wanted || has_extension(entry, ext);
    if (!wanted) continue;
    auto text = settings_file_text(entry);
    if (!text) continue;
    auto launchpad = decode_launchpad_file(*text);
    if (!launchpad) continue;
    // The window's import refuses such a name too: its program output could not start under it.
    if (std::optional<std::string> fault = launchpad_name_fault(launchpad->name)) {
      log_line("Launchpad file " + entry.string() + " not imported: " + *fault);
      continue;
    }
    take(*launchpad);
  }
}

// An imported record is the whole configuration, its launchpad order included (which
// Database::save_config leaves alone); both are written or neither.
Status save_imported_config(Database& db, const MultiviewerConfig& config) {
  return db.write_transaction([&]() -> Status {
    if (Status saved = db.save_config(config); !saved) return saved;
    return db.save_launchpad_order(config.launchpad_order);
  });
}

std::filesystem::path pages_dir() {
  if (auto base = base_dir()) return *base / "pages";
  return executable_dir() / "pages";
}

}  // namespace

Status Database::migrate_from_json() {
  // A settings table that cannot be read is no empty one: importing would write over it.
  const Result<bool> populated = read_populated();
  if (!populated) return make_error("Failed to import the files of an earlier version: " + populated.error());
  if (*populated) return {};
  Status st = write_transaction([this]() -> Status {
    // Another process may have imported while this one waited for the write lock.
    const Result<bool> imported = read_populated();
    if (!imported) return imported.failure();
    if (*imported) return {};
    const auto builtin = default_layout_names();
    auto save_layout_unless_builtin = [&](const CustomLayout& layout) {
      if (!builtin.contains(layout.name)) (void)save_layout(layout);
    };

    // The configuration file: the per-user one, or the one next to the executable only when the
    // per-user one cannot be read.
    auto text = settings_file_text(MultiviewerConfig::config_path());
    if (!text) text = settings_file_text(MultiviewerConfig::legacy_config_path());
    if (text) {
      if (auto legacy = decode_legacy_config(*text)) {
        if (auto saved = save_imported_config(*this, *legacy); !saved) {
          log_line("Failed to import the configuration of an earlier version: " + saved.error());
        }
        for (const auto& layout : legacy->custom_layouts) save_layout_unless_builtin(layout);
      }
    }

    // Launchpad files: a later file replaces an earlier one of the same name.
    for_each_launchpad_file(MultiviewerConfig::launchpads_dir(), {"ovrexpad", "ovrexlaunchpad"},
                            [&](const MultiviewerLaunchpad& l) { (void)save_launchpad(l.name, l.layout, l.quadrant_sources); });

    // Page files only add names that are still missing. The folder is never created.
    const auto pages = pages_dir();
    std::error_code ec;
    if (std::filesystem::exists(pages, ec)) {
      for_each_launchpad_file(pages, {"ovrexpage"}, [&](const MultiviewerLaunchpad& l) {
        if (!get_launchpad(l.name)) (void)save_launchpad(l.name, l.layout, l.quadrant_sources);
      });
    }

    // Layout files replace same-named layouts of the configuration file.
    for (const auto& entry : list_entries(MultiviewerConfig::layouts_dir())) {
      if (!has_extension(entry, "json")) continue;
      auto layout_text = settings_file_text(entry);
      if (!layout_text) continue;
      if (auto layout = decode_layout(*layout_text)) save_layout_unless_builtin(*layout);
    }

    const Result<bool> configured = read_populated();
    if (!configured) return configured.failure();
    if (!*configured) {
      if (auto saved = save_imported_config(*this, MultiviewerConfig{}); !saved) return saved;
    }
    auto launchpads = load_launchpads();
    if (!launchpads) return make_error(launchpads.error());
    if (launchpads->empty()) {
      for (int i = 1; i <= 6; ++i) (void)create_launchpad("Launchpad " + std::to_string(i), "2x2");
    }
    return {};
  });
  if (!st) return make_error("Failed to import the files of an earlier version: " + st.error());
  return {};
}

}  // namespace ovrex::config
