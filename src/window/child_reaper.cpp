/*
 * Starts a program by explicit path, keeps its id until a non-blocking wait reports it ended or
 * unknown, and turns a spawn failure into an error naming the program and the reason.
 */
#include "window/child_reaper.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>

extern char** environ;

namespace ovrex::window {

Result<pid_t> ChildReaper::start(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // argv[0] is the program path, then args; argv points into words, which must live until the
  // spawn returns.
  std::vector<std::string> words;
  words.push_back(program.string());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, words[0].c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns its error number instead of setting errno, so rc is what strerror
  // describes.
  if (rc != 0) return make_error("Failed to start " + words[0] + ": " + std::strerror(rc));
  children_.push_back(pid);
  return pid;
}

void ChildReaper::reap() {
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) != 0;  // ended (pid) or the query failed (-1)
  });
}

}  // namespace ovrex::window
