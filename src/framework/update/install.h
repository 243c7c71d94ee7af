#pragma once
// Installs a verified package: a gzip-compressed tar archive holding the contents of the
// installation folder. It is unpacked into a staging folder beside the installation folder
// ("<folder>.update-staging"), and swapped in by rename: the installation moves aside to
// "<folder>.update-previous", the staging folder takes its name, and the previous folder is
// removed. Every entry is checked first: relative paths only, no "..", regular files and folders
// only (no links, devices or fifos); any violation fails the install and leaves the installation
// untouched. Nothing asks for more rights: a folder the user cannot write fails with the
// system's message.

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace ovrex::framework::update {

Status install_archive(std::string_view archive_bytes, const std::filesystem::path& install_dir);

// The installation folder of the running program: the folder that holds its executable.
Result<std::filesystem::path> running_install_dir();

}  // namespace ovrex::framework::update
