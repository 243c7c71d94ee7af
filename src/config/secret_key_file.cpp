#include "config/secret_key_file.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/fs.h"

namespace ovrex::config {

std::optional<std::string> read_secret_key(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return contents;
}

Status write_secret_key(const std::filesystem::path& file, std::string_view secret) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 07777) == kSecretKeyFileMode) {
    if (auto current = read_secret_key(file); current && *current == secret) return {};
  }
  return write_file_atomic(file, secret, kSecretKeyFileMode);
}

Status remove_secret_key(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return {};
  return make_error("Failed to remove " + file.string() + ": " + std::strerror(errno));
}

}  // namespace ovrex::config
