#include "framework/dialog_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace ovrex::framework {

Result<DialogChild> DialogChild::start(const std::vector<std::string>& argv) {
  if (argv.empty()) return make_error("Failed to start: no program given");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_error("Failed to start " + argv[0] + ": " + std::strerror(errno));
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (std::string& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return make_error("Failed to start " + args[0] + ": " + std::strerror(rc));
  }
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return DialogChild(pid, fds[0]);
}

DialogChild::DialogChild(DialogChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      output_(std::move(other.output_)),
      state_(other.state_) {}

DialogChild& DialogChild::operator=(DialogChild&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    output_ = std::move(other.output_);
    state_ = other.state_;
  }
  return *this;
}

DialogChild::~DialogChild() { release(); }

void DialogChild::release() {
  if (pid_ > 0) {
    // Still shown: the dialog goes with its owner. SIGKILL ends it at once, so the wait is short.
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (out_fd_ >= 0) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
}

void DialogChild::drain() {
  char buffer[4096];
  while (out_fd_ >= 0) {
    const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Nothing more for now (EAGAIN), or the end: every writer has closed it.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        ::close(out_fd_);
        out_fd_ = -1;
      }
      return;
    }
  }
}

DialogChild::State DialogChild::poll() {
  if (pid_ <= 0) return state_;
  // Read first, so a long answer never fills the pipe while the child waits to write it.
  drain();
  int status = 0;
  pid_t ended = ::waitpid(pid_, &status, WNOHANG);
  while (ended < 0 && errno == EINTR) ended = ::waitpid(pid_, &status, WNOHANG);
  if (ended == 0) return State::Open;
  pid_ = -1;
  // Ended: what it wrote before its end is in the pipe now.
  drain();
  if (out_fd_ >= 0) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
  while (!output_.empty() && (output_.back() == '\n' || output_.back() == '\r')) output_.pop_back();
  const bool succeeded = ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  state_ = succeeded && !output_.empty() ? State::Answered : State::Cancelled;
  if (state_ != State::Answered) output_.clear();
  return state_;
}

}  // namespace ovrex::framework
