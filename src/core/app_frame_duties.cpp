// The single per-frame duties that run_frame_duties runs in its order.

#include <algorithm>
#include <utility>
#include <vector>

#include "common/log.h"
#include "core/multiviewer_app.h"

namespace ovrex::core {

// Runs the per-frame duties; each checks shared flags or queues and acts only when there is work.
// Viewer restore tries each call to bring the saved sources back, until all are held or
// kRestoreGiveUp has passed since the first try, then clears its flags and restores the audio
// output viewer. Router restore likewise retries until no routes are pending. Pending connects and
// reconnect requests are each taken once, and a served reconnect stores the config and the
// launchpad sources.
bool MultiviewerApp::run_viewer_restore() {
  const bool any_present = std::any_of(source_slots.begin(), source_slots.end(),
                                       [](const std::optional<SourceSlot>& s) { return s && s->present; });
  if (!any_present || (sources_restored && !restore_pending)) {
    keep_viewers_on_saved_sources();
    return false;
  }
  const Clock::time_point now = clock_->now();
  if (!restore_started) restore_started = now;
  const bool all = restore_viewer_sources();
  // A clock reading earlier than the start counts as no time passed, so a clock that steps back
  // cannot end the restore early.
  const bool gave_up = now >= *restore_started && now - *restore_started >= kRestoreGiveUp;
  if (!all && !gave_up) return false;
  sources_restored = true;
  restore_pending = false;
  restore_started.reset();
  restore_audio_output_viewer();
  return true;
}

bool MultiviewerApp::run_pending_connects() {
  if (pending_connects.empty()) return false;
  // The queue is emptied before the loop, so connects queued while it runs wait for the next call.
  const auto queued = std::exchange(pending_connects, {});
  const Clock::time_point now = clock_->now();
  for (const std::size_t viewer : queued) (void)keep_viewer_on_saved_source(viewer, now);
  if (monitored_viewer) start_audio_monitor(*monitored_viewer);
  return true;
}

void MultiviewerApp::run_router_restore() {
  if (!routes_restored || !pending_routes.empty()) restore_router_routes();
  if (pending_routes.empty()) routes_restored = true;
}

void MultiviewerApp::handle_outputs_dirty() {
  if (!outputs_dirty) return;
  outputs_dirty = false;
  force_refresh_launchpad_output_sources();
}

void MultiviewerApp::pick_up_viewer_frames(bool keep_pictures) {
  const Clock::time_point now = clock_->now();
  for (MultiviewerViewer& viewer : viewers) viewer.pick_up_frame(now, keep_pictures);
}

void MultiviewerApp::serve_reconnect_requests() {
  for (std::size_t v = 0; v < viewers.size(); ++v) {
    MultiviewerViewer& viewer = viewers[v];
    // exchange reads and clears the flag in one step, so each request is served once.
    if (!viewer.reconnect_requested || !viewer.reconnect_requested->exchange(false)) continue;
    // Where the rule of saved sources puts the viewer: never a source other than its saved one,
    // which is stored again as the user's choice once the viewer holds it.
    if (!reconnect_viewer(v, false)) continue;
    log_if_failed(database.save_config(config));
    save_active_launchpad_sources();
  }
}

}  // namespace ovrex::core
