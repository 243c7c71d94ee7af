#pragma once
// Where the layout dialogs read and write layouts. The per-user storage opens its own short-lived
// connection to the per-user database for every operation, so the designer and the multiviewer
// (two processes) see each other's changes at their next read.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/custom_layout.h"

namespace ovrex::designer {

struct LayoutStorage {
  // The custom layouts (rows named like a built-in layout left out).
  std::function<Result<std::vector<config::CustomLayout>>()> load_layouts;
  // The stored layout of that name, else the built-in one; none when neither exists.
  std::function<Result<std::optional<config::CustomLayout>>(std::string_view name)> find_layout;
  // Inserts the layout or replaces the boxes of the one with its name (the name is not checked).
  std::function<Status(const config::CustomLayout& layout)> save_layout;
  // A new empty layout; refuses blank, built-in and existing names.
  std::function<Status(std::string_view name)> create_layout;
  std::function<Status(std::string_view name)> delete_layout;
  std::function<bool(std::string_view name)> is_built_in_name;
  // The folder the import dialog starts in.
  std::function<std::filesystem::path()> layouts_dir;

  static LayoutStorage per_user();
};

// Writes `layout` as indented JSON to `path`, replacing an existing file only once the new one is
// complete (a temporary file in the same folder renamed over it). Error: "Failed to write export
// file: " and the system's description.
Status export_layout_file(const config::CustomLayout& layout, const std::filesystem::path& path);

}  // namespace ovrex::designer
