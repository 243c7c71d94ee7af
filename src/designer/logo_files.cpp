/*
 * Handles the logos folder with POSIX calls: listing picture files newest first, making names
 * valid UTF-8, and copying a picked file in under a name that is still free. import_logo derives a
 * name with utf8_lossy and split_name, then tries that name and numbered variants of it.
 * copy_new_file creates each target exclusively and tries a clone, then copy_file_range, then
 * plain read and write. Its TargetExists result makes import_logo move on to the next number, so a
 * file that appears between the check and the create is not overwritten.
 */
#include "designer/logo_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace ovrex::designer {

namespace fs = std::filesystem;

NameParts split_name(const std::string& name) {
  const auto dot = name.rfind('.');
  // "logo.png" gives "logo" and "png", "a.tar.gz" gives "a.tar" and "gz", ".hidden" has no
  // extension, and "logo." gives an empty extension.
  if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string numbered_name(const NameParts& parts, int n) {
  // {"logo", "png"} with n 2 gives "logo-2.png".
  std::string out = parts.stem + "-" + std::to_string(n);
  if (parts.extension) out += "." + *parts.extension;
  return out;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(const std::string& s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  // Lead bytes C0, C1 and F5 to FF are refused at once; the lead byte's low bits start the code
  // point.
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the string is invalid.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Overlong 3- and 4-byte forms, UTF-16 surrogates and values above U+10FFFF are refused: E0 80
  // 80 decodes to 0, which is below 0x800, so the result is 0.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Metadata of the path itself (a link counts as present, even when dangling).
bool something_at(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

struct Fd {
  // Closes the descriptor when the holder goes out of scope; -1 marks it as already closed or
  // never opened.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool plain_copy(int in, int out) {
  // Uses a 64 KiB stack buffer; a short write resumes from the remaining offset, and EINTR retries
  // the call.
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

// Copies in the kernel; false with `fallback` set when this file system cannot.
bool kernel_copy(int in, int out, bool& fallback) {
  fallback = false;
  bool copied_any = false;
  for (;;) {
    // SSIZE_MAX asks for everything; the kernel copies what it can per call, and 0 signals the end
    // of input.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, SSIZE_MAX, 0);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Falling back is allowed only before any byte was copied; a failure after progress is
      // reported as a failure.
      fallback = !copied_any && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                                 errno == EPERM || errno == EBADF);
      return false;
    }
    copied_any = true;
  }
}

}  // namespace

std::string utf8_lossy(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence(bytes, i);
    // Each byte that starts no valid sequence is replaced on its own and skipped, so a lone
    // continuation byte between two letters gives letter, replacement, letter.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

bool is_picture_name(const std::string& name) {
  const auto parts = split_name(name);
  // An extension that is not valid UTF-8 never counts as a picture.
  if (!parts.extension || !valid_utf8(*parts.extension)) return false;
  const std::string ext = ascii_lower(*parts.extension);
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "gif";
}

std::vector<std::string> recent_logos(const fs::path& dir, std::size_t limit) {
  std::vector<std::pair<std::int64_t, std::string>> entries;  // (modification time in ns, name)
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return {};
  // An error while iterating ends the listing but keeps the entries found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || !valid_utf8(name) || !is_picture_name(name)) continue;
    struct stat st;
    std::int64_t time = 0;  // the epoch when the time cannot be read
    // lstat reports a link's own time, not its target's.
    if (::lstat(it->path().c_str(), &st) == 0)
      time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    entries.emplace_back(time, name);
  }
  // Sorts by descending time; stable_sort keeps directory order among equal times.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> names;
  for (std::size_t i = 0; i < entries.size() && i < limit; ++i) names.push_back(entries[i].second);
  return names;
}

std::optional<CopyFailure> copy_new_file(const fs::path& source, const fs::path& target) {
  // The source is opened first, so a missing or unreadable source fails before anything is
  // created.
  Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return CopyFailure{CopyError::Other, "cannot read " + source.string() + ": " + std::strerror(errno)};
  struct stat st;
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return CopyFailure{CopyError::Other, source.string() + " is not a regular file"};
  // The setuid, setgid and sticky bits are carried over along with the permissions.
  const mode_t mode = st.st_mode & 07777;
  // O_EXCL makes creation fail with EEXIST when anything exists at target, a dangling link
  // included, so no file is replaced.
  Fd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)};
  if (out.fd < 0) {
    const int err = errno;
    return CopyFailure{err == EEXIST ? CopyError::TargetExists : CopyError::Other,
                       "cannot create " + target.string() + ": " + std::strerror(err)};
  }
  // FICLONE shares the source's blocks where the file system supports it.
  bool ok = ::ioctl(out.fd, FICLONE, in.fd) == 0;
  if (!ok) {
    bool fallback = false;
    ok = kernel_copy(in.fd, out.fd, fallback);
    if (!ok && fallback) {
      // Both offsets are rewound and the target is emptied before the plain copy.
      ok = ::lseek(in.fd, 0, SEEK_SET) == 0 && ::ftruncate(out.fd, 0) == 0 && ::lseek(out.fd, 0, SEEK_SET) == 0 &&
           plain_copy(in.fd, out.fd);
    }
  }
  // The creation mode was narrowed by the umask; the copy keeps the source's bits.
  if (ok) ok = ::fchmod(out.fd, mode) == 0;
  if (ok) {
    // The close result is checked because a write error can show up only there; -1 stops the
    // destructor from closing again.
    ok = ::close(out.fd) == 0;
    out.fd = -1;
  }
  if (!ok) {
    // errno is saved before unlink can change it.
    const int err = errno;
    ::unlink(target.c_str());
    return CopyFailure{CopyError::Other, "cannot copy to " + target.string() + ": " + std::strerror(err)};
  }
  return std::nullopt;
}

Result<std::string> import_logo(const fs::path& picked, const fs::path& dir) {
  const fs::path file = picked.filename();
  const std::string raw = file.string();
  // Paths ending in a separator, ".", or ".." give no usable file name.
  if (raw.empty() || raw == "." || raw == "..") return make_error("no file name in " + picked.string());
  // The stored name is made valid UTF-8, while the source is still read through the path as
  // picked.
  const std::string name = utf8_lossy(raw);
  const NameParts parts = split_name(name);
  const std::optional<NameParts> numbered =
      parts.extension && !valid_utf8(*parts.extension) ? NameParts{name, std::nullopt} : parts;
  // n 0 tries the name itself, then numbered names: with "logo.png" and "logo-1.png" taken, the
  // copy is stored as "logo-2.png".
  for (int n = 0; n < INT_MAX; ++n) {
    const std::string candidate = n == 0 ? name : numbered_name(*numbered, n);
    const fs::path target = dir / candidate;
    // Names already taken, even by a dangling link, are skipped without opening anything.
    if (something_at(target)) continue;
    const auto failure = copy_new_file(picked, target);
    if (!failure) return candidate;
    // Any failure other than an existing target stops the search.
    if (failure->kind != CopyError::TargetExists) return make_error(failure->message);
  }
  return make_error("no free name for " + name);
}

}  // namespace ovrex::designer
