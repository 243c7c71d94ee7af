/*
 * Takes a non-blocking exclusive flock on the profile's lock file, writes this process's id into
 * it, and wraps the descriptor in a move-only InstanceLock. The lock lasts as long as that
 * descriptor stays open. When the lock is refused because another process holds it, the holder's
 * id is read back from the file for the user's message.
 */
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace ovrex::app {

namespace {

// The process id written in the lock file; 0 when it cannot be read.
pid_t read_holder(int fd) {
  char text[32] = {};
  // Reads at most 31 bytes, so the zeroed buffer always ends in a terminator for strtol.
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  // Empty, non-numeric or non-positive text gives 0 (unknown); "4242\n" gives 4242.
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // Closing the old descriptor releases any lock this object already held.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string another_instance_message(pid_t pid) {
  std::string text = "Another instance of Quarn | Ovrex is already running with this profile";
  if (pid > 0) text += " (process " + std::to_string(pid) + ")";
  return text + "; this start ends without changing anything.";
}

Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kInstanceLockFileName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceLock();
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Only EWOULDBLOCK means another holder; any other failure yields an empty lock.
    const bool taken = errno == EWOULDBLOCK;
    const pid_t holder = taken ? read_holder(fd) : 0;
    ::close(fd);
    if (taken) return make_error(another_instance_message(holder));
    return InstanceLock();
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first keeps no digits of a longer old id, so "12\n" never reads as "12\n8\n".
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  return InstanceLock(fd);
}

}  // namespace ovrex::app
