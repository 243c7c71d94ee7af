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

// The text of a settings file (configuration, launchpad or layout file): read_file with the
// settings cap, then the UTF-8 check. nullopt when the file is missing, cannot be read (a folder,
// a FIFO or a device in its place, more than kSettingsFileMaxBytes, an I/O error) or is not
// valid UTF-8; the callers pass over such a file without a message.
std::optional<std::string> settings_file_text(const std::filesystem::path& file);

}  // namespace ovrex::config
