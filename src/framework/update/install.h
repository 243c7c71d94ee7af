#pragma once
// Installs a verified package: a gzip-compressed tar archive of a release's installation folder,
// carrying the release's manifest (install_manifest.h). Only a folder that a release created and
// marked is updated, and in it only the files the manifest lists:
// 1. Before anything is written, the installation folder must hold the manifest of this program
//    and nothing the manifest does not list; otherwise the install fails with
//    InstallError::NotUpdatable and nothing on disk changes.
// 2. The archive is unpacked into a fresh staging folder beside the installation
//    ("<folder>.update-staging-XXXXXX", with the installation folder's mode and owner). Every
//    entry is checked: relative paths only, no "..", regular files and folders only (no links,
//    devices or fifos). The unpacked release must carry its own manifest listing exactly its
//    files.
// 3. The files the installed manifest lists move aside into "<folder>.update-previous-XXXXXX"
//    (same mode and owner), then the new files move in, the manifest last. A file is never moved
//    over one that is in its place.
// 4. Any failure moves everything back where it was. Success removes both side folders and the
//    folders the old release's files leave empty.
// Nothing asks for more rights: a folder the user cannot write fails with the system's message.

#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.h"

namespace ovrex::framework::update {

enum class InstallError { Other = 0, NotUpdatable };

struct InstallHooks {
  // Called before each new file moves into the installation; a failure stops the installation
  // there, as a failed move would (tests use it).
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> before_move;
};

Status install_archive(std::string_view archive_bytes, const std::filesystem::path& install_dir,
                       const InstallHooks& hooks = {});

// The installation folder of the running program: the folder that holds its executable.
Result<std::filesystem::path> running_install_dir();

}  // namespace ovrex::framework::update
