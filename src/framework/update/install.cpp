#include "framework/update/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

namespace ovrex::framework::update {
namespace fs = std::filesystem;
namespace {

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string sys_error(const std::string& what, const fs::path& path, int err) {
  return what + " '" + path.string() + "': " + std::strerror(err);
}

// A relative path of plain names: no empty name between slashes, no "." or "..".
Result<fs::path> checked_entry_path(const char* raw) {
  if (!raw || !*raw) return make_error("The update package holds an entry without a name");
  std::string_view name(raw);
  if (name.front() == '/') return make_error("The update package holds an absolute path: " + std::string(name));
  if (name.size() > 2 && name.substr(0, 2) == "./") name.remove_prefix(2);
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (name.empty() || name == ".") return fs::path();  // the top folder itself
  fs::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return make_error("The update package holds a path leading out of its folder: " + std::string(raw));
    if (part.empty() || part == ".") {
      return make_error("The update package holds a malformed path: " + std::string(raw));
    }
    out /= std::string(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

Status extract(std::string_view bytes, const fs::path& staging) {
  std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
  if (!a) return make_error("Could not read the update package");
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
    auto rel = checked_entry_path(archive_entry_pathname(entry));
    if (!rel) return rel.failure();
    const std::string shown = archive_entry_pathname(entry);
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
      return make_error("The update package holds a link, which is not allowed: " + shown);
    }
    mode_t type = archive_entry_filetype(entry);
    mode_t perm = archive_entry_perm(entry) & 0755;
    fs::path target = staging / *rel;
    if (type == AE_IFDIR) {
      if (rel->empty()) continue;
      if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
        return make_error(sys_error("Could not create the folder", target, errno));
      }
      struct stat st{};
      if (::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return make_error("The update package holds a folder where a file is: " + shown);
      }
      continue;
    }
    if (type != AE_IFREG) {
      return make_error("The update package holds an entry that is neither a file nor a folder: " + shown);
    }
    if (rel->empty()) return make_error("The update package holds a malformed path: " + shown);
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
      if (::lseek(fd, offset, SEEK_SET) < 0) {
        status = make_error(sys_error("Could not write the file", target, errno));
        break;
      }
      const char* p = static_cast<const char*>(buf);
      while (size > 0) {
        ssize_t w = ::write(fd, p, size);
        if (w < 0) {
          if (errno == EINTR) continue;
          status = make_error(sys_error("Could not write the file", target, errno));
          break;
        }
        p += w;
        size -= static_cast<size_t>(w);
      }
      if (!status) break;
    }
    if (status && ::fsync(fd) != 0) status = make_error(sys_error("Could not write the file", target, errno));
    ::close(fd);
    if (!status) return status;
    any = true;
  }
  if (!any) return make_error("The update package holds no files");
  return Status::success();
}

}  // namespace

Status install_archive(std::string_view archive_bytes, const fs::path& install_dir_in) {
  fs::path install_dir = install_dir_in;
  while (install_dir.has_relative_path() && !install_dir.has_filename()) install_dir = install_dir.parent_path();
  struct stat st{};
  if (::stat(install_dir.c_str(), &st) != 0) return make_error(sys_error("Cannot find the installation folder", install_dir, errno));
  if (!S_ISDIR(st.st_mode)) return make_error("The installation folder is not a folder: " + install_dir.string());
  const fs::path staging = install_dir.string() + ".update-staging";
  const fs::path previous = install_dir.string() + ".update-previous";
  std::error_code ec;
  fs::remove_all(staging, ec);  // left over from an interrupted install
  if (ec) return make_error("Could not clear '" + staging.string() + "': " + ec.message());
  if (::mkdir(staging.c_str(), 0755) != 0) return make_error(sys_error("Could not create the folder", staging, errno));
  Status status = extract(archive_bytes, staging);
  if (!status) {
    fs::remove_all(staging, ec);
    return status;
  }
  fs::remove_all(previous, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    return make_error("Could not clear '" + previous.string() + "'");
  }
  if (::rename(install_dir.c_str(), previous.c_str()) != 0) {
    int err = errno;
    fs::remove_all(staging, ec);
    return make_error(sys_error("Could not move the installation aside", install_dir, err));
  }
  if (::rename(staging.c_str(), install_dir.c_str()) != 0) {
    int err = errno;
    ::rename(previous.c_str(), install_dir.c_str());  // put the installation back
    fs::remove_all(staging, ec);
    return make_error(sys_error("Could not move the new version into place", install_dir, err));
  }
  fs::remove_all(previous, ec);  // what cannot be removed stays beside the installation
  return Status::success();
}

Result<fs::path> running_install_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("Cannot locate the running program: " + ec.message());
  return exe.parent_path();
}

}  // namespace ovrex::framework::update
