#pragma once
// The layout designer child process: the program's own executable started with "--designer".
// Owned by the engine's main thread; never waited for while it runs, except by kill_and_reap.

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace ovrex::core {

class DesignerChild {
 public:
  // Starts `executable` with the single argument "--designer", standard streams inherited.
  // None when it cannot be started.
  static std::optional<DesignerChild> spawn(const std::filesystem::path& executable);

  DesignerChild(DesignerChild&& other) noexcept;
  DesignerChild& operator=(DesignerChild&& other) noexcept;
  DesignerChild(const DesignerChild&) = delete;
  DesignerChild& operator=(const DesignerChild&) = delete;
  // Kills and reaps a child that still runs.
  ~DesignerChild();

  pid_t pid() const { return pid_; }
  // Collects the exit without waiting; true once the child has ended (or cannot be queried).
  bool try_reap();
  // Sends SIGKILL unless the exit was collected, then waits for it (retrying on EINTR).
  void kill_and_reap();

 private:
  explicit DesignerChild(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace ovrex::core
