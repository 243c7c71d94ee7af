#pragma once
// One running multiviewer per profile: the multiviewer window and the headless mode hold an
// exclusive lock on "quarn-ovrex.lock" in the per-user folder that holds the database, with the
// holder's process id written in it. The lock ends with the process (also when it is killed).

#include <filesystem>
#include <string>
#include <sys/types.h>

#include "common/result.h"

namespace ovrex::app {

inline constexpr const char* kInstanceLockFileName = "quarn-ovrex.lock";

// The held lock; closing its descriptor releases it.
class InstanceLock {
 public:
  InstanceLock() = default;
  explicit InstanceLock(int fd) : fd_(fd) {}
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The message for a start refused because process `pid` (0: unknown) holds the lock.
std::string another_instance_message(pid_t pid);

// Takes the lock in `folder` without waiting and writes this process's id into the file. An error
// (its text the user's message) only when another process holds it. A lock file that cannot be
// made or locked for another reason gives an InstanceLock that holds nothing: the start goes on
// and meets the folder's fault where it opens the database.
Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& folder);

}  // namespace ovrex::app
