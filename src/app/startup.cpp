/*
 * Prepares the process before a mode runs. The working directory moves into a bundle's Resources
 * folder, each mode gets its own log file names, and standard error is pointed at a rotated log.
 */
#include "app/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "common/fs.h"
#include "common/log.h"
#include "config/locations.h"

namespace ovrex::app {

void enter_bundle_resources(const std::optional<std::filesystem::path>& executable) {
  if (!executable) return;
  auto parent = executable->parent_path();
  // For example, ".../X.app/Contents/MacOS/bin" gives ".../X.app/Contents/Resources".
  if (parent.filename().string() != "MacOS") return;
  auto resources = parent.parent_path() / "Resources";
  std::error_code ec;
  // The error_code overloads keep every failure from throwing.
  if (std::filesystem::is_directory(resources, ec)) std::filesystem::current_path(resources, ec);
}

LogFileNames log_file_names(RunMode mode) {
  switch (mode) {
    case RunMode::Designer: return {"ovrex-designer.log", "ovrex-designer-prev.log"};
    case RunMode::DebugViewer: return {"ovrex-viewer.log", "ovrex-viewer-prev.log"};
    case RunMode::Headless:
    // Both share one pair because only one of them holds the profile lock.
    case RunMode::Multiviewer: break;
  }
  return {"ovrex.log", "ovrex-prev.log"};
}

std::optional<std::filesystem::path> redirect_stderr_to_log(const std::optional<std::filesystem::path>& data_dir,
                                                            const LogFileNames& names) {
  if (!data_dir) return std::nullopt;
  auto logs = *data_dir / "logs";
  if (!make_dirs(logs, config::kPrivateDirMode)) return std::nullopt;
  auto current = logs / names.current;
  struct stat st {};
  if (::stat(current.c_str(), &st) == 0) {
    (void)std::rename(current.c_str(), (logs / names.previous).c_str());
  }
  int fd = ::open(current.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  // The terminal's standard error stays reachable for the lines that end the program.
  const int terminal = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  (void)::dup2(fd, STDERR_FILENO);
  if (terminal >= 0) set_terminal_error(terminal);
  // The descriptor stays open for the life of the process.
  return current;
}

}  // namespace ovrex::app
