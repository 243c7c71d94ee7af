#pragma once
// Starts a program with its own arguments and environment, and collects what it printed.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovrex::test {

struct ProcessResult {
  int exit_status = -1;  // status of a normal exit, or -1
  int term_signal = 0;   // signal that ended the process, or 0
  bool timed_out = false;
  std::string out;
  std::string err;
};

// The environment entry every child gets unless `ProcessOptions::env` names the variable itself:
// an empty update endpoint list, so a program's update check fails at once and contacts nobody.
inline const std::pair<const char*, const char*> kNoUpdateEndpoints{"OVREX_UPDATE_ENDPOINTS", ""};

// How long a test lets a child run before it calls it a hang and kills it: a hang bound, long
// enough for a child that itself waits up to the hang time-out of support/wait.h.
inline constexpr std::chrono::milliseconds kProcessTimeout{120000};

struct ProcessOptions {
  std::vector<std::string> args;              // without the program itself
  // The whole environment of the child (plus kNoUpdateEndpoints when it lacks that variable).
  std::map<std::string, std::string> env;
  std::optional<std::filesystem::path> cwd;
  std::chrono::milliseconds timeout = kProcessTimeout;  // then SIGKILL
};

// Runs `program` to completion (or until the time-out).
ProcessResult run_process(const std::filesystem::path& program, const ProcessOptions& options);

// A child that keeps running while the test drives it. Its output is collected into files.
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& program, const ProcessOptions& options);
  ~ChildProcess();  // kills and reaps a child that is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig);
  // Waits for the end (SIGKILL after `timeout`) and returns what it printed.
  ProcessResult wait(std::chrono::milliseconds timeout);
  // What standard output holds so far.
  std::string out_so_far() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path out_file_, err_file_;
  bool reaped_ = false;
};

// A minimal environment for a child: PATH, the NDI runtime choice of this process
// (OVREX_NDI_RUNTIME, NDI_RUNTIME_DIR_V6, NDI_RUNTIME_DIR_V5) when set, plus the given entries.
std::map<std::string, std::string> base_env(std::map<std::string, std::string> extra);

}  // namespace ovrex::test
