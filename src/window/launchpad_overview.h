#pragma once
// The launchpad overview: the page the central panel shows instead of the viewer grid while the
// overview is open (the engine's `launchpad_overview_open`). One card per stored launchpad in
// rows of three; a click highlights a card, a second click or a double click opens its launchpad.
// While the overview is shown the output-only receivers follow the enabled launchpads so that
// every card's thumbnail is live.
//
// The header row's buttons, the clear confirmation and the launchpad manager's windows are drawn
// elsewhere: the page calls them through `OverviewHooks`.
//
// Threading: main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/clock.h"
#include "config/launchpad.h"
#include "framework/shell.h"
#include "ndi/processed_frame.h"
#include "output/widget_renderer.h"
#include "window/audio_source_dialog.h"
#include "window/card_rules.h"
#include "window/enable_switch.h"
#include "window/launchpad_thumbnail.h"

namespace ovrex::core {
class MultiviewerApp;
}

namespace ovrex::window {

// What the overview asks of the launchpad manager's windows and menus. A hook left empty is not
// offered yet: nothing is drawn or done for it.
struct OverviewHooks {
  // The header row (web page, router and "+ Add Launchpad" buttons).
  std::function<void(bool adding_offered, bool maximum_reached, std::size_t maximum)> header_row;
  // The "Clear Launchpad?" confirmation for the launchpad named in `pending`, drawn on the
  // dimmed layer over the page; its buttons empty `pending`.
  std::function<void(std::optional<std::string>& pending)> clear_confirmation;
  // A card's rename button: the "Rename Launchpad" window prepared for that launchpad.
  std::function<void(const std::string& name)> rename_launchpad;
  // A card's duplicate button: the launchpad manager reloaded and the request applied.
  std::function<void(const DuplicateRequest& request)> duplicate_launchpad;
};

// A widget picture the thumbnails compose, with when it was rendered and last used.
struct ThumbnailWidgetPicture {
  ndi::SharedVideoFrame frame;
  Clock::time_point rendered_at{};
  Clock::time_point last_used{};
};

// The window-side state of the overview, its cards and the audio-source dialog.
struct LaunchpadOverviewState {
  // The highlighted card; kept while the overview is closed, replaced only when it no longer
  // names a stored launchpad.
  std::optional<std::string> overview_selected_launchpad;
  // The launchpad whose clear confirmation is open (set by a card's delete button).
  std::optional<std::string> pending_clear_launchpad;
  // When a launchpad was last opened from the overview (the viewer tiles' click guard).
  std::optional<Clock::time_point> launchpad_switched_at;
  LaunchpadThumbnails launchpad_thumbnails;
  AudioSourceDialogState audio_source_dialog;
  AnimationStore animations;
  OverviewHooks hooks;

  // Composition: one picture buffer reused by every card, the renderer of slates and widgets
  // (made on first use) and its pictures by cache key.
  std::vector<std::uint8_t> thumbnail_rgba;
  std::unique_ptr<output::WidgetRenderer> renderer;
  std::map<std::string, ThumbnailWidgetPicture> widget_pictures;
  std::uint64_t compositions = 0;  // pictures made since start (for tests and the bench)
  // While the page is drawn: the launchpads whose pictures may be composed in this frame (the
  // others keep their last picture). None outside the page: a picture that may not be reused is
  // then composed at once.
  std::optional<std::set<std::string>> composes_this_frame;
  // Where each card was drawn in the last frame: x0, y0, x1, y1 in screen points.
  std::map<std::string, std::array<float, 4>> card_rects;
};

// Steps of opening a launchpad from its card, in order: selection, the engine's switch
// (MultiviewerApp::activate_launchpad: the previously active launchpad's sources stored, the
// choice stored, the launchpad made active and applied), its output entry refreshed, the overview
// closed, the switch time noted. A choice the database refuses shows its message on the status
// line and leaves the overview open.
void open_launchpad_from_overview(core::MultiviewerApp& app, LaunchpadOverviewState& state,
                                  const config::MultiviewerLaunchpad& launchpad);

// The card's thumbnail entry for this frame: recomposed and uploaded when it may not be reused
// (and, while the page is drawn, when this frame's plan lets it). Null when there is no picture.
const LaunchpadThumbnailEntry* refresh_thumbnail(core::MultiviewerApp& app, LaunchpadOverviewState& state,
                                                 framework::TextureRegistry& textures,
                                                 const config::CustomLayout& layout,
                                                 const config::MultiviewerLaunchpad& launchpad);

// The page, drawn in the current window region.
void draw_launchpad_overview(framework::ShellContext& shell, core::MultiviewerApp& app, LaunchpadOverviewState& state);

// The hosted "Audio Source" window (drawn by the frame among its hosted windows).
void host_launchpad_audio_source(core::MultiviewerApp& app, LaunchpadOverviewState& state);

}  // namespace ovrex::window
