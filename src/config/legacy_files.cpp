/*
 * Small filesystem helpers for the files of earlier versions; each one turns a failure into an
 * empty or absent result instead of an error.
 */
#include "config/legacy_files.h"

#include "common/fs.h"
#include "common/utf8.h"

namespace ovrex::config {

bool has_extension(const std::filesystem::path& file, std::string_view extension) {
  const std::string name = file.filename().string();
  const auto dot = name.rfind('.');
  // ".json" has no extension here, while "a.b.JSON" compares only "JSON"; only ASCII A–Z are
  // folded, other bytes must match exactly.
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.size() != extension.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(ext[i]) != lower(extension[i])) return false;
  }
  return true;
}

std::vector<std::filesystem::path> list_entries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return entries;
  // A failed step ends the listing but keeps the entries already gathered.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  return entries;
}

std::optional<std::string> settings_file_text(const std::filesystem::path& file) {
  auto read = read_file(file, kSettingsFileMaxBytes);
  // A read error, an absent value and invalid UTF-8 all collapse into the same nullopt.
  if (!read || !read->has_value() || !is_valid_utf8(**read)) return std::nullopt;
  return std::move(*read).value();
}

}  // namespace ovrex::config
