#pragma once
// What the program asks of the host system about the user and itself: environment variables,
// the user-account record and the running executable's path. Everything goes through one
// replaceable set of functions, so tests never reach the real home directory or account database.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovrex {

struct HostSeams {
  // Value of an environment variable, or nullopt when it is not set.
  std::function<std::optional<std::string>(std::string_view name)> env_var;
  // Home directory that the user-account database records for the real user id.
  std::function<std::optional<std::string>()> account_home;
  // Login shell that the user-account database records for the real user id.
  std::function<std::optional<std::string>()> account_shell;
  // Full path of the running executable.
  std::function<std::optional<std::filesystem::path>()> executable_path;
};

// The real host: getenv, getpwuid(getuid()), /proc/self/exe.
HostSeams real_host_seams();

// The seams in force. Replaced only by tests, before any thread uses them.
const HostSeams& host();
void set_host_seams(HostSeams seams);

// Replaces the seams for the life of the object and restores the previous ones afterwards.
class ScopedHostSeams {
 public:
  explicit ScopedHostSeams(HostSeams seams);
  ~ScopedHostSeams();
  ScopedHostSeams(const ScopedHostSeams&) = delete;
  ScopedHostSeams& operator=(const ScopedHostSeams&) = delete;

 private:
  HostSeams previous_;
};

// The home directory: `HOME` when set and not empty, else the account database's entry
// (an empty entry counts as none).
std::optional<std::filesystem::path> home_dir();

// Directory holding the running executable; the empty relative path when it is unknown.
std::filesystem::path executable_dir();

}  // namespace ovrex
