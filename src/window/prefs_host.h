#pragma once
// The multiviewer's Preferences window: its open flag and selected tab, the tab records built
// every frame, and the host's reactions to the tabs' change flags, at once or when the window
// closes.
//
// Threading: main thread only. The output bridges and the compositor input are shared with the
// output threads; the reactions hold each one's lock only while updating it.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/multiviewer_app.h"
#include "framework/settings.h"
#include "framework/shell.h"
#include "web/engine_web.h"
#include "window/prefs_tabs.h"

namespace ovrex::window {

// The window's open flag (`preferences_open`) is the window's own member, set by the keyboard and
// the menu; everything else of the Preferences window lives here.
struct PreferencesState {
  std::size_t preferences_tab = 0;
  // Set by the Video tab when a receive setting changed; the viewers reconnect once, on close.
  bool reconnect_on_close = false;
  // The change flags of the frame being drawn.
  prefs::PrefsFlags flags;
  // The configuration the tabs edit in this frame: a copy of the engine's taken when the tabs are
  // built, handed to the engine's one preference change by the reactions (none: no tab was built).
  std::optional<config::MultiviewerConfig> draft;
  // The output name being typed, and whether it holds an edit not yet committed.
  std::string output_name_buffer;
  bool output_name_editing = false;
  // The file and folder pickers of the Display and Recordings tabs.
  std::unique_ptr<prefs::PrefsDialogs> dialogs = std::make_unique<designer::ZenityFileDialog>("zenity", "[Preferences]");
};

// The seven tabs in their order (Video, Output, Display, Audio, PTZ, API, Recordings), bound to
// the engine and the state for this frame; the tabs that edit the configuration edit `draft`,
// made afresh from the engine's.
std::vector<std::unique_ptr<framework::SettingsTab>> build_preference_tabs(core::MultiviewerApp& app,
                                                                           PreferencesState& state);

// The window for this frame: a tab index past the end reads as the Video tab; Escape closes it
// without drawing it. Clears the change flags first. `id_suffix` keeps several windows apart.
void draw_preferences_window(framework::ShellContext& shell, core::MultiviewerApp& app, PreferencesState& state,
                             bool& preferences_open, std::string_view id_suffix = {});

// The answers of the Display and Recordings tabs' pickers, taken in the frame their dialog closes
// whether or not the window, or the tab that opened it, is drawn then: the chosen picture becomes
// the offline slate and the chosen folder the recordings folder, in this frame's `draft` (made
// from the engine's configuration when no tab was built) with the tab's change flag raised, so
// the reactions store them. Runs after the window and before the reactions.
void take_preference_choices(core::MultiviewerApp& app, PreferencesState& state);

// What the host does after the window: the device list, the latency of the running receivers,
// then every configuration change of the frame (the draft, or the engine's own configuration
// when no tab was built) through the engine's change_preferences, which stores it and runs each
// change's effect (monitoring device, outputs, 16-channel monitor, theme). When the window was
// open at the start of the frame and is closed now, that change also stores the bandwidth choice
// and reconnects the receivers when a receive setting changed, and the close actions follow.
// A slate stored while the window is closed reaches the program output at once. `web` may be
// null (no web API to reconfigure).
void react_to_preferences(core::MultiviewerApp& app, web::EngineWeb* web, PreferencesState& state, bool was_open,
                          bool open_now);

// The whole step of the frame: the window while it is open, the pickers' answers, then the
// reactions.
void host_preferences(framework::ShellContext& shell, core::MultiviewerApp& app, web::EngineWeb* web,
                      PreferencesState& state, bool& preferences_open);

}  // namespace ovrex::window
