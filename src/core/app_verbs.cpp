// The user's actions that both the web API and the window offer: projection, the monitored and
// the audio output viewer, source assignment, layout choice and launchpad switches. Each stores
// the choice before it takes effect, so a choice the database refuses is not made.

#include <utility>

#include "common/log.h"
#include "core/multiviewer_app.h"

namespace ovrex::core {

namespace {

using ChoiceError = MultiviewerApp::ChoiceError;

Error no_viewer() { return make_error(ChoiceError::NoViewer, "Viewer index out of range"); }

// The database's refusal of a choice (already logged where it was met).
Error not_stored(const Status& refused) { return make_error(ChoiceError::NotStored, refused.error()); }

}  // namespace

void MultiviewerApp::start_projection(std::size_t viewer) {
  check_main_thread();
  if (viewer >= viewers.size()) return;
  monitor_before_projection = monitored_viewer;
  monitored_viewer = viewer;
  start_audio_monitor(viewer);
  projected_viewer = viewer;
}

void MultiviewerApp::end_projection() {
  check_main_thread();
  const std::optional<std::optional<std::size_t>> remembered = std::exchange(monitor_before_projection, std::nullopt);
  if (remembered) {
    monitored_viewer = *remembered;
    if (*remembered) {
      start_audio_monitor(**remembered);
    } else {
      // Nothing was monitored before: the projected viewer's audio stops with the projection.
      stop_audio_monitor();
    }
  }
  projected_viewer.reset();
}

void MultiviewerApp::toggle_projection(std::size_t viewer) {
  if (projected_viewer == viewer) {
    end_projection();
  } else {
    start_projection(viewer);
  }
}

Status MultiviewerApp::choose_monitored_viewer(std::optional<std::size_t> viewer) {
  check_main_thread();
  if (viewer && *viewer >= viewers.size()) return no_viewer();
  config::MultiviewerConfig next = config;
  next.audio_monitor_source = viewer ? viewer_source_name(*viewer) : std::nullopt;
  if (Status stored = store_config(std::move(next)); !stored) return not_stored(stored);
  if (!viewer) {
    monitored_viewer.reset();
    stop_audio_monitor();
    audio_chain.disable_output();
    return {};
  }
  monitored_viewer = *viewer;
  audio_chain.flush();
  MultiviewerViewer& chosen = viewers[*viewer];
  if (chosen.tap_buffer_a) chosen.tap_buffer_a->drain();
  if (chosen.tap_buffer_b) chosen.tap_buffer_b->drain();
  start_audio_monitor(*viewer);
  return {};
}

Status MultiviewerApp::choose_audio_output_viewer(std::optional<std::size_t> viewer) {
  check_main_thread();
  if (viewer && *viewer >= viewers.size()) return no_viewer();
  config::MultiviewerConfig next = config;
  next.audio_output_source = viewer ? viewer_source_name(*viewer) : std::nullopt;
  if (Status stored = store_config(std::move(next)); !stored) return not_stored(stored);
  audio_output_viewer = viewer;
  return {};
}

Status MultiviewerApp::assign_viewer_source(std::size_t viewer, std::size_t slot) {
  check_main_thread();
  if (viewer >= viewers.size()) return no_viewer();
  // A slot kept for a source that has left the network has nothing to connect to.
  if (!listed_source_index(source_slots, sources, slot)) return make_error(ChoiceError::NotListed, "Source not found");
  if (Status stored = store_viewer_source(viewer, source_slots[slot]->name); !stored) return not_stored(stored);
  const bool connected = connect_viewer_internal_impl(viewer, slot, true, false);
  save_active_launchpad_sources();
  if (!connected) return make_error(ChoiceError::NotConnected, "Failed to connect viewer to source");
  return {};
}

Status MultiviewerApp::unassign_viewer_source(std::size_t viewer) {
  check_main_thread();
  if (viewer >= viewers.size()) return no_viewer();
  if (Status stored = store_viewer_source(viewer, std::nullopt); !stored) return not_stored(stored);
  clear_viewer_source(viewer);
  return {};
}

Status MultiviewerApp::unassign_all_sources() {
  check_main_thread();
  if (Status stored = store_sources_cleared(); !stored) return not_stored(stored);
  clear_all_sources();
  return {};
}

Status MultiviewerApp::choose_layout(const std::string& name) {
  check_main_thread();
  if (Status stored = store_layout_choice(name); !stored) return stored;
  save_active_launchpad_sources();
  change_layout_internal(name, true);
  return {};
}

Status MultiviewerApp::activate_launchpad(const MultiviewerLaunchpad& launchpad, bool save_previous) {
  check_main_thread();
  if (save_previous) save_active_launchpad_sources();
  config::MultiviewerConfig next = config;
  next.last_active_launchpad = launchpad.name;
  if (Status stored = store_config(std::move(next)); !stored) return stored;
  active_launchpad = launchpad.name;
  apply_launchpad(launchpad);
  config.last_active_launchpad = launchpad.name;
  log_if_failed(database.save_config(config));
  return {};
}

}  // namespace ovrex::core
