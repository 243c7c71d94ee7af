/*
 * Keeps the peer-node secret in a file of its own. Reads go through a swappable reader held in a
 * function-local static, and writes first read the file so that an unreadable one is never
 * overwritten.
 */
#include "config/secret_key_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fs.h"

namespace ovrex::config {
namespace {

Result<std::optional<std::string>> read_key_file(const std::filesystem::path& file) {
  return read_file(file, kKeyFileMaxBytes);
}

// Replaced only by tests (ScopedSecretKeyReader), before any thread reads the key.
SecretKeyReader& key_reader() {
  static SecretKeyReader reader = read_key_file;
  return reader;
}

}  // namespace

Result<std::optional<std::string>> read_secret_key(const std::filesystem::path& file) { return key_reader()(file); }

Status write_secret_key(const std::filesystem::path& file, std::string_view secret) {
  auto current = read_secret_key(file);
  if (!current) return make_error(current.error() + "; the key file is left as it is");
  struct stat st {};
  // The write is skipped only when the file holds exactly this secret and its permission bits
  // equal 0600; otherwise the file is replaced atomically.
  if (current->has_value() && **current == secret && ::stat(file.c_str(), &st) == 0 &&
      (st.st_mode & 07777) == kSecretKeyFileMode) {
    return {};
  }
  return write_file_atomic(file, secret, kSecretKeyFileMode);
}

Status remove_secret_key(const std::filesystem::path& file) {
  // ENOENT means the file is already gone, which counts as success.
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return {};
  return make_error("Failed to remove " + file.string() + ": " + std::strerror(errno));
}

// The current reader is moved into previous_ before the new one is installed, so the destructor
// can put it back.
ScopedSecretKeyReader::ScopedSecretKeyReader(SecretKeyReader reader) : previous_(std::move(key_reader())) {
  key_reader() = std::move(reader);
}

ScopedSecretKeyReader::~ScopedSecretKeyReader() { key_reader() = std::move(previous_); }

}  // namespace ovrex::config
