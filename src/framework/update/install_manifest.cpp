/*
 * Parses and checks the installation manifest. parse_install_manifest turns its text into a
 * program name and a set of relative file paths, each passed through plain_relative_path.
 * read_installation uses that result to decide whether a folder may be replaced: it stats the
 * folder, checks the manifest with lstat, reads and parses it and requires the expected program
 * name. It then derives every ancestor folder of each listed file and walks the tree with
 * walk_folder, which fails on the first entry that is neither listed nor on the way to a listed
 * file. The first failure's text is returned, and nothing is written.
 */
#include "framework/update/install_manifest.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/fs.h"

namespace ovrex::framework::update {
namespace fs = std::filesystem;
namespace {

// Size limit passed to read_file when the manifest is read.
constexpr std::size_t kManifestMaxBytes = 1024 * 1024;

// Drops spaces, tabs and carriage returns at both ends, and an all-blank string gives an empty
// view, so a '\r' left by CRLF line ends never reaches a key or value.
std::string_view trimmed(std::string_view s) {
  const char* blanks = " \t\r";
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Bundles the fixed inputs of the recursive walk; it holds references, so it must not outlive
// read_installation's locals.
struct Walk {
  const fs::path& top;
  const InstallManifest& manifest;
  const std::set<fs::path>& folders;  // every folder on the way to a listed file
};

// Recurses depth-first, judging each entry by its path relative to top. symlink_status does not
// follow links, so a link to a file or folder falls into the last branches and fails. A folder
// fails if it is itself listed as a file or is not on the way to a listed file: with
// 'assets/fonts/a.ttf' listed, 'assets' and 'assets/fonts' pass but 'cache' does not. Only the
// top-level manifest counts as listed without being in files.
Status walk_folder(const Walk& w, const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const fs::path rel = p.lexically_relative(w.top);
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    const bool listed = w.manifest.files.count(rel) > 0 || rel == kInstallManifestName;
    if (fs::is_directory(st)) {
      if (w.manifest.files.count(rel)) return make_error(quoted(p) + " is listed in the manifest but is not a plain file");
      if (!w.folders.count(rel)) return make_error(quoted(p) + " was not installed by the release");
      if (auto ok = walk_folder(w, p); !ok) return ok;
    } else if (fs::is_regular_file(st)) {
      if (!listed) return make_error(quoted(p) + " was not installed by the release");
    } else if (listed) {
      return make_error(quoted(p) + " is listed in the manifest but is not a plain file");
    } else {
      return make_error(quoted(p) + " was not installed by the release");
    }
  }
  // An error from the iterator's constructor, its increment or symlink_status ends the loop and
  // lands here.
  if (ec) return make_error("Could not read the folder " + quoted(folder) + ": " + ec.message());
  return Status::success();
}

}  // namespace

// Splits on '/' after the prefix and suffix trims and rejects any part that is empty, '.' or '..'.
// Examples: './a/b/' gives 'a/b'; 'a//b' fails as malformed; 'a/../b' fails as leading out; './'
// is trimmed to '.' and fails.
Result<fs::path> plain_relative_path(std::string_view name) {
  const std::string shown(name);
  if (name.empty()) return make_error("an entry without a name");
  if (name.front() == '/') return make_error("an absolute path: " + shown);
  // The size must exceed 2, so a bare './' is not stripped here; its trailing slash goes next and
  // the remaining '.' is rejected.
  if (name.size() > 2 && name.substr(0, 2) == "./") name.remove_prefix(2);
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (name.empty() || name == ".") return make_error("a malformed path: " + shown);
  fs::path out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return make_error("a path leading out of its folder: " + shown);
    if (part.empty() || part == ".") return make_error("a malformed path: " + shown);
    out /= std::string(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// Reads line by line, counting from 1 for the error text. A line must be 'program: <name>' or
// 'file: <path>'. The key is trimmed, so ' file : x' is accepted, but a line without a colon is an
// error even if its text is 'file'. Duplicate file lines collapse in the set, and a line listing
// the manifest itself is dropped so files never holds it.
Result<InstallManifest> parse_install_manifest(std::string_view text) {
  InstallManifest m;
  bool has_program = false;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, nl));
    // A last line without '\n' consumes the rest of the text, which ends the loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    const std::size_t colon = line.find(':');
    const std::string_view key = colon == std::string_view::npos ? line : trimmed(line.substr(0, colon));
    const std::string_view value = colon == std::string_view::npos ? std::string_view() : trimmed(line.substr(colon + 1));
    if (key == "program" && colon != std::string_view::npos) {
      if (has_program) return make_error(where + "the program is named twice");
      if (value.empty()) return make_error(where + "the program has no name");
      m.program = std::string(value);
      has_program = true;
    } else if (key == "file" && colon != std::string_view::npos) {
      auto path = plain_relative_path(value);
      if (!path) return make_error(where + path.error());
      if (*path != kInstallManifestName) m.files.insert(*path);
    } else {
      return make_error(where + "expected \"program: <name>\" or \"file: <path>\"");
    }
  }
  if (!has_program) return make_error("it names no program");
  return m;
}

Result<InstallManifest> read_installation(const fs::path& folder) {
  // stat follows links, so the folder itself may be reached through one; the manifest below is
  // checked with lstat, so a link there is refused as not a plain file.
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) {
    return make_error("cannot find the installation folder " + quoted(folder) + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) return make_error(quoted(folder) + " is not a folder");
  const fs::path file = folder / kInstallManifestName;
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      return make_error(quoted(folder) + " holds no " + kInstallManifestName +
                        ", so it was not installed from a release archive");
    }
    return make_error("cannot read " + quoted(file) + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return make_error(quoted(file) + " is not a plain file");
  auto text = read_file(file, kManifestMaxBytes);
  if (!text) return make_error("cannot read " + quoted(file) + ": " + text.error());
  // read_file's value is optional; an empty one parses as empty text and fails as naming no
  // program.
  auto manifest = parse_install_manifest(text->value_or(std::string()));
  if (!manifest) return make_error(quoted(file) + " is not an installation manifest: " + manifest.error());
  if (manifest->program != kInstalledProgramName) {
    return make_error(quoted(file) + " belongs to the program '" + manifest->program + "', not '" +
                      kInstalledProgramName + "'");
  }
  // Collects every proper ancestor of each listed file, e.g. 'a/b/c.txt' adds 'a/b' and 'a', so
  // walk_folder accepts exactly the folders that lead to listed files.
  std::set<fs::path> folders;
  for (const auto& f : manifest->files) {
    for (fs::path p = f.parent_path(); !p.empty(); p = p.parent_path()) folders.insert(p);
  }
  if (auto ok = walk_folder(Walk{folder, *manifest, folders}, folder); !ok) return ok.failure();
  return manifest;
}

}  // namespace ovrex::framework::update
