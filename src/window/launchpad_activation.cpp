/*
 * Switches the engine to a launchpad and reports failures on a timed status line kept in the
 * engine's launchpad_status and launchpad_status_until. activate_stored_launchpad reads the stored
 * order, activates the first record whose name matches exactly, then refreshes that launchpad's
 * output cache; show_if_failed and set_status are the shared way errors reach the window.
 */
#include "window/launchpad_activation.h"

#include "common/log.h"
#include "config/multiviewer_config.h"

namespace ovrex::window {

void activate_launchpad(core::MultiviewerApp& engine, const config::MultiviewerLaunchpad& launchpad,
                        bool save_previous) {
  show_if_failed(engine, engine.activate_launchpad(launchpad, save_previous));
}

bool activate_stored_launchpad(core::MultiviewerApp& engine, const std::string& name, bool save_previous) {
  auto launchpads = config::MultiviewerConfig::load_launchpads_ordered(engine.database);
  if (!launchpads) {
    log_line("[Multiviewer] " + launchpads.error());
    return false;
  }
  // A name match is exact, with no trimming, so " A" and "A" are different launchpads.
  for (const config::MultiviewerLaunchpad& launchpad : *launchpads) {
    if (launchpad.name != name) continue;
    activate_launchpad(engine, launchpad, save_previous);
    engine.update_launchpad_output_cache(launchpad.name, launchpad.layout, launchpad.quadrant_sources);
    return true;
  }
  return false;
}

void set_status(core::MultiviewerApp& engine, std::string text) {
  engine.launchpad_status = std::move(text);
  // The deadline counts from the engine's clock, and clear_status resets both fields together.
  engine.launchpad_status_until = engine.clock().now() + core::kLaunchpadStatusShown;
}

bool show_if_failed(core::MultiviewerApp& engine, const Status& status) {
  if (status) return true;
  set_status(engine, status.error());
  return false;
}

void clear_status(core::MultiviewerApp& engine) {
  engine.launchpad_status.reset();
  engine.launchpad_status_until.reset();
}

}  // namespace ovrex::window
