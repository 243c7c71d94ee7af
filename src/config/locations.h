#pragma once
// Where the program keeps its per-user files (XDG layout), and the executable-directory fallbacks
// used when there is no home directory. Nothing is cached: every call derives the path again.

#include <filesystem>
#include <optional>

namespace ovrex::config {

// Permission bits of the program's own per-user directories (they hold the database and a key file).
inline constexpr unsigned kPrivateDirMode = 0700;
// Permission bits of directories created next to the executable.
inline constexpr unsigned kSharedDirMode = 0777;

// `$XDG_CONFIG_HOME/ovrex` (default `<home>/.config/ovrex`); nullopt without a home directory.
std::optional<std::filesystem::path> base_dir();

// `$XDG_DATA_HOME/ovrex` (default `<home>/.local/share/ovrex`); nullopt without a home directory.
std::optional<std::filesystem::path> data_dir();

// The database file "quarn-ovrex.db": in the base directory (created), else next to the
// executable (its parent directory created).
std::filesystem::path database_path();

// base / name, creating that directory; else executable directory / name, created.
std::filesystem::path per_user_dir(const char* name);

}  // namespace ovrex::config
