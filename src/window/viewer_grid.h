#pragma once
// The central panel's viewer grid: the current layout's boxes on a black 16:9 canvas, a tile in
// every NDI-source box, a widget picture in every other box, the docked meter strip of the active
// launchpad, or one projected viewer over the whole canvas.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/multiviewer_app.h"
#include "framework/shell.h"
#include "output/widget_renderer.h"
#include "window/frame_rules.h"
#include "window/viewer_tile.h"
#include "window/widget_boxes.h"
#include "window/window_state.h"

namespace ovrex::window {

// What the grid keeps between frames: the widget renderer (the pictures live in the engine's
// widget cache, evicted by its output driver; their textures in the window's state).
struct GridState {
  output::WidgetRenderer widget_renderer;
  std::vector<std::uint8_t> scratch;  // a widget picture narrowed to 8 bits
  // The picture each widget texture holds, so an unchanged picture is not uploaded again.
  std::map<std::string, std::weak_ptr<const ndi::ProcessedVideoFrame>> uploaded;
  std::uint64_t widget_uploads = 0;
  // The tiles' shared state: the offline slate and the caption editor they open.
  ViewerTileState tiles;
};

// The external-audio levels of the active launchpad (try-lock only; none when busy or absent).
std::optional<ExternalLevels> active_external_levels(const core::MultiviewerApp& app);

// The colour bands of one dock-strip bar: heights (fractions of the bar) of green, amber, red.
struct MeterBands {
  float green = 0, amber = 0, red = 0;
};
MeterBands meter_bands(float level, float orange_db, float red_db);

// Draws the grid (or the projected viewer) into `panel`, with the window's textures and selection.
void draw_viewer_grid(framework::ShellContext& shell, core::MultiviewerApp& app, GridState& state, WindowState& window,
                      const Rect& panel, Clock::time_point now);

}  // namespace ovrex::window
