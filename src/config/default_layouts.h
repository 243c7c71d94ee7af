#pragma once
// The built-in layouts: read once per process from the layouts file shipped beside the program,
// or from the program's own copy of that file (MultiviewerConfig::load_default_layouts).

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "config/custom_layout.h"

namespace ovrex::config {

// Where the layouts file is looked for, in order: for an executable at .../Dir/exe,
// .../Resources/assets/default-layouts.json (an application bundle's resources) and
// .../Dir/assets/default-layouts.json; always the relative assets/default-layouts.json (against
// the working directory). Without an executable path, only the last.
std::vector<std::filesystem::path> default_layout_candidates(
    const std::optional<std::filesystem::path>& executable);

// The first candidate that reads as UTF-8 text and decodes as a layout list, whatever it holds
// (an empty array gives no layouts); else the program's own copy; else nothing. Unreadable or
// undecodable candidates are passed over silently.
std::vector<CustomLayout> load_layouts_from_candidates(const std::vector<std::filesystem::path>& candidates);

// The program's own copy of assets/default-layouts.json, embedded at build time.
std::string_view embedded_default_layouts_text();

}  // namespace ovrex::config
