/*
 * Starts the program's own executable as a child process and owns it. Moves hand off ownership,
 * and destruction, move-assignment and kill_and_reap kill and reap any child not yet collected.
 */
#include "core/designer_child.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <utility>

extern char** environ;

namespace ovrex::core {

std::optional<DesignerChild> DesignerChild::spawn(const std::filesystem::path& executable) {
  std::string program = executable.string();
  std::string flag = "--designer";
  // posix_spawn takes non-const char*, so argv points into local mutable strings.
  char* argv[] = {program.data(), flag.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return std::nullopt;
  return DesignerChild(pid);
}

DesignerChild::DesignerChild(DesignerChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(std::exchange(other.reaped_, true)) {}

DesignerChild& DesignerChild::operator=(DesignerChild&& other) noexcept {
  if (this != &other) {
    // The child this object already owns is killed before it takes over the other's.
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, true);
  }
  return *this;
}

DesignerChild::~DesignerChild() { kill_and_reap(); }

bool DesignerChild::try_reap() {
  if (pid_ <= 0 || reaped_) return true;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return false;  // still running
  reaped_ = true;            // ended, or the query failed: either way it is forgotten
  return true;
}

void DesignerChild::kill_and_reap() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // The loop retries only on EINTR; any other failure ends the wait and the child is then treated
  // as reaped.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace ovrex::core
