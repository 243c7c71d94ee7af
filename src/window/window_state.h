#pragma once
// The window's own state about the engine's viewers and pictures, kept between frames: the
// selection and what hangs on it (the source-number entry, the PTZ panel's camera), the tiles'
// click guard after a launchpad switch, the viewers' and widget pictures' textures and the
// textures waiting to be freed. The engine knows none of it; the window follows the engine's
// changes once per frame (follow_engine) and where it draws.
//
// Threading: main thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/clock.h"
#include "core/multiviewer_app.h"
#include "window/video_textures.h"
#include "window/viewer_frames.h"

namespace ovrex::window {

// The texture of a widget picture, with the picture's size.
struct WidgetTexture {
  std::uint64_t texture = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowState {
  std::optional<std::size_t> selected_viewer;
  // The PTZ panel's camera (a viewer index).
  std::optional<std::size_t> ptz_viewer;
  // The source-number entry of the selected viewer: the digits typed so far and when.
  std::optional<std::string> typed_digits;
  Clock::time_point typed_digit_at{};
  // When the overview last switched launchpads: a tile click soon after is not a selection.
  std::optional<Clock::time_point> last_tile_click;
  // The viewers' picture textures and the upload bookkeeping.
  ViewerFrames viewer_frames;
  // Per widget key (the engine's widget pictures), the texture made from the picture.
  std::map<std::string, WidgetTexture> widget_textures;
  RetiredTextures retired_textures;
  // The engine's viewers_generation when the window last followed it.
  std::uint64_t viewers_generation = 0;
};

// Follows what the engine changed since the last call: viewers built anew for a layout drop the
// selection and a PTZ camera past the new list; textures of viewers gone or of an earlier picture
// generation, and of widget pictures the engine evicted, are retired.
void follow_engine(WindowState& state, const core::MultiviewerApp& engine);

}  // namespace ovrex::window
