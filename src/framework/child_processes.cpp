/*
 * Starts children with posix_spawnp and keeps their ids, so that later calls to reap collect the
 * ended ones without blocking.
 */
#include "framework/child_processes.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>

extern char** environ;

namespace ovrex::framework {

Result<pid_t> SpawnedChildren::spawn(const std::vector<std::string>& argv) {
  // Each start first collects ended children, so the list shrinks even when reap is not called on
  // its own.
  reap();
  if (argv.empty()) return make_error("Failed to start: no program given");
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (std::string& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  if (const int rc = ::posix_spawnp(&pid, args[0].c_str(), nullptr, nullptr, raw.data(), environ); rc != 0) {
    return make_error("Failed to start " + args[0] + ": " + std::strerror(rc));
  }
  pids.push_back(pid);
  return pid;
}

void SpawnedChildren::reap() {
  std::erase_if(pids, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A child that has ended, or one waitpid fails on, leaves the list; one still running (0)
    // stays.
    return r == pid || r < 0;
  });
}

SpawnedChildren::~SpawnedChildren() { reap(); }

}  // namespace ovrex::framework
