/*
 * Starts programs found through PATH with the parent's environment, keeping their ids and
 * collecting ended ones without blocking before each start and on destruction.
 */
#include "window/child_processes.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

extern char** environ;

namespace ovrex::window {

bool SpawnedChildren::spawn(const std::vector<std::string>& argv) {
  reap();
  if (argv.empty()) return false;
  // Copied because the spawn call takes mutable char pointers; raw points into args, which must
  // outlive the call.
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (std::string& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0].c_str(), nullptr, nullptr, raw.data(), environ) != 0) return false;
  pids.push_back(pid);
  return true;
}

void SpawnedChildren::reap() {
  std::erase_if(pids, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // 0 means still running; an ended child or a failed query is dropped.
    return r == pid || r < 0;
  });
}

SpawnedChildren::~SpawnedChildren() { reap(); }

}  // namespace ovrex::window
