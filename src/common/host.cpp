/*
 * Keeps one process-wide set of host seams, built from the real system on first use and
 * replaceable as a whole; home_dir and executable_dir answer through whatever set is in force.
 */
#include "common/host.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace ovrex {
namespace {

// A function-local static is built on the first call, so the seams exist before any caller needs
// them.
HostSeams& current() {
  static HostSeams seams = real_host_seams();
  return seams;
}

std::optional<std::string> account_field(bool shell) {
  // sysconf returns -1 when there is no fixed limit; 16384 bytes then serve as the buffer.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A nonzero return is a lookup error; a null `found` means the user id has no entry.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  const char* value = shell ? found->pw_shell : found->pw_dir;
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

HostSeams real_host_seams() {
  HostSeams seams;
  seams.env_var = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  seams.account_home = [] { return account_field(false); };
  seams.account_shell = [] { return account_field(true); };
  seams.executable_path = []() -> std::optional<std::filesystem::path> {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
  };
  return seams;
}

const HostSeams& host() { return current(); }

void set_host_seams(HostSeams seams) { current() = std::move(seams); }

// Copies the seams in force so the destructor can put them back; nested scopes unwind in reverse
// order.
ScopedHostSeams::ScopedHostSeams(HostSeams seams) : previous_(current()) {
  current() = std::move(seams);
}

ScopedHostSeams::~ScopedHostSeams() { current() = std::move(previous_); }

std::optional<std::filesystem::path> home_dir() {
  if (auto home = host().env_var("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  if (auto home = host().account_home(); home && !home->empty()) return std::filesystem::path(*home);
  return std::nullopt;
}

std::filesystem::path executable_dir() {
  auto exe = host().executable_path();
  if (!exe) return {};
  return exe->parent_path();
}

}  // namespace ovrex
