/*
 * Imports the login shell's environment into the process. login_shell picks the shell.
 * run_login_shell spawns it as `shell -lc "env -0"` and collects its standard output through a
 * pipe. parse_env_block splits that NUL-separated text into name/value pairs, and load_login_env
 * sets each pair with setenv.
 */
#include "config/shell_env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/host.h"
#include "common/utf8.h"

// Passed to posix_spawn so the shell starts with the process's current environment.
extern char** environ;

namespace ovrex::shell_env {

std::vector<EnvEntry> parse_env_block(std::string_view output) {
  std::vector<EnvEntry> entries;
  size_t start = 0;
  // The bound is <= so that a last piece with no trailing NUL is still read; with "A=1\0B=2" the
  // second pass finds no NUL, takes end = 7 and yields B=2, then start becomes 8 and the loop
  // ends.
  while (start <= output.size()) {
    size_t end = output.find('\0', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view piece = output.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view name = piece.substr(0, eq);
    std::string_view value = piece.substr(eq + 1);
    if (!is_valid_utf8(name) || !is_valid_utf8(value)) continue;
    entries.emplace_back(std::string(name), std::string(value));
  }
  return entries;
}

std::optional<std::string> run_login_shell(const std::filesystem::path& shell) {
  int out_pipe[2];
  // O_CLOEXEC keeps both ends out of the child; the dup2 action still gives it the write end as
  // standard output, because dup2 clears close-on-exec on the copy.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  const std::string shell_text = shell.string();
  char arg_lc[] = "-lc";
  char arg_cmd[] = "env -0";
  char* argv[] = {const_cast<char*>(shell_text.c_str()), arg_lc, arg_cmd, nullptr};
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the shell must be given as a path; "-lc" makes it a login
  // shell that runs the command text.
  int rc = ::posix_spawn(&pid, shell_text.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    return std::nullopt;
  }

  std::string output;
  char buffer[65536];
  // Reads to end of file and retries reads cut short by a signal; any other read error keeps what
  // was read, and the exit status below still decides the result.
  for (;;) {
    ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out_pipe[0]);

  int status = 0;
  // The child is reaped even after a read error; only a wait error other than EINTR gives up.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

std::filesystem::path login_shell() {
  // An absent or empty account shell falls back to /bin/sh.
  if (auto shell = host().account_shell(); shell && !shell->empty()) return *shell;
  return "/bin/sh";
}

void load_login_env() {
  auto output = run_login_shell(login_shell());
  if (!output) return;
  for (const auto& [name, value] : parse_env_block(*output)) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

}  // namespace ovrex::shell_env
