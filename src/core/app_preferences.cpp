// Preference changes: the configuration record replaced and saved whole, and the effect of each
// change run once.

#include <utility>

#include "common/log.h"
#include "core/multiviewer_app.h"

namespace ovrex::core {

namespace {

bool output_settings_differ(const config::MultiviewerConfig& a, const config::MultiviewerConfig& b) {
  return a.output_name != b.output_name || a.output_fps != b.output_fps || a.output_targets != b.output_targets ||
         a.output_type != b.output_type || a.output_launchpads_enabled != b.output_launchpads_enabled;
}

ndi::NdiBandwidth receive_bandwidth(config::NdiBandwidth stored) {
  return stored == config::NdiBandwidth::Lowest ? ndi::NdiBandwidth::Lowest : ndi::NdiBandwidth::Highest;
}

}  // namespace

Status MultiviewerApp::change_preferences(config::MultiviewerConfig next, bool reconnect_receivers) {
  check_main_thread();
  // Stored first: a change the database refuses takes no effect, so what runs is what is stored.
  if (Status saved = database.save_config(next); !saved) {
    log_line(saved.error());
    return saved;
  }
  const config::MultiviewerConfig before = std::exchange(config, std::move(next));
  // The monitoring device.
  if (config.audio_output_device != before.audio_output_device &&
      audio_chain.device_name() != config.audio_output_device) {
    audio_chain.set_device_name(config.audio_output_device);
    audio_chain.request_restart();
  }
  // The receive settings: every receiver is made again with them as its users reconnect. The
  // window's Video tab sets the engine's bandwidth while it is open and stores it when it closes.
  const bool stored_anew = config.bandwidth_mode && config.bandwidth_mode != before.bandwidth_mode;
  const ndi::NdiBandwidth wanted = stored_anew ? receive_bandwidth(*config.bandwidth_mode) : bandwidth;
  if (wanted != bandwidth || reconnect_receivers) {
    bandwidth = wanted;
    reconnect_bound_viewers();
  }
  // The monitor's pair count, at once: the headless loop serves no restart request.
  if (config.enable_16ch_audio != before.enable_16ch_audio && monitored_viewer) {
    audio_monitor_restart = true;
    apply_audio_monitor_restart();
  }
  // The program outputs.
  if (output_settings_differ(before, config)) apply_output_settings_now();
  // The window's theme.
  dark_mode = config.dark_mode;
  return {};
}

Status MultiviewerApp::store_config(config::MultiviewerConfig next) {
  if (Status saved = database.save_config(next); !saved) {
    log_line(saved.error());
    return saved;
  }
  config = std::move(next);
  return {};
}

}  // namespace ovrex::core
