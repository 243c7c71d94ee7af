#pragma once
// Diagnostics: one whole line per call on standard error (start-up redirects it into the log file).

#include <string_view>

namespace ovrex {

// Writes `line` followed by a newline to standard error in a single write, so lines of
// different threads never interleave.
void log_line(std::string_view line);

// Same as log_line with `prefix` (for example "[NDI] ") in front.
void log_line(std::string_view prefix, std::string_view line);

}  // namespace ovrex
