/*
 * Installs a new release from a tar package held in memory into an existing installation folder.
 * install_archive reads the installed manifest, unpacks the package into a staging folder beside
 * the installation and checks the unpacked manifest and the files it lists. swap_files then moves
 * the old release's files into a second side folder and the new ones into place, recording each
 * step so a failure can undo them newest first. Everything created takes the installation folder's
 * owner and mode, renames into the installation never overwrite what appeared meanwhile, and
 * staging is removed on every return.
 */
#include "framework/update/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "framework/update/install_manifest.h"

namespace ovrex::framework::update {
namespace fs = std::filesystem;
namespace {

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Every file-system error here takes the form "<what> '<path>': <system message>".
std::string sys_error(const std::string& what, const fs::path& path, int err) {
  return what + " '" + path.string() + "': " + std::strerror(err);
}

// The installation folder's owner and permission bits, given to everything the install creates.
struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0755;
};

Status give_owner_fd(int fd, const Owner& owner, const fs::path& path) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return make_error(sys_error("Could not inspect", path, errno));
  // fchown is skipped when owner and group already match.
  if ((st.st_uid != owner.uid || st.st_gid != owner.gid) && ::fchown(fd, owner.uid, owner.gid) != 0) {
    return make_error(sys_error("Could not give the installation's owner to", path, errno));
  }
  return Status::success();
}

// Gives a folder the installation folder's owner and mode.
Status give_owner_dir(const fs::path& dir, const Owner& owner) {
  // O_NOFOLLOW makes opening fail on a symbolic link, so owner and mode go to the folder itself,
  // never through a link.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return make_error(sys_error("Could not open the folder", dir, errno));
  Status status = give_owner_fd(fd, owner, dir);
  if (status && ::fchmod(fd, owner.mode) != 0) status = make_error(sys_error("Could not set the mode of", dir, errno));
  ::close(fd);
  return status;
}

// A new, empty folder beside the installation, named "<folder><infix>XXXXXX".
Result<fs::path> make_side_folder(const fs::path& install_dir, const char* infix, const Owner& owner) {
  // mkdtemp fills in the six X's in place and creates the folder with owner-only access, which
  // give_owner_dir then widens. Sitting beside the installation keeps it on the same file system,
  // which rename needs.
  std::string name = install_dir.string() + infix + "XXXXXX";
  if (!::mkdtemp(name.data())) return make_error(sys_error("Could not create a folder beside", install_dir, errno));
  fs::path dir = name;
  if (auto ok = give_owner_dir(dir, owner); !ok) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok.failure();
  }
  return dir;
}

// Creates the missing folders of `rel`'s parents under `top`; `made` receives each one created.
Status make_parents(const fs::path& top, const fs::path& rel, const Owner* owner, std::vector<fs::path>* made) {
  fs::path dir = top;
  for (const auto& part : rel.parent_path()) {
    dir /= part;
    // Without an owner the folder is private (0700), as in the side folder for old files; with one
    // it takes the installation's mode and owner.
    if (::mkdir(dir.c_str(), owner ? owner->mode : 0700) == 0) {
      if (made) made->push_back(dir);
      if (owner) {
        if (auto ok = give_owner_dir(dir, *owner); !ok) return ok;
      }
      continue;
    }
    if (errno != EEXIST) return make_error(sys_error("Could not create the folder", dir, errno));
    struct stat st{};
    // An existing entry counts only if it is a real folder; lstat keeps a link to a folder from
    // counting.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return make_error("'" + dir.string() + "' is in the way of a folder of the new version; it was left alone");
    }
  }
  return Status::success();
}

