/*
 * Builds the list of built-in layouts by trying each candidate path in turn, decoding the first
 * file that reads and parses, and falling back to the embedded copy. load_default_layouts keeps
 * the result in a function-local static, so the search runs only on the first call.
 */
#include "config/default_layouts.h"

#include <optional>
#include <string>

#include "common/host.h"
#include "config/legacy_files.h"
#include "config/multiviewer_config.h"

namespace ovrex::config {
namespace {

// A bare name such as "exe" has an empty parent, so the name itself stands in as the directory.
std::filesystem::path parent_or_self(const std::filesystem::path& p) {
  std::filesystem::path parent = p.parent_path();
  return parent.empty() ? p : parent;
}

}  // namespace

std::vector<std::filesystem::path> default_layout_candidates(
    const std::optional<std::filesystem::path>& executable) {
  std::vector<std::filesystem::path> candidates;
  if (executable) {
    const std::filesystem::path dir = parent_or_self(*executable);
    // For /Apps/X.app/Contents/MacOS/x, dir is .../MacOS and this gives
    // /Apps/X.app/Contents/Resources/assets/default-layouts.json.
    candidates.push_back(parent_or_self(dir) / "Resources" / "assets" / "default-layouts.json");
    candidates.push_back(dir / "assets" / "default-layouts.json");
  }
  candidates.emplace_back("assets/default-layouts.json");
  return candidates;
}

std::vector<CustomLayout> load_layouts_from_candidates(const std::vector<std::filesystem::path>& candidates) {
  for (const std::filesystem::path& candidate : candidates) {
    const std::optional<std::string> text = settings_file_text(candidate);
    // A file that does not decode is passed over just like a missing one, so a broken shipped file
    // falls through to the next candidate.
    if (!text) continue;
    Result<std::vector<CustomLayout>> layouts = decode_layout_list(*text);
    if (layouts) return std::move(layouts).value();
  }
  // Reached only when no candidate decoded; if the embedded text fails too, the list is empty.
  Result<std::vector<CustomLayout>> own = decode_layout_list(embedded_default_layouts_text());
  if (own) return std::move(own).value();
  return {};
}

std::vector<CustomLayout> MultiviewerConfig::load_default_layouts() {
  // The process's built-in list: filled by the first request (concurrent first requests wait
  // for it), never changed afterwards; every request gets a copy.
  static const std::vector<CustomLayout> DEFAULT_LAYOUTS =
      load_layouts_from_candidates(default_layout_candidates(host().executable_path()));
  return DEFAULT_LAYOUTS;
}

}  // namespace ovrex::config
