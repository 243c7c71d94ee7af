#pragma once
// Small file-system helpers with explicit permission bits.

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace ovrex {

// Creates `dir` and every missing parent with `mode` (before the umask). An existing directory
// is no error; a non-directory in the way is.
Status make_dirs(const std::filesystem::path& dir, unsigned mode);

// Writes `contents` to `path` atomically: a temporary file in the same directory, flushed and
// renamed over the target, created with `mode`. A failure leaves the old file untouched.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents, unsigned mode);

}  // namespace ovrex
