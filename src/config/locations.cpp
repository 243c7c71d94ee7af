/*
 * Derives the program's per-user paths from the XDG variables and the home directory, and falls
 * back to the executable's directory. Functions that return a directory also try to create it,
 * ignore failure and return the path anyway.
 */
#include "config/locations.h"

#include "common/fs.h"
#include "common/host.h"

namespace ovrex::config {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* fallback_under_home) {
  auto home = home_dir();
  // Without a home directory the result is nullopt even when the XDG variable is set.
  if (!home) return std::nullopt;
  if (auto value = host().env_var(variable); value && !value->empty()) {
    std::filesystem::path p(*value);
    // A relative value such as "cfg" is ignored and the home fallback is used.
    if (p.is_absolute()) return p / "ovrex";
  }
  return *home / fallback_under_home / "ovrex";
}

}  // namespace

std::optional<std::filesystem::path> base_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path database_path() {
  if (auto base = base_dir()) {
    (void)make_dirs(*base, kPrivateDirMode);
    // The path is returned even when make_dirs failed; opening the database then surfaces the
    // problem.
    return *base / "quarn-ovrex.db";
  }
  auto path = executable_dir() / "quarn-ovrex.db";
  (void)make_dirs(path.parent_path(), kSharedDirMode);
  return path;
}

std::filesystem::path per_user_dir(const char* name) {
  if (auto base = base_dir()) {
    auto dir = *base / name;
    (void)make_dirs(dir, kPrivateDirMode);
    return dir;
  }
  auto dir = executable_dir() / name;
  (void)make_dirs(dir, kSharedDirMode);
  return dir;
}

}  // namespace ovrex::config
