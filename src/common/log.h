#pragma once
// Diagnostics: one whole line per call on standard error (start-up redirects it into the log file).

#include <string_view>

#include "common/result.h"

namespace ovrex {

// Writes `line` followed by a newline to standard error in a single write, so lines of
// different threads never interleave.
void log_line(std::string_view line);

// Same as log_line with `prefix` (for example "[NDI] ") in front.
void log_line(std::string_view prefix, std::string_view line);

// Writes a failed operation's message as one line; nothing when it succeeded. For callers whose
// policy for a failure is to note it and go on.
inline void log_if_failed(const Status& status) {
  if (!status) log_line(status.error());
}

}  // namespace ovrex
