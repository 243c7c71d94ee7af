#pragma once
// The peer-node secret key lives in a file of its own, readable only by the user (mode 0600), as
// SSH keeps private keys; the settings table keeps the key pair with an empty secret. The secret
// is never written to the log.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ovrex::config {

inline constexpr unsigned kSecretKeyFileMode = 0600;

// The file's whole contents; nullopt when it is missing or cannot be read.
std::optional<std::string> read_secret_key(const std::filesystem::path& file);

// Stores `secret` (replacing the file atomically, mode 0600). A file that already holds exactly
// this secret with mode 0600 is left alone.
Status write_secret_key(const std::filesystem::path& file, std::string_view secret);

// Removes the file; a missing file is no error.
Status remove_secret_key(const std::filesystem::path& file);

}  // namespace ovrex::config
