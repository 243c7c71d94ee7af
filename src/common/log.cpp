#include "common/log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace ovrex {
namespace {

void write_all(int fd, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void log_line(std::string_view line) { log_line({}, line); }

void log_line(std::string_view prefix, std::string_view line) {
  std::string text;
  text.reserve(prefix.size() + line.size() + 1);
  text.append(prefix);
  text.append(line);
  text.push_back('\n');
  write_all(STDERR_FILENO, text);
}

}  // namespace ovrex
