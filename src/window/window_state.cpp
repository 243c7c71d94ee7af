/*
 * Brings the window's bookkeeping in line with the engine once per frame, dropping the selection
 * on a new viewer generation and retiring textures the engine no longer backs.
 */
#include "window/window_state.h"

namespace ovrex::window {

void follow_engine(WindowState& state, const core::MultiviewerApp& engine) {
  if (state.viewers_generation != engine.viewers_generation()) {
    state.viewers_generation = engine.viewers_generation();
    state.selected_viewer.reset();
    if (state.ptz_viewer && *state.ptz_viewer >= engine.viewers.size()) state.ptz_viewer.reset();
  }
  retire_replaced_pictures(engine.viewers, state.viewer_frames, state.retired_textures);
  // A widget texture whose key the engine no longer holds is handed to retired_textures, then
  // erased from the map.
  std::erase_if(state.widget_textures, [&](const auto& item) {
    if (engine.widget_frames.count(item.first) != 0) return false;
    state.retired_textures.retire(item.second.texture);
    return true;
  });
}

}  // namespace ovrex::window
