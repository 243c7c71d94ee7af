#include "designer/file_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace ovrex::designer {

std::vector<std::string> ZenityFileDialog::arguments(const FileRequest& request) {
  std::string filter = request.filter_name + " |";
  for (const auto& e : request.extensions) filter += " *." + e;
  std::vector<std::string> args = {"--file-selection", "--file-filter=" + filter};
  if (request.save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  // zenity opens the folder of --filename and, when saving, offers its last part as the name.
  if (request.save && request.suggested_name) {
    args.push_back("--filename=" + *request.suggested_name);
  } else if (request.start_dir) {
    std::string dir = request.start_dir->string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    args.push_back("--filename=" + dir);
  }
  return args;
}

std::optional<std::string> run_dialog_program(const std::string& program, std::vector<std::string> args,
                                              const std::string& log_prefix, const std::string& what) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    std::fprintf(stderr, "%s cannot start %s for the %s\n", log_prefix.c_str(), program.c_str(), what.c_str());
    return std::nullopt;
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  ::close(pipe_fds[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return std::nullopt;  // cancelled
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::filesystem::path> ZenityFileDialog::choose(const FileRequest& request) {
  auto picked = run_dialog_program(program_, arguments(request), "[designer]", "file dialog");
  if (!picked) return std::nullopt;
  return std::filesystem::path(*picked);
}

}  // namespace ovrex::designer
