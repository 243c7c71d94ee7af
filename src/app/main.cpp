// Process entry of quarn-ovrex: working directory, command line, the one running multiviewer of
// the profile, log file, run mode.

#include <atomic>
#include <iostream>
#include <memory>
#include <optional>

#include "app/args.h"
#include "app/descriptor_limit.h"
#include "app/headless.h"
#include "app/instance_lock.h"
#include "app/interrupt.h"
#include "app/run_mode.h"
#include "app/startup.h"
#include "app/window_modes.h"
#include "common/host.h"
#include "config/locations.h"

int main(int argc, char** argv) {
  using namespace ovrex;
  app::enter_bundle_resources(host().executable_path());
  if (Status raised = app::raise_descriptor_limit(); !raised) {
    std::cerr << "Warning: the open-descriptor limit stays as it was: " << raised.error() << std::endl;
  }

  // Help, version and a command-line error are answered on the terminal; they leave the log of
  // the last run alone.
  const auto parsed = app::parse_command_line(argc, argv);
  if (parsed.exit) return parsed.status;
  const app::RunMode mode = app::choose_run_mode(parsed.args);

  // A stop request during the headless start-up is kept until the loop can act on it.
  std::shared_ptr<std::atomic<bool>> running;
  if (mode == app::RunMode::Headless) {
    running = std::make_shared<std::atomic<bool>>(true);
    app::install_interrupt_handler(running);
  }

  // One running multiviewer per profile; a second start changes nothing, not even the log.
  std::optional<app::InstanceLock> instance;
  if (mode == app::RunMode::Headless || mode == app::RunMode::Multiviewer) {
    auto lock = app::acquire_instance_lock(config::database_path().parent_path());
    if (!lock) {
      std::cerr << lock.error() << std::endl;
      return 1;
    }
    instance.emplace(std::move(lock).value());
  }

  // The multiviewer's log belongs to the instance holding the lock; the designer and the
  // diagnostic viewer, which may run beside it, write logs of their own.
  if (auto log = app::redirect_stderr_to_log(config::data_dir(), app::log_file_names(mode))) {
    std::cout << "Logging to: " << log->string() << std::endl;
  }

  for (const auto& line : app::banner_lines(mode, parsed.args)) std::cout << line << "\n";
  if (mode == app::RunMode::Headless) return app::run_headless(!parsed.args.fullres, std::move(running));
  std::cout.flush();
  return app::run_window_mode(mode, parsed.args, argc, argv);
}
