#include "common/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ovrex {

Status make_dirs(const std::filesystem::path& dir, unsigned mode) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return make_error("Not a directory: " + dir.string());
  }
  auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto st2 = make_dirs(parent, mode); !st2) return st2;
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
    return make_error("Failed to create directory " + dir.string() + ": " + std::strerror(errno));
  }
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return make_error("Not a directory: " + dir.string());
  }
  return {};
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
  std::string tmp = path.string() + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return make_error("Failed to write " + path.string() + ": " + std::strerror(errno));
  auto fail = [&](const char* what) -> Status {
    std::string msg = std::string("Failed to ") + what + " " + path.string() + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(tmp.c_str());
    return make_error(msg);
  };
  if (::fchmod(fd, mode) != 0) return fail("set permissions of");
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("flush");
  if (::close(fd) != 0) {
    std::string msg = "Failed to write " + path.string() + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return make_error(msg);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string msg = "Failed to replace " + path.string() + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return make_error(msg);
  }
  return {};
}

}  // namespace ovrex
