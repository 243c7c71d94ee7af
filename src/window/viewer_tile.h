#pragma once
// One viewer tile of the multiviewer grid: the viewer's picture fitted into its box (or the
// placeholder or the offline slate), the label bar, the tally, the two audio toggles, the PTZ
// mark, the level meters with their stereo-pair switches, selection by click, projection by
// double-click and the context menus. The tile draws from the engine's state and the window's
// (selection, PTZ camera, click guard), changes only the selection, the audio toggles, the stereo
// pairs and the slate cache while drawing, and carries out the one ViewerAction its menus or
// clicks made after it is drawn. Main thread only.

#include <cstddef>
#include <optional>
#include <string>

#include "core/multiviewer_app.h"
#include "framework/shell.h"
#include "framework/textures.h"
#include "window/caption_editor.h"
#include "window/tile_geometry.h"
#include "window/viewer_action.h"
#include "window/window_state.h"

namespace ovrex::window {

// The window-side state the tiles share: the offline slate's texture (kept for the window's
// life, replaced when the slate path changes) and the caption editor the tiles open.
struct ViewerTileState {
  enum class SlateSource { Never, BuiltIn, Path };
  std::optional<framework::TextureHandle> offline_slate_texture;
  SlateSource offline_slate_loaded_kind = SlateSource::Never;
  std::string offline_slate_loaded_path;
  CaptionEditorState caption_editor;
};

// The picture a tile shows, as uploaded by the frame.
struct TileTexture {
  void* id = nullptr;
  float width = 0, height = 0;
};

// The tally of viewer `v` (try-locked: a busy slot counts as none).
ndi::TallyState viewer_tally(const core::MultiviewerApp& app, std::size_t v);

// What the tile of viewer `v` shows of its source at `now`, read before drawing: while the source
// counts as offline (core::viewer_offline) the offline slate instead of the picture, and no tally
// (neither a tally-coloured label bar nor a tally strip).
struct TileSourceState {
  bool offline = false;
  ndi::TallyState tally = ndi::TallyState::None;
  bool operator==(const TileSourceState&) const = default;
};
TileSourceState tile_source_state(const core::MultiviewerApp& app, std::size_t v, Clock::time_point now);

// The label bar's text of viewer `v`'s tile as the engine stands (tile_label_text for the slot
// the viewer is bound to, the source's caption, the configured info mode, the newest frame
// information and the measured rate); none when the tile shows no label.
std::optional<std::string> viewer_label_text(const core::MultiviewerApp& app, std::size_t v);

// Draws the tile of viewer `v` into `tile` (screen points; the content is 4 points smaller) and
// applies its action. `texture`: the viewer's uploaded picture, if any. A tile that is not
// `interactive` (the projected one, under the click area that ends the projection) takes no
// clicks and opens no menu.
void draw_viewer_tile(framework::ShellContext& shell, core::MultiviewerApp& app, WindowState& window,
                      ViewerTileState& state, std::size_t v, const Rect& tile, std::optional<TileTexture> texture,
                      bool interactive = true);

// Carries out a tile's action on the engine (and opens the caption editor); choosing a source for
// a viewer, or clearing it, selects that viewer.
void apply_viewer_action(core::MultiviewerApp& app, WindowState& window, ViewerTileState& state,
                         const ViewerAction& action);

// The two audio toggles of viewer `v` (as a primary click on them does); each saves the
// configuration.
void toggle_monitor_audio(core::MultiviewerApp& app, std::size_t v);
void toggle_output_audio(core::MultiviewerApp& app, std::size_t v);
// The user's choice of the source in `slot` for viewer `v`; a choice the database refuses shows
// its message on the status line (a source not listed now, or one that cannot be connected, is
// left as the engine leaves it: nothing shown, nothing connected).
void assign_source(core::MultiviewerApp& app, std::size_t v, std::size_t slot);
// Flips stereo pair `pair` of viewer `v` under the active launchpad; false when there is no
// stored switch for it.
bool flip_stereo_pair(core::MultiviewerApp& app, std::size_t v, std::size_t pair);

// The central panel's text when the configured layout resolves to no layout: "Layout '{name}' not
// found" in red, centred in the space left.
void missing_layout_message(const std::string& layout_name);

}  // namespace ovrex::window
