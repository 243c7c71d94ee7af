#include "window/launchpad_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/fs.h"
#include "common/log.h"
#include "common/utf8.h"
#include "config/launchpad_json.h"
#include "config/multiviewer_config.h"
#include "window/launchpad_activation.h"

extern char** environ;

namespace ovrex::window {

namespace {

std::string filter_argument(const std::string& filter_name, const std::vector<std::string>& extensions) {
  std::string filter = "--file-filter=" + filter_name + " |";
  for (const std::string& e : extensions) filter += " *." + e;
  return filter;
}

}  // namespace

std::vector<std::string> ZenityLaunchpadDialogs::open_arguments(const std::string& filter_name,
                                                                const std::vector<std::string>& extensions,
                                                                const std::filesystem::path& start_dir) {
  std::string start = start_dir.string();
  if (!start.empty() && start.back() != '/') start += '/';
  return {"--file-selection", filter_argument(filter_name, extensions), "--filename=" + start};
}

std::vector<std::string> ZenityLaunchpadDialogs::save_arguments(const std::string& filter_name,
                                                                const std::vector<std::string>& extensions,
                                                                const std::string& proposed_name) {
  return {"--file-selection", "--save", "--confirm-overwrite", filter_argument(filter_name, extensions),
          "--filename=" + proposed_name};
}

std::optional<std::filesystem::path> ZenityLaunchpadDialogs::open_file(const std::string& filter_name,
                                                                       const std::vector<std::string>& extensions,
                                                                       const std::filesystem::path& start_dir) {
  return run(open_arguments(filter_name, extensions, start_dir));
}

std::optional<std::filesystem::path> ZenityLaunchpadDialogs::save_file(const std::string& filter_name,
                                                                       const std::vector<std::string>& extensions,
                                                                       const std::string& proposed_name) {
  return run(save_arguments(filter_name, extensions, proposed_name));
}

std::optional<std::filesystem::path> ZenityLaunchpadDialogs::run(std::vector<std::string> args) const {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  args.insert(args.begin(), program_);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    log_line("[Multiviewer] cannot start " + program_ + " for the file dialog");
    return std::nullopt;
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return std::nullopt;  // cancelled
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) return std::nullopt;
  return std::filesystem::path(out);
}

std::string proposed_export_name(const std::string& launchpad_name) {
  std::string name = launchpad_name;
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
  }
  for (char& c : name) {
    if (c != '.') break;
    c = '_';
  }
  if (name.empty()) name = "_";
  return name + ".ovrexlaunchpad";
}

std::optional<std::string> export_target(const ManageLaunchpadsUi& ui, const std::optional<std::string>& active,
                                         const std::vector<config::MultiviewerLaunchpad>& launchpads) {
  const std::optional<std::string>& target = ui.selected ? ui.selected : active;
  if (!target) return std::nullopt;
  const bool listed = std::any_of(launchpads.begin(), launchpads.end(),
                                  [&](const config::MultiviewerLaunchpad& l) { return l.name == *target; });
  if (!listed) return std::nullopt;
  return target;
}

bool import_launchpad(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, LaunchpadFileDialogs& dialogs) {
  const std::optional<std::filesystem::path> file =
      dialogs.open_file(kLaunchpadFilterName, kImportExtensions, config::MultiviewerConfig::launchpads_dir());
  if (!file) return false;
  import_launchpad_file(engine, ui, *file);
  return true;
}

void import_launchpad_file(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, const std::filesystem::path& file) {
  auto text = read_file(file, kSettingsFileMaxBytes);
  if (!text) {
    set_status(engine, "Failed to read file: " + text.error());
    return;
  }
  if (!*text) {
    set_status(engine, "Failed to read file: " + file.string() + " does not exist");
    return;
  }
  auto launchpad = config::decode_launchpad_file(**text);
  if (!launchpad) {
    set_status(engine, "Invalid launchpad JSON: " + launchpad.error());
    return;
  }
  const std::string trimmed(trim_unicode_whitespace(launchpad->name));
  // The empty name stands for "no launchpad" everywhere else: such a file is refused.
  if (trimmed.empty()) {
    set_status(engine, "Invalid launchpad JSON: empty name");
    return;
  }
  // What the viewers show goes to the launchpad active until now before the import is stored, so
  // importing over the active launchpad keeps the imported sources.
  engine.save_active_launchpad_sources();
  if (Status stored = engine.database.save_launchpad(launchpad->name, launchpad->layout, launchpad->quadrant_sources);
      !stored) {
    set_status(engine, stored.error());
    return;
  }
  sync_launchpad_order(engine);
  clear_status(engine);
  ui.selected = trimmed;
  ui.reload(engine.database);
  // The previous launchpad's sources were saved above: nothing is saved over the import now.
  activate_stored_launchpad(engine, launchpad->name, false);
}

void export_launchpad(core::MultiviewerApp& engine, const std::string& target, LaunchpadFileDialogs& dialogs) {
  const std::optional<std::filesystem::path> file =
      dialogs.save_file(kLaunchpadFilterName, kExportExtensions, proposed_export_name(target));
  if (!file) return;
  const std::optional<config::MultiviewerLaunchpad> launchpad = engine.database.get_launchpad(target);
  if (!launchpad) {
    set_status(engine, "Launchpad not found");
    return;
  }
  const std::string text = config::encode_launchpad_file(*launchpad);
  if (Status written = write_file_atomic(*file, text, 0644); !written) {
    set_status(engine, "Failed to write export file: " + written.error());
    return;
  }
  clear_status(engine);
}

}  // namespace ovrex::window
