// The per-frame duties that the headless loop and the window both run, each in its own order.

#include <algorithm>

#include "core/multiviewer_app.h"

namespace ovrex::core {

bool MultiviewerApp::run_viewer_restore() {
  const bool any_present = std::any_of(source_slots.begin(), source_slots.end(),
                                       [](const std::optional<SourceSlot>& s) { return s && s->present; });
  if (!any_present || (sources_restored && !restore_pending)) return false;
  const Clock::time_point now = clock_->now();
  if (!restore_started) restore_started = now;
  const bool all = restore_viewer_sources();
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
  const auto queued = std::exchange(pending_connects, {});
  for (const auto& [viewer, slot] : queued) connect_viewer_internal_impl(viewer, slot, false, false);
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

}  // namespace ovrex::core
