#pragma once
// The logos directory as the designer uses it: the pictures offered for reuse, free names for
// copies, and copying a picked file in without ever overwriting one already there.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace ovrex::designer {

// A file name split at its last dot. A name without a dot, or whose only dot is its first
// character, has no extension.
struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};
NameParts split_name(const std::string& name);

// The name of the n-th numbered copy: "stem-n.ext" or "stem-n".
std::string numbered_name(const NameParts& parts, int n);

// True for a name whose extension is png, jpg, jpeg, bmp or gif (any letter case).
bool is_picture_name(const std::string& name);

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(const std::string& bytes);

// Up to `limit` picture names of the directory, newest modification time first (stable for
// equal times; an entry whose time cannot be read sorts last). Empty when it cannot be listed.
std::vector<std::string> recent_logos(const std::filesystem::path& dir, std::size_t limit = 6);

// Copies one regular file's contents and permission bits to `target`, which is created here and
// must not exist (a clone where the file system offers one, else an in-kernel copy, else a plain
// copy). On failure nothing is left at `target`. The error tells whether the target existed.
enum class CopyError { TargetExists, Other };
struct CopyFailure {
  CopyError kind;
  std::string message;
};
std::optional<CopyFailure> copy_new_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Copies `picked` into `dir` under its own name, or the first free numbered name when that is
// taken. Returns the name stored, or the reason nothing was copied.
Result<std::string> import_logo(const std::filesystem::path& picked, const std::filesystem::path& dir);

}  // namespace ovrex::designer
