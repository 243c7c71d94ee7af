// The ordered shutdown, and the release of the receivers kept for program outputs.

#include <utility>

#include "core/multiviewer_app.h"

namespace ovrex::core {

void MultiviewerApp::release_all_viewers() {
  for (MultiviewerViewer& viewer : viewers) {
    release_viewer_receiver(viewer, false);
    viewer.cleanup_with_mode(clock_->now());
  }
}

void MultiviewerApp::stop_enabled_output_bridges() {
  // For each entry in order, under its bridge's lock (a poisoned lock skips the entry): an enabled
  // bridge is disabled, its audio mixer stopped and joined, then each encoder stopped in list
  // order; a bridge that is not enabled is left as it is. Bridges of removed entries still
  // waiting to be disabled are disabled too.
  const auto stop = [](const output::SharedOutputBridge& shared) {
    auto guard = shared->lock();
    if (guard.poisoned() || !guard->enabled) return;
    guard->enabled = false;
    guard->stop_audio_mixer();
    for (auto& encoder : guard->encoders) encoder->stop();
  };
  for (LaunchpadOutputBridge& entry : output_bridges) {
    stop(entry.bridge);
    entry.enabled_seen = false;
  }
  for (const output::SharedOutputBridge& shared : std::exchange(retiring_bridges, {})) stop(shared);
}

void MultiviewerApp::clear_output_sources() {
  for (OutputSource& output : output_sources) {
    MultiviewerViewer& viewer = output.viewer;
    std::optional<std::string> key = std::exchange(viewer.media_key, std::nullopt);
    if (key) {
      if (viewer.tap_a) media_engine.unregister_audio_tap(*key, *viewer.tap_a);
      if (viewer.tap_b) media_engine.unregister_audio_tap(*key, *viewer.tap_b);
      if (viewer.shared_source) {
        // Only this user's share of the receiver it holds: when a forced reconnection replaced
        // the receiver under the key, the new one belongs to others.
        bool registered = false;
        {
          auto map = media_engine.sources().lock();
          if (!map.poisoned()) {
            auto it = map->find(*key);
            registered = it != map->end() && it->second == viewer.shared_source;
          }
        }
        if (registered) media_engine.detach(*key);
      }
    }
    viewer.cleanup_with_mode(clock_->now());
  }
  output_sources.clear();
}

void MultiviewerApp::shutdown_all() {
  // 0. The stored state first, while the router still holds the routes: the steps below talk to
  // devices and the network, which may be slow or stuck, and a stop cut short after this point
  // loses nothing.
  (void)save_router_routes();  // a failure is logged there
  // 1. The designer child: killed unless its exit was already collected, then reaped.
  if (std::optional<DesignerChild> child = std::exchange(designer_child, std::nullopt)) child->kill_and_reap();
  // 2. Every viewer lets go of its receiver; the viewers stay.
  release_all_viewers();
  // 3.-4. The audio monitor is told to stop (the destructor waits for its thread).
  stop_audio_monitor();
  monitored_viewer.reset();
  audio_output_viewer.reset();
  // 5. The local audio output (a device close is waited for a few seconds at most).
  audio_chain.disable_output();
  // 6. The program outputs.
  stop_enabled_output_bridges();
  // 7. The receivers kept for program outputs.
  clear_output_sources();
  // 8. The routes are withdrawn. A later run finds the router empty and must not store that.
  router.shutdown();
  router_shut_down = true;
}

}  // namespace ovrex::core
