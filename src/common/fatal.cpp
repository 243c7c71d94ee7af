/*
 * Flushes standard output so earlier output comes first, reports the message, then exits with
 * kFatalExitStatus.
 */
#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "common/log.h"

namespace ovrex {

void fatal_exit(std::string_view message) {
  std::fflush(stdout);
  report_line(message);
  std::exit(kFatalExitStatus);
}

}  // namespace ovrex