// Renames without ever replacing what is at `to`.
int move_no_replace(const fs::path& from, const fs::path& to) {
  // With RENAME_NOREPLACE the kernel fails with EEXIST if anything is at `to`, in the same step as
  // the rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS mean the flag is unsupported; any other error is returned as it is.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: check, then rename.
  struct stat st{};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// One change made to the installation, undone in reverse order on failure.
struct Step {
  // Moved is undone by renaming `to` back to `from`; MadeFolder by removing the folder it created.
  enum Kind { Moved, MadeFolder } kind;
  fs::path from, to;  // MadeFolder: `to` is the folder
};

Status extract(std::string_view bytes, const fs::path& staging, const Owner& owner) {
  std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
  if (!a) return make_error("Could not read the update package");
  // Only tar is accepted, compressed or not.
  archive_read_support_filter_all(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return make_error(std::string("Could not read the update package: ") + archive_error_string(a.get()));
  }
  archive_entry* entry = nullptr;
  bool any = false;
  while (true) {
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      const char* e = archive_error_string(a.get());
      return make_error(std::string("Could not read the update package: ") + (e ? e : "damaged archive"));
    }
    const char* raw = archive_entry_pathname(entry);
    const std::string shown = raw ? raw : "";
    // A "./" root entry is skipped only when it is a folder; any other entry so named falls to
    // plain_relative_path.
    if (shown == "." || shown == "./") {
      if (archive_entry_filetype(entry) == AE_IFDIR) continue;  // the top folder itself
    }
    auto rel = plain_relative_path(shown);
    if (!rel) return make_error("The update package holds " + rel.error());
    // Hard and symbolic links are refused, so staging holds only regular files and folders.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
      return make_error("The update package holds a link, which is not allowed: " + shown);
    }
    mode_t type = archive_entry_filetype(entry);
    // Permissions keep at most rwxr-xr-x: group and other write and the setuid, setgid and sticky
    // bits are dropped; 0600 is added at open so the owner can always write.
    mode_t perm = archive_entry_perm(entry) & 0755;
    fs::path target = staging / *rel;
    if (type == AE_IFDIR) {
      if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
        return make_error(sys_error("Could not create the folder", target, errno));
      }
      struct stat st{};
      // lstat afterwards catches a non-folder already at that name, which mkdir's EEXIST alone
      // would hide.
      if (::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return make_error("The update package holds a folder where a file is: " + shown);
      }
      continue;
    }
    if (type != AE_IFREG) {
      return make_error("The update package holds an entry that is neither a file nor a folder: " + shown);
    }
    // Parent folders come from the archive's own folder entries or are made here, inside staging.
    fs::path parent = staging;
    for (const auto& part : rel->parent_path()) {
      parent /= part;
      if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
        return make_error(sys_error("Could not create the folder", parent, errno));
      }
      struct stat st{};
      if (::lstat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return make_error("The update package holds a folder where a file is: " + shown);
      }
    }
    // O_EXCL fails on a name the package holds twice, and O_NOFOLLOW refuses to write through a
    // link.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm | 0600);
    if (fd < 0) return make_error(sys_error("Could not create the file", target, errno));
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    Status status = Status::success();
    while (true) {
      int r = archive_read_data_block(a.get(), &buf, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r != ARCHIVE_OK) {
        status = make_error(std::string("Could not read the update package: ") + archive_error_string(a.get()));
        break;
      }
      // Each block carries its own offset; seeking there places data correctly even when blocks
      // skip ahead.
      if (::lseek(fd, offset, SEEK_SET) < 0) {
        status = make_error(sys_error("Could not write the file", target, errno));
        break;
      }
      const char* p = static_cast<const char*>(buf);
      while (size > 0) {
        ssize_t w = ::write(fd, p, size);
        if (w < 0) {
          // An interrupted write is retried, and a short write continues from where it stopped.
          if (errno == EINTR) continue;
          status = make_error(sys_error("Could not write the file", target, errno));
          break;
        }
        p += w;
        size -= static_cast<size_t>(w);
      }
      if (!status) break;
    }
    if (status) status = give_owner_fd(fd, owner, target);
    // Flushed to disk before the file counts, so the staged copy is complete on disk before it is
    // moved.
    if (status && ::fsync(fd) != 0) status = make_error(sys_error("Could not write the file", target, errno));
    ::close(fd);
    if (!status) return status;
    any = true;
  }
  if (!any) return make_error("The update package holds no files");
  return Status::success();
}

// Moves every step back, newest first; false when something could not be put back.
bool roll_back(const std::vector<Step>& steps) {
  bool complete = true;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (it->kind == Step::MadeFolder) {
      ::rmdir(it->to.c_str());  // a folder someone else filled meanwhile stays
    } else if (move_no_replace(it->to, it->from) != 0) {
      complete = false;  // something took its place meanwhile: it is left alone
    }
  }
  return complete;
}

// The release's files in the order they move: the manifest last.
std::vector<fs::path> moving_order(const std::set<fs::path>& files) {
  // std::set orders paths element by element, so each parent comes before its children. With the
  // manifest appended last, the new manifest appears in the installation only after all its files
  // have.
  std::vector<fs::path> out(files.begin(), files.end());
  out.emplace_back(kInstallManifestName);
  return out;
}

