#pragma once
// Things that can stand where the program expects a regular file: a FIFO (opening it blocks a
// plain reader), a folder, a link to /dev/zero (endless) and a file larger than a reader's cap.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace ovrex::test {

enum class SpecialFile { Fifo, Folder, DevZeroLink, Oversized };

// Every kind, for tables of cases.
std::vector<SpecialFile> all_special_files();
std::string special_file_name(SpecialFile kind);

// Puts `kind` at `path` (its parent folder is created). An oversized file holds `cap` + 1 bytes
// of "x".
void make_special_file(const std::filesystem::path& path, SpecialFile kind, std::size_t cap);

// True while `path` is still the thing make_special_file put there (same type; an oversized file
// with the same size).
bool special_file_intact(const std::filesystem::path& path, SpecialFile kind, std::size_t cap);

}  // namespace ovrex::test
