#pragma once
// The layout designer's storage operations (MVDesignerApp::load_layouts and
// MVDesignerApp::delete_layout). They use no designer state: each opens its own short-lived
// connection to the per-user database, so the designer process, its dialogs and the multiviewer
// all call them.

#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/multiviewer_config.h"

namespace ovrex::config {

class Database;

namespace designer_storage {

// The custom layouts (built-in names left out). When there is none, the layouts of earlier
// versions are imported first: the "custom_layouts" of the per-user configuration file, then of
// the one next to the executable, then every "*.json" layout file of the layouts folder (a later
// source replaces an earlier one of the same name; built-in names are skipped; unreadable sources
// are passed over silently, and so is a name whose stored row does not read; a failed import is
// written to standard error). The errors are those of Database::open and Database::load_layouts;
// the run modes stop with them.
Result<std::vector<CustomLayout>> load_layouts();
// The same on a connection the caller already holds.
Result<std::vector<CustomLayout>> load_layouts(Database& db);
// The same with the names of the custom rows that do not read. The import runs while no custom
// row reads, and never writes over a stored row.
Result<StoredLayouts> load_stored_layouts(Database& db);

// Deletes a custom layout. Errors: "Cannot delete built-in layout" (the database is not touched),
// the error of Database::open, and those of Database::delete_layout.
Status delete_layout(std::string_view name);

}  // namespace designer_storage
}  // namespace ovrex::config
