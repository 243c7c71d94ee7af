/*
 * Creates directory chains, replaces files atomically and reads whole files under a size cap,
 * using POSIX calls and reporting each failure as an error result naming the path and the system's
 * error text.
 */
#include "common/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace ovrex {

Status make_dirs(const std::filesystem::path& dir, unsigned mode) {
  if (dir.empty()) return {};
  struct stat st {};
  // An existing directory ends the recursion; an existing non-directory is an error.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return make_error("Not a directory: " + dir.string());
  }
  auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto st2 = make_dirs(parent, mode); !st2) return st2;
  }
  // EEXIST is accepted because another process may create the path between stat and mkdir; the
  // stat after it checks that what now exists is a directory.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
    return make_error("Failed to create directory " + dir.string() + ": " + std::strerror(errno));
  }
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return make_error("Not a directory: " + dir.string());
  }
  return {};
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
  // The temporary sits beside the target so the rename stays on one file system; mkstemp fills in
  // the X characters.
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
  // Short writes and signal interruptions are resumed until every byte is written.
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // The data reaches the disk before the rename, so the target never names a half-written file.
  if (::fsync(fd) != 0) return fail("flush");
  // Not through `fail`, which would close the descriptor again.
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

Result<std::optional<std::string>> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const std::string name = path.string();
  // O_NONBLOCK keeps open from waiting on a FIFO, which fstat then refuses as not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return make_error("Failed to read " + name + ": " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return make_error("Failed to read " + name + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return make_error("Failed to read " + name + ": not a regular file");
  auto too_large = [&] {
    return make_error("Failed to read " + name + ": larger than " + std::to_string(max_bytes) + " bytes");
  };
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t have = 0;
  // The file may change while it is read: read until end of file, never past the cap.
  for (;;) {
    // The buffer is full: at the cap, one probe byte tells a file of exactly max_bytes from a
    // larger one; below the cap, the buffer doubles, to at least 4096 bytes and at most the cap,
    // so a file whose stat reports 0 bytes starts with 4096.
    if (have == data.size()) {
      if (data.size() >= max_bytes) {
        char probe;
        ssize_t n = ::read(fd, &probe, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_error("Failed to read " + name + ": " + std::strerror(errno));
        if (n > 0) return too_large();
        break;
      }
      data.resize(std::min(max_bytes, std::max<std::size_t>(data.size() * 2, 4096)));
    }
    ssize_t n = ::read(fd, data.data() + have, data.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error("Failed to read " + name + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  // Trims the buffer to what was read, in case the file shrank.
  data.resize(have);
  return std::optional<std::string>(std::move(data));
}

}  // namespace ovrex
