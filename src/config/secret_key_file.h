#pragma once
// The peer-node secret key lives in a file of its own, readable only by the user (mode 0600), as
// SSH keeps private keys; the settings table keeps the key pair with an empty secret. The secret
// is never written to the log.
//
// A key file that exists but cannot be read (a folder or a FIFO in its place, a device, more than
// kKeyFileMaxBytes, an I/O error) is never removed or replaced by this program: the secret stays
// unknown until a later read succeeds.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ovrex::config {

inline constexpr unsigned kSecretKeyFileMode = 0600;

// The file's whole contents; an empty value when there is no file; an error when it exists but
// cannot be read.
Result<std::optional<std::string>> read_secret_key(const std::filesystem::path& file);

// Stores `secret` (replacing the file atomically, mode 0600). A file that already holds exactly
// this secret with mode 0600 is left alone; a file that exists but cannot be read is an error
// and stays as it is.
Status write_secret_key(const std::filesystem::path& file, std::string_view secret);

// Removes the file; a missing file is no error.
Status remove_secret_key(const std::filesystem::path& file);

// The function that reads the key file (read_file with the key-file cap). Tests replace it to
// make a read fail; set it before any thread reads the key.
using SecretKeyReader = std::function<Result<std::optional<std::string>>(const std::filesystem::path&)>;

// Replaces the key-file reader for the life of the object and restores the previous one afterwards.
class ScopedSecretKeyReader {
 public:
  explicit ScopedSecretKeyReader(SecretKeyReader reader);
  ~ScopedSecretKeyReader();
  ScopedSecretKeyReader(const ScopedSecretKeyReader&) = delete;
  ScopedSecretKeyReader& operator=(const ScopedSecretKeyReader&) = delete;

 private:
  SecretKeyReader previous_;
};

}  // namespace ovrex::config
