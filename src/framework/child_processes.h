#pragma once
// Processes a window starts and does not wait for (the diagnostic viewer, the URL opener for
// links): started with an argument vector, never through a shell, and reaped without waiting once
// they have ended, so none is left behind as a zombie. Children still running are never stopped.
//
// Threading: the window thread only.

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/result.h"

namespace ovrex::framework {

struct SpawnedChildren {
  std::vector<pid_t> pids;  // started, not yet reaped

  // Starts argv[0] (searched in PATH when it holds no "/") with the standard streams inherited;
  // its process id, or "Failed to start {program}: {reason}".
  Result<pid_t> spawn(const std::vector<std::string>& argv);
  // Collects the children that have ended; never waits. A failing query forgets the child.
  void reap();
  ~SpawnedChildren();
};

// Opens links with the system's URL opener.
struct UrlOpener {
  std::string program = "xdg-open";
  SpawnedChildren children;

  // The opener's argument vector: the program and the URL as its only argument.
  std::vector<std::string> argv(const std::string& url) const { return {program, url}; }
  // Starts the opener without waiting; false when it could not be started (callers ignore it).
  bool open(const std::string& url) { return children.spawn(argv(url)).ok(); }
};

}  // namespace ovrex::framework