Status check_package(const fs::path& staging, InstallManifest& manifest) {
  struct stat st{};
  // Checked first, so an archive that is no release gets a clear message rather than a parse
  // error.
  if (::lstat((staging / kInstallManifestName).c_str(), &st) != 0) {
    return make_error(std::string("The update package holds no ") + kInstallManifestName +
                      ", so it is not a release archive of " + kInstalledProgramName);
  }
  auto fresh = read_installation(staging);
  if (!fresh) {
    return make_error("The update package is not a release archive of " + std::string(kInstalledProgramName) + ": " +
                      fresh.error());
  }
  for (const auto& f : fresh->files) {
    // Each listed file must be a regular file in staging; files the manifest does not list are
    // never moved.
    if (::lstat((staging / f).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return make_error("The update package lacks the file '" + f.string() + "' that its manifest lists");
    }
  }
  manifest = std::move(*fresh);
  return Status::success();
}

// Replaces the installed release's files in `dir` by the new ones unpacked in `staging`; on
// failure everything is moved back.
Status swap_files(const fs::path& dir, const InstallManifest& installed, const fs::path& staging,
                  const InstallManifest& fresh, const Owner& owner, const InstallHooks& hooks) {
  // Holds the old files while the new ones move in; removed on success or full rollback, kept and
  // named in the error when rollback is incomplete.
  auto previous = make_side_folder(dir, ".update-previous-", owner);
  if (!previous) return previous.failure();
  std::vector<Step> steps;
  auto fail = [&](std::string text) -> Status {
    std::error_code ec;
    if (roll_back(steps)) {
      fs::remove_all(*previous, ec);
    } else {
      text += "; the files that could not be put back are in '" + previous->string() + "'";
    }
    return make_error(std::move(text));
  };
  for (const auto& rel : moving_order(installed.files)) {
    const fs::path from = dir / rel;
    struct stat st{};
    if (::lstat(from.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // already gone: nothing to keep
      return fail(sys_error("Could not inspect", from, errno));
    }
    if (!S_ISREG(st.st_mode)) return fail("'" + from.string() + "' changed during the installation; it was left alone");
    if (auto ok = make_parents(*previous, rel, nullptr, nullptr); !ok) return fail(ok.error());
    const fs::path to = *previous / rel;
    // The target lies in the freshly made side folder, so a plain rename is used.
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(sys_error("Could not move aside", from, errno));
    steps.push_back({Step::Moved, from, to});
  }
  for (const auto& rel : moving_order(fresh.files)) {
    std::vector<fs::path> made;
    Status parents = make_parents(dir, rel, &owner, &made);
    // Recorded before the check, so folders made before a failure inside make_parents are still
    // removed on rollback.
    for (const auto& m : made) steps.push_back({Step::MadeFolder, {}, m});
    if (!parents) return fail(parents.error());
    const fs::path from = staging / rel;
    const fs::path to = dir / rel;
    if (hooks.before_move) {
      // Runs once per file just before its move; an error from it rolls back everything done so
      // far.
      if (auto ok = hooks.before_move(from, to); !ok) return fail(ok.error());
    }
    if (move_no_replace(from, to) != 0) {
      if (errno == EEXIST) return fail("'" + to.string() + "' appeared during the installation; it was left alone");
      return fail(sys_error("Could not move the new version into place", to, errno));
    }
    steps.push_back({Step::Moved, from, to});
  }
  // Folders that only held files of the old release and are empty now go; anything else stays.
  std::set<fs::path> emptied;
  for (const auto& rel : installed.files) {
    for (fs::path p = rel.parent_path(); !p.empty(); p = p.parent_path()) emptied.insert(p);
  }
  // Reverse order visits deeper folders first ("a/b" before "a"); rmdir just fails on any that
  // still hold something, new-release files included.
  for (auto it = emptied.rbegin(); it != emptied.rend(); ++it) ::rmdir((dir / *it).c_str());
  std::error_code ec;
  fs::remove_all(*previous, ec);
  return Status::success();
}

}  // namespace

Status install_archive(std::string_view archive_bytes, const fs::path& install_dir_in, const InstallHooks& hooks) {
  // Trailing separators are stripped, so "/opt/x/" becomes "/opt/x" and the side folders land
  // beside it as "/opt/x.update-staging-XXXXXX", not inside it.
  fs::path install_dir = install_dir_in;
  while (install_dir.has_relative_path() && !install_dir.has_filename()) install_dir = install_dir.parent_path();
  // The mark is checked before anything is written.
  auto installed = read_installation(install_dir);
  // A failed read is reported as NotUpdatable, the one error here callers can tell apart by kind,
  // before anything is written.
  if (!installed) return make_error(InstallError::NotUpdatable, installed.error());
  struct stat st{};
  // stat rather than lstat: a linked installation path takes the owner and mode of the folder it
  // leads to, special bits included.
  if (::stat(install_dir.c_str(), &st) != 0) {
    return make_error(sys_error("Cannot find the installation folder", install_dir, errno));
  }
  const Owner owner{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
  auto staging = make_side_folder(install_dir, ".update-staging-", owner);
  if (!staging) return staging.failure();
  // Removes staging on every return, success included, when only leftovers remain; the reference
  // stays valid because `staging` is declared first and is destroyed after.
  struct RemoveStaging {
    const fs::path& dir;
    ~RemoveStaging() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove_staging{*staging};
  if (auto ok = extract(archive_bytes, *staging, owner); !ok) return ok;
  InstallManifest fresh;
  if (auto ok = check_package(*staging, fresh); !ok) return ok;
  return swap_files(install_dir, *installed, *staging, fresh, owner, hooks);
}

Result<fs::path> running_install_dir() {
  std::error_code ec;
  // On Linux this link leads to the running executable; its folder is taken as the installation
  // folder.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("Cannot locate the running program: " + ec.message());
  return exe.parent_path();
}

}  // namespace ovrex::framework::update
