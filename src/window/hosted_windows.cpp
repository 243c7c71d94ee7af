#include "window/hosted_windows.h"

#include <algorithm>
#include <set>

#include "common/log.h"
#include "config/multiviewer_config.h"

namespace ovrex::window {

void apply_created_launchpad(core::MultiviewerApp& app, const std::string& name) {
  app.save_active_launchpad_sources();
  app.active_launchpad = name;
  app.config.last_active_launchpad = name;
  if (auto launchpads = config::MultiviewerConfig::load_launchpads_ordered(app.database); launchpads.ok()) {
    for (const config::MultiviewerLaunchpad& pad : launchpads.value()) {
      if (pad.name == name) app.update_launchpad_output_cache(pad.name, pad.layout, pad.quadrant_sources);
    }
  } else {
    log_line("Failed to read the launchpads: " + launchpads.error());
  }
  log_if_failed(app.database.save_config(app.config));
}

void apply_launchpad_rename(core::MultiviewerApp& app, const std::string& old_name, const std::string& new_name) {
  auto entry = std::find_if(app.output_bridges.begin(), app.output_bridges.end(),
                            [&](const core::LaunchpadOutputBridge& e) { return e.launchpad_name == old_name; });
  if (entry != app.output_bridges.end()) entry->launchpad_name = new_name;
  if (app.active_launchpad == old_name) app.active_launchpad = new_name;
  if (app.config.last_active_launchpad == old_name) app.config.last_active_launchpad = new_name;
  // The output switches follow the name too, so a renamed launchpad keeps sending.
  const auto rename_in = [&](std::set<std::string>& names) {
    if (names.erase(old_name) == 0) return false;
    names.insert(new_name);
    return true;
  };
  if (rename_in(app.ndi_output_launchpads)) app.save_ndi_output_launchpads();
  if (rename_in(app.disabled_launchpads)) app.save_disabled_launchpads();
  if (app.decklink_output_launchpad == old_name) {
    app.decklink_output_launchpad = new_name;
    app.save_decklink_output_launchpad();
  }
  if (auto audio = app.launchpad_audio_sources.find(old_name); audio != app.launchpad_audio_sources.end()) {
    config::LaunchpadAudioSource source = audio->second;
    app.launchpad_audio_sources.erase(audio);
    app.launchpad_audio_sources[new_name] = source;
    app.save_launchpad_audio_sources();
  }
  if (app.launchpad_dock_meter_strip.erase(old_name) != 0) {
    app.launchpad_dock_meter_strip.insert(new_name);
    app.save_launchpad_dock_meter_strip();
  }
  log_if_failed(app.database.save_config(app.config));
}

void apply_manage_layouts_results(core::MultiviewerApp& app, designer::ManageLayoutsUi& manage) {
  if (std::optional<std::string> load = std::exchange(manage.load_request, std::nullopt)) {
    app.save_active_launchpad_sources();
    app.change_layout_internal(*load, true);
  }
  if (std::exchange(manage.created, std::nullopt)) app.open_designer();
}

}  // namespace ovrex::window
