#pragma once
// The multiviewer's PTZ side panel: pan/tilt pad, zoom, focus, presets, white balance, exposure
// and the per-camera axis inversion, steering the camera of the window's `ptz_viewer` (`camera`
// below: a viewer index). Every
// gesture makes one PtzCommand; the engine's send_ptz_command turns the axes the way that
// camera's inversion says and sends it. Main thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/multiviewer_app.h"
#include "ndi/ptz.h"

namespace ovrex::window {

// "[n] name" of the PTZ viewer's source slot, or "None" when it shows no source.
std::string ptz_source_line(const core::MultiviewerApp& app, std::optional<std::size_t> camera);

// The inversion entry of the PTZ viewer's source, made from the configuration's switches when
// the source has none yet; null when the PTZ viewer is not bound to a slot that exists.
core::PtzInversion* seed_ptz_inversion(core::MultiviewerApp& app, std::optional<std::size_t> camera);

// The axis section's captions: "GoldenEye ..." while Shift is held, else "Axis Inversion" and
// "Invert Pan/Tilt/Zoom".
struct AxisCaptions {
  std::string title, pan, tilt, zoom;
};
AxisCaptions axis_captions(bool shift_held);

// Preset button k (1..9): a primary click recalls preset k - 1 at speed 1.0, a secondary click
// stores it.
ndi::PtzCommand preset_command(std::uint32_t k, bool secondary);

// Sends to the PTZ viewer when it names a viewer of the list (nothing otherwise).
void send_to_ptz_viewer(core::MultiviewerApp& app, std::optional<std::size_t> camera, const ndi::PtzCommand& command);

// The pan/tilt pad (94 x 94 points) with its top-left corner at (x, y): the arrows add their
// command every frame they are held, the centre cell a stop on a click.
void ptz_pad(float x, float y, std::vector<ndi::PtzCommand>& made);

// The nine preset buttons in a wrapping row; the commands made this frame are appended.
void ptz_presets_row(std::vector<ndi::PtzCommand>& made);

// Where the panel put its pan/tilt pad this frame (screen points), for callers that point at it.
struct PtzPadPlace {
  float x = 0, y = 0;
};

// The panel's controls (everything below the source line); the commands the gestures of this
// frame made, in order, not yet inverted or sent.
std::vector<ndi::PtzCommand> ptz_panel_controls(core::MultiviewerApp& app, std::optional<std::size_t> camera,
                                                PtzPadPlace* pad = nullptr);

// The whole panel body: heading, source line, controls; sends what the controls made.
void ptz_panel_body(core::MultiviewerApp& app, std::optional<std::size_t> camera, PtzPadPlace* pad = nullptr);

}  // namespace ovrex::window
