#pragma once
// A dialog program (the file chooser) run as a child whose answer the frame polls: what it prints
// on its standard output is read without waiting, its end is checked without waiting, and a child
// still open when its owner goes away is killed and reaped, so the window keeps drawing while the
// dialog is shown and leaves no process behind.
//
// Threading: the owner's thread only (the window thread).

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/result.h"

namespace ovrex::framework {

class DialogChild {
 public:
  enum class State {
    Open,       // still shown
    Answered,   // ended with status 0 after printing a line: answer() holds it
    Cancelled,  // ended otherwise (closed, cancelled, killed) or printed nothing
  };

  // Starts argv[0] (searched in PATH when it holds no "/") with its standard output on a pipe
  // and the other streams inherited, never through a shell; "Failed to start {program}: {reason}"
  // when it cannot run.
  static Result<DialogChild> start(const std::vector<std::string>& argv);

  DialogChild(DialogChild&& other) noexcept;
  DialogChild& operator=(DialogChild&& other) noexcept;
  DialogChild(const DialogChild&) = delete;
  DialogChild& operator=(const DialogChild&) = delete;
  // Kills a child still running and reaps it.
  ~DialogChild();

  // Never waits: takes what the child printed so far and checks whether it has ended. Once it
  // has, the same state on every later call.
  State poll();
  // The printed text without its line end (Answered only).
  const std::string& answer() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  DialogChild(pid_t pid, int out_fd) : pid_(pid), out_fd_(out_fd) {}
  void drain();
  void release();

  pid_t pid_ = -1;    // -1 once reaped (or moved from)
  int out_fd_ = -1;   // read end of the child's standard output, non-blocking; -1 once closed
  std::string output_;
  State state_ = State::Open;
};

}  // namespace ovrex::framework
