/*
 * Reports a broken thread rule with its file and line, then aborts the process.
 */
#include "common/thread_check.h"

#include <cstdlib>
#include <string>

#include "common/log.h"

namespace ovrex {

void thread_rule_broken(const char* rule, const char* file, int line) {
  log_line(std::string("Thread rule broken: ") + rule + " (" + file + ":" + std::to_string(line) + ")");
  std::abort();
}

}  // namespace ovrex
