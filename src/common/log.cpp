/*
 * Writes diagnostic lines to standard error, or, while a ThreadLogCapture exists on the calling
 * thread, into the innermost capture. The captures form a chain through a thread_local pointer,
 * each keeping the one before it, so on each thread they must be destroyed in reverse order of
 * creation. report_line additionally copies a line to a terminal descriptor kept in an atomic.
 */
#include "common/log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace ovrex {
namespace {

// write may accept only part of the text, so it loops until all is written. An interrupted call is
// retried, and any other error drops the rest of the line.
void write_all(int fd, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

thread_local ThreadLogCapture* active_capture = nullptr;

// The terminal's standard error once standard error goes to the log; -1 when none. Written at
// start-up before other threads exist, read by any thread.
std::atomic<int> terminal_error{-1};

}  // namespace

void log_line(std::string_view line) { log_line({}, line); }

ThreadLogCapture::ThreadLogCapture() : outer_(active_capture) { active_capture = this; }

// The outer capture is restored before flushing, so the held lines go outward instead of back into
// this capture.
ThreadLogCapture::~ThreadLogCapture() {
  active_capture = outer_;
  flush();
}

void ThreadLogCapture::flush() {
  // Swapping empties lines_ before anything is written, so a line logged during the loop cannot
  // join the list being written.
  std::vector<std::string> held;
  held.swap(lines_);
  // Written past this capture: to the outer one, or out.
  ThreadLogCapture* self_active = active_capture == this ? this : nullptr;
  if (self_active) active_capture = outer_;
  for (const std::string& line : held) log_line(line);
  if (self_active) active_capture = this;
}

void log_line(std::string_view prefix, std::string_view line) {
  // A captured line is kept without its newline; the newline is added only when it is written out.
  if (ThreadLogCapture* capture = active_capture) {
    std::string held;
    held.reserve(prefix.size() + line.size());
    held.append(prefix);
    held.append(line);
    capture->lines_.push_back(std::move(held));
    return;
  }
  std::string text;
  text.reserve(prefix.size() + line.size() + 1);
  text.append(prefix);
  text.append(line);
  text.push_back('\n');
  write_all(STDERR_FILENO, text);
}

void set_terminal_error(int fd) { terminal_error.store(fd, std::memory_order_release); }

void report_line(std::string_view line) {
  log_line(line);
  // The acquire load pairs with the release store in set_terminal_error.
  const int fd = terminal_error.load(std::memory_order_acquire);
  if (fd < 0) return;
  std::string text(line);
  text.push_back('\n');
  write_all(fd, text);
}

}  // namespace ovrex
