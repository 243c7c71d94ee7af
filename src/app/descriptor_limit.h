#pragma once
// The process's limit on open descriptors. Every receiver, router output and client connection
// holds descriptors, and the soft limit a shell hands down (often 1024) is far below what the
// system allows this process.

#include "common/result.h"

namespace ovrex::app {

// Raises the soft limit on open descriptors (RLIMIT_NOFILE) to the hard limit (where the hard
// limit is unlimited and the system refuses that, to the most a process may open). Error: the
// system's refusal; the limit is then as it was.
Status raise_descriptor_limit();

}  // namespace ovrex::app
