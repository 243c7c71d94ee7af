/*
 * Lifts the process's soft limit on open descriptors to its hard limit, and turns a refusal by the
 * system into an Error that names the call and the errno text.
 */
#include "app/descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace ovrex::app {

namespace {

Error system_error(const char* call) { return make_error(std::string(call) + " failed: " + std::strerror(errno)); }

}  // namespace

Status raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return system_error("getrlimit(RLIMIT_NOFILE)");
  // Already at the hard limit: succeeds without calling setrlimit.
  if (limit.rlim_cur == limit.rlim_max) return {};
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return {};
#ifdef OPEN_MAX
  // Some systems report an unlimited hard limit yet refuse a soft limit above OPEN_MAX.
  if (limit.rlim_max == RLIM_INFINITY && limit.rlim_cur < static_cast<rlim_t>(OPEN_MAX)) {
    raised.rlim_cur = OPEN_MAX;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return {};
  }
#endif
  // When the OPEN_MAX retry ran and failed, the message carries its errno, not the first
  // refusal's.
  return system_error("setrlimit(RLIMIT_NOFILE)");
}

}  // namespace ovrex::app
