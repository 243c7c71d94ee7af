/*
 * Hosts the preferences window each frame in three steps, which host_preferences runs in order.
 * First it draws the window with freshly built tabs that edit a draft copy of the config. Then it
 * folds file-dialog picks into that draft. Last, it stores the draft through change_preferences
 * and applies live effects: the device list, receiver latency, the web API and the program slate.
 * PreferencesState carries the draft, per-frame flags, the chosen tab and the output-name buffer
 * between steps. The flags are cleared at each draw, so they describe one frame.
 */
#include "window/prefs_host.h"

#include <imgui.h>

#include "audio/audio_chain.h"
#include "framework/dialog_window.h"
#include "framework/input_log.h"
#include "window/launchpad_activation.h"

namespace ovrex::window {

namespace {

// The Output tab's index in the order build_preference_tabs pushes tabs.
constexpr std::size_t kOutputTab = 1;

config::NdiBandwidth stored_bandwidth(ndi::NdiBandwidth bandwidth) {
  // Any value other than Highest is stored as Lowest.
  return bandwidth == ndi::NdiBandwidth::Highest ? config::NdiBandwidth::Highest : config::NdiBandwidth::Lowest;
}

// The program output's offline slate: the stored one.
void send_slate_to_output(core::MultiviewerApp& app) {
  if (!app.compositor) return;
  // The compositor's input is shared under a lock. A poisoned lock leaves the output's slate as it
  // was.
  auto guard = app.compositor->input->lock();
  if (!guard.poisoned()) guard->offline_slate_path = app.config.offline_slate_path;
}

}  // namespace

std::vector<std::unique_ptr<framework::SettingsTab>> build_preference_tabs(core::MultiviewerApp& app,
                                                                           PreferencesState& state) {
  prefs::PrefsFlags& f = state.flags;
  // Each build starts the draft again from the live config. Tabs holding &c edit the draft, while
  // the Video tab's pointers go straight into the app.
  config::MultiviewerConfig& c = state.draft.emplace(app.config);
  std::vector<std::unique_ptr<framework::SettingsTab>> tabs;

  auto video = std::make_unique<prefs::VideoTab>();
  video->bandwidth = &app.bandwidth;
  video->reconnect_on_close = &state.reconnect_on_close;
  video->latency_mode = &app.latency_mode;
  video->latency_changed = &f.latency_changed;
  video->transport = &app.transport_preference;
  video->color_format = &app.color_format;
  video->texture_upload_fps = &app.texture_upload_fps;
  tabs.push_back(std::move(video));

  auto output = std::make_unique<prefs::OutputTab>();
  output->config = &c;
  output->name_buffer = &state.output_name_buffer;
  output->name_editing = &state.output_name_editing;
  output->changed_flag = &f.output_settings_changed;
  tabs.push_back(std::move(output));

  auto display = std::make_unique<prefs::DisplayTab>();
  display->config = &c;
  // The 16-channel switch writes the draft's own field, the same one `config` holds.
  display->audio_16ch_active = &c.enable_16ch_audio;
  display->meter_green_threshold_db = &app.meter_orange_db;
  display->meter_red_threshold_db = &app.meter_red_db;
  display->changed_flag = &f.display_settings_changed;
  display->dialogs = state.dialogs.get();
  tabs.push_back(std::move(display));

  auto audio = std::make_unique<prefs::AudioTab>();
  audio->devices = &app.output_device_names;
  audio->device = &c.audio_output_device;
  audio->device_changed = &f.audio_device_changed;
  audio->refresh_requested = &f.refresh_audio_devices;
  tabs.push_back(std::move(audio));

  auto ptz = std::make_unique<prefs::PtzTab>();
  ptz->invert_pan = &c.ptz_invert_pan;
  ptz->invert_tilt = &c.ptz_invert_tilt;
  ptz->invert_zoom = &c.ptz_invert_zoom;
  tabs.push_back(std::move(ptz));

  auto api = std::make_unique<prefs::ApiTab>();
  api->enabled = &c.web_api_enabled;
  api->port = &c.web_api_port;
  api->api_changed = &f.web_api_changed;
  tabs.push_back(std::move(api));

  auto recordings = std::make_unique<prefs::RecordingsTab>();
  recordings->config = &c;
  recordings->changed_flag = &f.recordings_changed;
  recordings->dialogs = state.dialogs.get();
  tabs.push_back(std::move(recordings));
  return tabs;
}

void draw_preferences_window(framework::ShellContext& shell, core::MultiviewerApp& app, PreferencesState& state,
                             bool& preferences_open, std::string_view id_suffix) {
  state.flags = {};
  if (!preferences_open) return;
  // Seven tabs are built, with indexes 0 to 6. An out-of-range stored index falls back to the
  // first tab.
  if (state.preferences_tab > 6) state.preferences_tab = 0;
  // Escape closes before any tab is built, so no draft is made this frame. The react step then
  // treats the frame as a close.
  if (shell.input().key_pressed(framework::Key::Escape)) {
    preferences_open = false;
    return;
  }
  const auto tabs = build_preference_tabs(app, state);
  const std::string title = "Preferences" + (id_suffix.empty() ? std::string() : "##" + std::string(id_suffix));
  framework::DialogWindow dialog(title, nullptr, {.width = 520.0f});
  if (dialog.shown()) {
    bool changed = false;  // the framework's combined result; the flags say what changed
    framework::settings_window_body(tabs, state.preferences_tab, preferences_open, changed, shell);
  }
}

void take_preference_choices(core::MultiviewerApp& app, PreferencesState& state) {
  std::optional<std::string> slate = prefs::take_chosen_path(state.dialogs.get(), prefs::kSlateChoice);
  std::optional<std::string> folder = prefs::take_chosen_path(state.dialogs.get(), prefs::kIsoFolderChoice);
  if (!slate && !folder) return;
  // A pick can arrive in a frame with no drawn tab, such as after closing. A draft is then started
  // from the live config to carry it.
  config::MultiviewerConfig& c = state.draft ? *state.draft : state.draft.emplace(app.config);
  if (slate) {
    c.offline_slate_path = std::move(*slate);
    state.flags.display_settings_changed = true;
  }
  if (folder) {
    c.iso_output_dir = std::move(*folder);
    state.flags.recordings_changed = true;
  }
}

void react_to_preferences(core::MultiviewerApp& app, web::EngineWeb* web, PreferencesState& state, bool was_open,
                          bool open_now) {
  // No window in this frame, no tab drawn: nothing to react to.
  if (!was_open && !state.draft) return;
  prefs::PrefsFlags& f = state.flags;
  const bool closing = was_open && !open_now;
  // The draft is consumed here. The next drawn frame builds a fresh one.
  config::MultiviewerConfig next = state.draft ? std::move(*state.draft) : app.config;
  state.draft.reset();
  // A name still being typed when the window closes, or when another tab is chosen, is committed
  // then.
  if (state.output_name_editing && (closing || state.preferences_tab != kOutputTab)) {
    state.output_name_editing = false;
    // Only a name that differs from the stored one raises the output flag.
    if (next.output_name != state.output_name_buffer) {
      next.output_name = state.output_name_buffer;
      f.output_settings_changed = true;
    }
  }
  // The device list.
  if (f.refresh_audio_devices) app.output_device_names = audio::list_output_devices(app.audio_backend());
  // The latency of the running receivers.
  if (f.latency_changed) {
    for (core::MultiviewerViewer& viewer : app.viewers) {
      // Only viewers that hold a latency atomic are updated. Output sources are then refreshed so
      // they pick up the new mode.
      if (viewer.latency_mode) viewer.latency_mode->store(app.latency_mode, std::memory_order_relaxed);
    }
    app.force_refresh_launchpad_output_sources();
  }
  // The tabs' changes (monitoring device, outputs, display, recordings, PTZ) and, on closing, the
  // bandwidth choice: stored, each with its effect.
  if (closing) next.bandwidth_mode = stored_bandwidth(app.bandwidth);
  const bool flagged = f.audio_device_changed || f.output_settings_changed || f.display_settings_changed ||
                       f.recordings_changed;
  // Taken before `next` is moved into change_preferences, since it cannot be read afterwards.
  const bool slate_changed = next.offline_slate_path != app.config.offline_slate_path;
  // On closing the config is always submitted, so the bandwidth and the reconnect choice go
  // through even with nothing else changed.
  if (closing || flagged || next != app.config) {
    // A change the database refuses is not made: the tabs show the stored values again.
    show_if_failed(app, app.change_preferences(std::move(next), closing && state.reconnect_on_close));
  }
  if (!closing) {
    // The window's close actions are over: a slate picked meanwhile is sent now.
    if (!open_now && slate_changed) send_slate_to_output(app);
    return;
  }
  // The close actions.
  state.reconnect_on_close = false;
  // The web API is reapplied only on close, from app.config after the store, so it uses the
  // settings that were actually kept.
  if (f.web_api_changed && web) web->state.apply_config(app.config.web_api_enabled, app.config.web_api_port, web->latest);
  send_slate_to_output(app);
}

void host_preferences(framework::ShellContext& shell, core::MultiviewerApp& app, web::EngineWeb* web,
                      PreferencesState& state, bool& preferences_open) {
  const bool was_open = preferences_open;
  draw_preferences_window(shell, app, state, preferences_open);
  // Picks are folded in before reacting, so a slate chosen in this frame is stored in the same
  // frame.
  take_preference_choices(app, state);
  react_to_preferences(app, web, state, was_open, preferences_open);
}

}  // namespace ovrex::window
