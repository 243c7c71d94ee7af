/*
 * Spawns child programs with an exact argument list and environment, stdin from /dev/null, and
 * stdout and stderr sent to fresh temporary files. A ChildProcess owns one child: wait reaps it,
 * killing it at the deadline, and reads both files. The destructor kills and reaps a child never
 * waited for, then deletes the files. run_process is a ChildProcess waited on at once.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace ovrex::test {
namespace {

// The file is made here because the child opens it without O_CREAT; mkstemp makes each name
// unique.
std::filesystem::path scratch_file(const char* stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return pattern;
}

}  // namespace

std::map<std::string, std::string> base_env(std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> env;
  const char* path = std::getenv("PATH");
  // The fallback search path applies when this process has no PATH.
  env["PATH"] = path ? path : "/usr/bin:/bin";
  // The NDI runtime choice of the test program goes to its children too, so that a test program
  // run on the NDI runtime library has its helpers run on it as well.
  for (const char* name : {"OVREX_NDI_RUNTIME", "NDI_RUNTIME_DIR_V6", "NDI_RUNTIME_DIR_V5"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  // Entries in extra override those copied from this process.
  for (auto& [k, v] : extra) env[k] = v;
  return env;
}

ChildProcess::ChildProcess(const std::filesystem::path& program, const ProcessOptions& options) {
  out_file_ = scratch_file("ovrex-child-out");
  err_file_ = scratch_file("ovrex-child-err");

  // argv[0] is the program path as given, followed by the options' arguments.
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (auto& [k, v] : options.env) env_text.push_back(k + "=" + v);
  // No child ever contacts the product's update service: without a list of the test's own, its
  // update endpoints are none.
  if (options.env.count(kNoUpdateEndpoints.first) == 0) {
    env_text.push_back(std::string(kNoUpdateEndpoints.first) + "=" + kNoUpdateEndpoints.second);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file_.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file_.c_str(), O_WRONLY | O_TRUNC, 0);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
  // posix_spawn rather than posix_spawnp: the program path is used as given, with no PATH search.
  int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program.string());
}

ChildProcess::~ChildProcess() {
  // Only a child not yet reaped by wait is killed, then reaped so it leaves no zombie.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  // The error_code overloads keep the destructor from throwing when a file is already gone.
  std::filesystem::remove(out_file_, ec);
  std::filesystem::remove(err_file_, ec);
}

void ChildProcess::signal(int sig) {
  // After wait the pid may belong to another process, so it is not signalled.
  if (!reaped_) ::kill(pid_, sig);
}

std::string ChildProcess::out_so_far() const { return read_text(out_file_); }

ProcessResult ChildProcess::wait(std::chrono::milliseconds timeout) {
  ProcessResult result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Non-blocking checks every 5 ms: a 100 ms time-out makes about 20 checks before the kill.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      // After a time-out the status comes from the killed child, so term_signal reads SIGKILL.
      result.timed_out = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reaped_ = true;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  result.out = read_text(out_file_);
  result.err = read_text(err_file_);
  return result;
}

ProcessResult run_process(const std::filesystem::path& program, const ProcessOptions& options) {
  ChildProcess child(program, options);
  // The child's files are deleted when it leaves scope, after wait has copied them into the
  // result.
  return child.wait(options.timeout);
}

}  // namespace ovrex::test
