#pragma once
// The multiviewer window's application object: the engine with the window-side members beside
// it, run by the window shell once per frame through `ui` (the engine's frame duties with the
// window's own hooks, then the web commands, panels and hosted windows, in a fixed order).
//
// Names: the engine keeps several window fields under its own names, shared with the web API and
// the headless loop; the window uses those rather than copies: `launchpad_overview_open` is the
// window's `show_overview`, `monitored_viewer` its `audio_monitor_viewer`, `launchpad_status` /
// `launchpad_status_until` its launchpad notice, `sources_restored` / `restore_pending` the
// restore flags,
// `outputs_enabled` its `outputs_active`, `designer_child` its `designer_process`. The selection,
// the source-number entry, the PTZ camera and every texture are the window's own (`state`). Of
// the window's own flags, the preferences and router windows' open flags are `preferences_open` and
// `router_window_open` (elsewhere also called show_preferences and show_router).
//
// The window must go before the shell's texture registry, which its picture textures live in.
//
// Threading: main thread only.

#include <chrono>
#include <memory>
#include <optional>

#include "core/multiviewer_app.h"
#include "designer/file_dialog.h"
#include "designer/layout_storage.h"
#include "designer/manage_layouts.h"
#include "framework/about_page.h"
#include "framework/child_processes.h"
#include "framework/discovery_dialog.h"
#include "framework/shell.h"
#include "framework/update/update_manager.h"
#include "web/engine_web.h"
#include "window/frame_rules.h"
#include "window/launchpad_overview.h"
#include "window/menu_bar.h"
#include "window/prefs_host.h"
#include "window/router_matrix.h"
#include "window/video_textures.h"
#include "window/viewer_frames.h"
#include "window/viewer_grid.h"
#include "window/window_state.h"

namespace ovrex::window {

// The font of the digits the clocks and counters draw with.
struct DigitFont {
  bool digital = false;  // the "digital" family, else the monospace family
  float size = 80.0f;
};

inline constexpr const char* kDigitFontFile = "assets/DigitalNumbers-Regular.ttf";
inline constexpr const char* kDigitFontName = "digital";
inline constexpr float kDigitFontSize = 80.0f;
inline constexpr float kPtzPanelWidth = 220.0f;
inline constexpr float kPtzPanelMinWidth = 180.0f;

class MultiviewerWindow : public framework::App {
 public:
  // The multiviewer creator: builds the engine (`proxy`: low-bandwidth reception) and runs the
  // first discovery. The icon font family is part of every shell's font set, so nothing is
  // inserted here.
  static std::unique_ptr<MultiviewerWindow> create(bool proxy);
  // Around an engine built elsewhere (tests); no web API is started.
  static std::unique_ptr<MultiviewerWindow> wrap(std::unique_ptr<core::MultiviewerApp> engine);
  ~MultiviewerWindow() override;

  // The whole frame: the colour scheme, the engine's frame duties (run_frame_duties, the list
  // the headless loop runs too) with the window's input and picture uploads as its hooks, the web
  // commands, the panels, the hosted windows and the repaint policy. The shell's engine step
  // (`logic`) has nothing of its own left.
  void ui(framework::ShellContext& shell) override;
  // The exit hook: the engine's ordered shutdown.
  void on_exit() override;

  // Starts the diagnostic viewer (this program with "--debug") as a child the frame reaps; it is
  // never stopped by the window. The error names what could not be started.
  Status open_debug_viewer();

  // The preview encoder and the web API of this engine (main thread); null in tests. Declared
  // before the engine, so the engine (whose output driver offers it preview frames) goes first.
  std::unique_ptr<web::EngineWeb> web;
  std::unique_ptr<core::MultiviewerApp> engine;
  // Built from the compiled-in update configuration; its start-up check is pending. Polled and
  // its window shown every frame.
  framework::update::UpdateManager update_manager = framework::update::build_update_manager();
  // The About page: its pictures and open flags.
  framework::AboutPageState about;
  // The discovery-server dialog.
  framework::DiscoveryServerDialog discovery_dialog;
  // The menus' and the launchpad windows' state.
  MenusState menus;

  // ---- Window state between frames ----
  std::optional<DigitFont> digit_font;  // undecided at start
  bool digit_font_installed = false;    // the file was given to the fonts; decided on a later frame
  bool window_shown = false;
  bool startup_fullscreen_done = false;
  Rect top_bar_rect = Rect::empty();
  std::optional<Clock::time_point> top_bar_hide_at;
  bool ptz_panel_open = false;
  std::optional<Clock::time_point> ptz_panel_hide_at;
  // Open flags of windows whose bodies other parts of the window draw.
  bool preferences_open = false;
  bool router_window_open = false;
  // The Preferences window's selected tab, edit buffers and per-frame flags.
  PreferencesState preferences;
  // The Router window's pending "Rename Route" dialog.
  router_matrix::RouterWindowState router_ui;
  // The "Manage Custom Layouts" dialog's state with its two result slots, the layout storage it
  // writes (the per-user database, as the engine's) and its import and export dialogs.
  designer::ManageLayoutsUi manage_layouts;
  designer::LayoutStorage layout_storage = designer::LayoutStorage::per_user();
  std::unique_ptr<designer::FileDialog> layout_files = std::make_unique<designer::ZenityFileDialog>("zenity", "[Multiviewer]");
  framework::SpawnedChildren children;  // the diagnostic viewer and other children besides the designer
  // The selection, the PTZ camera, the picture textures and the textures to free.
  WindowState state;
  GridState grid;
  // Textures of the viewers' pictures (made on the first frame, when the shell's registry is
  // known).
  std::unique_ptr<VideoTextures> video_textures;
  // The repaint interval the last frame asked for (tests read it).
  std::chrono::milliseconds last_repaint_interval{0};
  // Whether the menu bar and the PTZ panel were drawn in the last frame.
  bool top_bar_visible = false;
  bool ptz_panel_visible = false;
  // The launchpad overview's cards, thumbnails and audio-source dialog.
  LaunchpadOverviewState overview;

 private:
  void decide_digit_font(framework::ShellContext& shell);
  void first_frame_commands(framework::ShellContext& shell);
  // The window's own part of the frame between the engine's reaping and its discovery: the
  // children it started, the digit font, the engine's changes, the keyboard, the first frame's
  // window commands and the retired textures.
  void window_input(framework::ShellContext& shell, bool text_focused);
  void draw_panels(framework::ShellContext& shell, Clock::time_point now);
  void hosted_windows(framework::ShellContext& shell);
  // The About page and its package list while they are open.
  void show_about(framework::ShellContext& shell);
  void repaint_policy(framework::ShellContext& shell);
  // Follows the engine's changes (follow_engine), then frees the retired textures no frame draws
  // any more.
  void release_retired_textures();
};

}  // namespace ovrex::window
