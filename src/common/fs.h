#pragma once
// Small file-system helpers with explicit permission bits.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ovrex {

// Creates `dir` and every missing parent with `mode` (before the umask). An existing directory
// is no error; a non-directory in the way is.
Status make_dirs(const std::filesystem::path& dir, unsigned mode);

// Writes `contents` to `path` atomically: a temporary file in the same directory, flushed and
// renamed over the target, created with `mode`. A failure leaves the old file untouched.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents, unsigned mode);

// Size caps for whole-file reads of the program's own files.
inline constexpr std::size_t kSettingsFileMaxBytes = 16u * 1024u * 1024u;  // settings, layouts, launchpads
inline constexpr std::size_t kKeyFileMaxBytes = 4u * 1024u;                  // the secret key file

// Reads the whole of `path`. The file is opened non-blocking (a FIFO in its place returns at
// once), must be a regular file (links are followed: a link to a device is refused) and may hold
// at most `max_bytes`. A file that does not exist is no error: the value is empty. Anything else
// that stops the read is an error with the user's message text.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace ovrex
