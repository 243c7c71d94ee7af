// Process entry of quarn-ovrex: working directory, log file, command line, run mode.

#include <iostream>

#include "app/args.h"
#include "app/headless.h"
#include "app/run_mode.h"
#include "app/startup.h"
#include "app/window_modes.h"
#include "common/host.h"
#include "config/locations.h"

int main(int argc, char** argv) {
  using namespace ovrex;
  app::enter_bundle_resources(host().executable_path());
  if (auto log = app::redirect_stderr_to_log(config::data_dir())) {
    std::cout << "Logging to: " << log->string() << std::endl;
  }

  const auto parsed = app::parse_command_line(argc, argv);
  if (parsed.exit) return parsed.status;

  const app::RunMode mode = app::choose_run_mode(parsed.args);
  for (const auto& line : app::banner_lines(mode, parsed.args)) std::cout << line << "\n";
  if (mode == app::RunMode::Headless) return app::run_headless(!parsed.args.fullres);
  std::cout.flush();
  return app::run_window_mode(mode, parsed.args, argc, argv);
}
