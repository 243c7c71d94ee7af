// Starting and stopping the audio monitor, the local output that plays it, and the stereo-pair
// masks of the viewers.

#include <string>

#include "common/log.h"
#include "core/multiviewer_app.h"

namespace ovrex::core {

// Starts with every pair on and takes the stored mask for the current stereo_key when that list
// reaches this viewer. Without 16-channel audio, pairs 4 and up are cleared, leaving only the
// first four possible.
StereoPairMask MultiviewerApp::viewer_stereo_pair_mask(std::size_t viewer) const {
  StereoPairMask mask = kAllStereoPairs;
  if (auto it = stereo_pair_masks.find(stereo_key()); it != stereo_pair_masks.end() && viewer < it->second.size()) {
    mask = it->second[viewer];
  }
  if (!config.enable_16ch_audio) {
    for (std::size_t k = 4; k < kStereoPairCount; ++k) mask[k] = false;
  }
  return mask;
}

void MultiviewerApp::ensure_stereo_pair_capacity() {
  // operator[] creates the list for the current key if needed; existing masks are kept, and each
  // added viewer gets every pair.
  std::vector<StereoPairMask>& masks = stereo_pair_masks[stereo_key()];
  while (masks.size() < viewers.size()) masks.push_back(kAllStereoPairs);
}

void MultiviewerApp::sync_stereo_pairs() {
  if (!monitored_viewer) return;
  // A mask that differs from the one the running monitor was started with only raises the flag;
  // apply_audio_monitor_restart does the restart.
  if (viewer_stereo_pair_mask(*monitored_viewer) != monitor_pair_mask) audio_monitor_restart = true;
}

void MultiviewerApp::stop_audio_monitor() {
  if (!audio_monitor) return;
  // The handle leaves audio_monitor before the stop flag is set, so a new monitor can start at
  // once; a joinable thread is parked in retired_monitors instead of being joined here.
  AudioMonitorHandle handle = std::move(*audio_monitor);
  audio_monitor.reset();
  handle.stop->store(true, std::memory_order_relaxed);
  if (handle.thread.joinable()) retired_monitors.push_back(std::move(handle));
}

void MultiviewerApp::start_audio_monitor(std::size_t index) {
  // Any running monitor is stopped first, so an index past the viewers leaves none running.
  check_main_thread();
  stop_audio_monitor();
  if (index >= viewers.size()) return;
  const MultiviewerViewer& viewer = viewers[index];
  // The output follows the source's rate; serving the request is the chain's business.
  const std::uint32_t rate = viewer.audio_sample_rate->load();
  audio_chain.set_sample_rate(rate);  // a change (0: none) raises the chain's restart request
  monitor_pair_mask = viewer_stereo_pair_mask(index);
  // The mask is kept in monitor_pair_mask for sync_stereo_pairs to compare; the monitor reads 8
  // stereo pairs with 16-channel audio and 4 without.
  AudioMonitorInputs inputs{
      monitor_pair_mask,
      viewer.tap_buffer_a,
      viewer.audio_channels,
      viewer.audio_sample_rate,
      audio_chain.producer(),
      audio_chain.device_rate(),
      config.enable_16ch_audio ? std::size_t{8} : std::size_t{4},
  };
  audio_monitor = spawn_audio_monitor(std::move(inputs));
}

void MultiviewerApp::apply_audio_monitor_restart() {
  if (!audio_monitor_restart) return;
  audio_monitor_restart = false;
  if (monitored_viewer) start_audio_monitor(*monitored_viewer);
}

void MultiviewerApp::reap_finished_monitors() {
  std::erase_if(retired_monitors, [](AudioMonitorHandle& retired) {
    // Only monitors whose finished flag is set are joined and removed, so this never waits on a
    // running thread.
    if (!retired.finished->load(std::memory_order_acquire)) return false;
    if (retired.thread.joinable()) retired.thread.join();  // already ended: returns at once
    return true;
  });
}

void MultiviewerApp::monitor_configured_source() {
  if (!config.audio_monitor_source) return;
  for (std::size_t i = 0; i < viewers.size(); ++i) {
    // The first viewer whose source name matches the configured one is monitored; with no match
    // nothing changes.
    if (viewer_source_name(i) == config.audio_monitor_source) {
      monitored_viewer = i;
      start_audio_monitor(i);
      return;
    }
  }
}

void MultiviewerApp::run_audio_monitoring() {
  // With no monitored viewer, or with the launchpad overview open, both the monitor and the local
  // output are stopped.
  if (!monitored_viewer || launchpad_overview_open) {
    stop_audio_monitor();
    audio_chain.disable_output();
    return;
  }
  const std::size_t v = *monitored_viewer;
  if (!audio_monitor) start_audio_monitor(v);
  // An index past the viewers gives rate 0.
  const std::uint32_t rate = v < viewers.size() ? viewers[v].audio_sample_rate->load() : 0;
  // set_sample_rate raises the chain's restart request when the preferred rate changes.
  audio_chain.set_sample_rate(rate);
  // Each line the output poll returns is logged.
  for (const std::string& line : audio::poll_output_stream(audio_chain, audio_start_retry, clock_->now())) {
    log_line(line);
  }
}

}  // namespace ovrex::core
