#pragma once
// Reading the files of earlier versions of the program: folder listings and whole text files.
// Every failure is silent; the caller just gets less.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrex::config {

// True when the file name's extension (the text after its last dot; a name that begins with its
// only dot has none) equals `extension`, ignoring the case of ASCII letters.
bool has_extension(const std::filesystem::path& file, std::string_view extension);

// The entries of `dir` in the order the listing returns them; empty when it cannot be listed.
std::vector<std::filesystem::path> list_entries(const std::filesystem::path& dir);

// The whole file as UTF-8 text; nullopt when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& file);

}  // namespace ovrex::config
