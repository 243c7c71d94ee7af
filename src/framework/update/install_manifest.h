#pragma once
// The mark of an installation the update service may replace: a manifest file that the release
// archive places at the top of the installation folder. It names the program and lists, one per
// line, every file the release installed (paths relative to the folder):
//
//   program: quarn-ovrex
//   file: quarn-ovrex
//   file: assets/fonts/DejaVuSans.ttf
//
// Blank lines and lines starting with "#" are ignored. The manifest itself need not be listed.
// A folder is an installation of this program when it holds such a manifest naming
// "quarn-ovrex" and nothing else: every file in it is listed (or is the manifest) and every
// folder in it leads to a listed file. Anywhere else (a folder without the mark, a folder with
// files of other origins, a package manager's folder, a build tree) nothing may be replaced.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ovrex::framework::update {

inline constexpr const char* kInstallManifestName = "ovrex-install-manifest.txt";
inline constexpr const char* kInstalledProgramName = "quarn-ovrex";

struct InstallManifest {
  std::string program;
  std::set<std::filesystem::path> files;  // relative paths of plain names, the manifest excluded
};

// Parses a manifest's text; the error names the offending line.
Result<InstallManifest> parse_install_manifest(std::string_view text);

// A relative path of plain names (no empty name, ".", ".." or leading "/"); a leading "./" and
// trailing slashes are dropped. Used for archive entries and manifest lines alike.
Result<std::filesystem::path> plain_relative_path(std::string_view name);

// Reads the manifest of `folder` and checks that the folder holds nothing it does not list. The
// error text says why the folder is not such an installation.
Result<InstallManifest> read_installation(const std::filesystem::path& folder);

}  // namespace ovrex::framework::update
