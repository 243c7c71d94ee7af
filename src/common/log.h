#pragma once
// Diagnostics: one whole line per call on standard error (start-up redirects it into the log file).

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ovrex {

// Writes `line` followed by a newline to standard error in a single write, so lines of
// different threads never interleave.
void log_line(std::string_view line);

// Same as log_line with `prefix` (for example "[NDI] ") in front.
void log_line(std::string_view prefix, std::string_view line);

// Keeps `fd`, a descriptor of the terminal's standard error taken before start-up redirected
// standard error into the log file, for report_line; -1 forgets it. Set once at start-up, before
// other threads exist.
void set_terminal_error(int fd);

// A line that ends the program or that the user must act on: written like log_line and, when a
// terminal descriptor is kept, to the terminal as well.
void report_line(std::string_view line);

// Writes a failed operation's message as one line; nothing when it succeeded. For callers whose
// policy for a failure is to note it and go on.
inline void log_if_failed(const Status& status) {
  if (!status) log_line(status.error());
}

// Holds back the lines the calling thread writes while it lives (lines of other threads go out
// as usual), so a caller can decide afterwards whether they are worth writing: flush() writes
// them, discard() drops them, and the destructor writes what is still held. Captures nest: the
// innermost one on a thread takes the lines.
class ThreadLogCapture {
 public:
  ThreadLogCapture();
  ~ThreadLogCapture();
  ThreadLogCapture(const ThreadLogCapture&) = delete;
  ThreadLogCapture& operator=(const ThreadLogCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  void flush();
  void discard() { lines_.clear(); }

 private:
  friend void log_line(std::string_view prefix, std::string_view line);
  std::vector<std::string> lines_;  // whole lines without their line break; this thread only
  ThreadLogCapture* outer_;         // the capture that was active before this one
};

}  // namespace ovrex
