#include "config/default_layouts.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/host.h"
#include "common/utf8.h"
#include "config/multiviewer_config.h"

namespace ovrex::config {
namespace {

std::filesystem::path parent_or_self(const std::filesystem::path& p) {
  std::filesystem::path parent = p.parent_path();
  return parent.empty() ? p : parent;
}

// The whole file as UTF-8 text; nothing for a missing or unreadable file, a directory, or
// bytes that are not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

std::vector<std::filesystem::path> default_layout_candidates(
    const std::optional<std::filesystem::path>& executable) {
  std::vector<std::filesystem::path> candidates;
  if (executable) {
    const std::filesystem::path dir = parent_or_self(*executable);
    candidates.push_back(parent_or_self(dir) / "Resources" / "assets" / "default-layouts.json");
    candidates.push_back(dir / "assets" / "default-layouts.json");
  }
  candidates.emplace_back("assets/default-layouts.json");
  return candidates;
}

std::vector<CustomLayout> load_layouts_from_candidates(const std::vector<std::filesystem::path>& candidates) {
  for (const std::filesystem::path& candidate : candidates) {
    const std::optional<std::string> text = read_utf8_file(candidate);
    if (!text) continue;
    Result<std::vector<CustomLayout>> layouts = decode_layout_list(*text);
    if (layouts) return std::move(layouts).value();
  }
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
