// The Display tab: overlay placement, tile information, tally, start-up, audio meters with their
// thresholds, and the offline slate picture.

#include <imgui.h>

#include "framework/widgets.h"
#include "window/prefs_tabs.h"
#include "window/prefs_widgets.h"

namespace ovrex::window::prefs {

// Stores the choice through audio_16ch_active and into the config, and raises changed_flag so the
// host sees a display change. It always reports a change.
bool DisplayTab::set_16ch(bool value) {
  *audio_16ch_active = value;
  config->enable_16ch_audio = value;
  *changed_flag = true;
  return true;
}

bool DisplayTab::choose_slate() {
  // Without a dialog host no file can be picked, so nothing changes.
  if (!dialogs) return false;
  designer::FileRequest request = designer::FileRequest::open("Image", {"png", "jpg", "jpeg", "bmp"});
  // The purpose tag lets the chosen path be taken apart from other requests on the same dialogs,
  // such as the recordings folder choice.
  request.purpose = kSlateChoice;
  dialogs->open(std::move(request));
  // A path is taken only if one is already waiting under kSlateChoice. One that arrives later is
  // taken by the host's take_preference_choices.
  return take_slate();
}

bool DisplayTab::take_slate() {
  std::optional<std::string> path = take_chosen_path(dialogs, kSlateChoice);
  if (!path) return false;
  config->offline_slate_path = std::move(*path);
  return true;
}

bool DisplayTab::reset_slate() {
  // Already on the built-in slate: nothing to reset, so false.
  if (!config->offline_slate_path) return false;
  config->offline_slate_path.reset();
  return true;
}

bool DisplayTab::ui(framework::ShellContext&) {
  using framework::widgets::help_text;
  using framework::widgets::label;
  // All edits go through `config`. The result is true when any of the stored settings tracked here
  // changed this frame.
  config::MultiviewerConfig& c = *config;
  bool changed = false;
  ui::heading("Viewer Layout");
  ImGui::Separator();
  help_text("How overlays are positioned relative to the source video");
  if (ui::selectable("Overlay", c.viewer_display_mode == config::ViewerDisplayMode::Overlay)) {
    // pick's result, not the click itself, decides whether this counts as a change.
    changed |= pick(c.viewer_display_mode, config::ViewerDisplayMode::Overlay);
  }
  ui::tooltip("Overlays are drawn on top of the full-cell video");
  if (ui::selectable("Framed", c.viewer_display_mode == config::ViewerDisplayMode::Framed)) {
    changed |= pick(c.viewer_display_mode, config::ViewerDisplayMode::Framed);
  }
  ui::tooltip("Video is inset inside audio meters and title bar");
  ui::gap();
  ui::heading("Viewer Info Display");
  ImGui::Separator();
  const std::pair<const char*, config::ViewerInfoMode> infos[] = {{"Full Details", config::ViewerInfoMode::FullDetails},
                                                                  {"Name Only", config::ViewerInfoMode::NameOnly},
                                                                  {"Off", config::ViewerInfoMode::Off}};
  // The three info modes are drawn in this order, each as a selectable bound to one value.
  for (auto [caption, value] : infos) {
    if (ui::selectable(caption, c.viewer_info_mode == value)) changed |= pick(c.viewer_info_mode, value);
  }
  ui::gap();
  ui::heading("Tally");
  ImGui::Separator();
  changed |= ui::checkbox("Show tally indicators", c.show_tally_indicators);
  help_text("Colours the viewer bar red (PGM) or green (PVW) using NDI tally metadata, with source name as fallback");
  ui::gap();
  ui::heading("Startup");
  ImGui::Separator();
  changed |= ui::checkbox("Start in fullscreen mode", c.fullscreen_on_startup);
  changed |= ui::checkbox("Open Ovrex on Last Opened Viewer", c.open_on_last_viewer);
  ui::gap();
  ui::heading("Audio Meters");
  ImGui::Separator();
  // The switch edits the config directly but does not add to `changed`.
  ui::checkbox("Show Audio Meters", c.show_audio_meters);
  // The 16-channel switch and the thresholds are drawn only while meters are shown.
  if (c.show_audio_meters) {
    // A local copy is edited, so the store and the flag both happen in set_16ch.
    bool active = *audio_16ch_active;
    if (ui::checkbox("Enable 16-channel audio (8 channels by default)", active)) changed |= set_16ch(active);
    ui::gap(4.0f);
    label("Meter Thresholds (dB):");
    label("Green/Orange:");
    ImGui::SameLine();
    // The sliders write through their pointers and do not add to `changed`. Green/orange runs from
    // −40 to −3 dB and orange/red from −20 to 0 dB.
    ImGui::SliderFloat("##meter_green", meter_green_threshold_db, -40.0f, -3.0f, "%.1f dB");
    label("Orange/Red:  ");
    ImGui::SameLine();
    ImGui::SliderFloat("##meter_red", meter_red_threshold_db, -20.0f, 0.0f, "%.1f dB");
  }
  ui::gap();
  ui::heading("Source Offline Slate");
  ImGui::Separator();
  help_text("Image shown when a source goes offline. Supports PNG, JPEG, BMP.");
  // Shows the stored path, or the built-in caption when none is stored.
  label(c.offline_slate_path ? *c.offline_slate_path : std::string("Default (built-in)"));
  if (framework::widgets::button("Choose…")) changed |= choose_slate();
  // Reset is offered only while a custom slate is stored.
  if (c.offline_slate_path) {
    ImGui::SameLine();
    if (framework::widgets::button("Reset to Default")) changed |= reset_slate();
  }
  ui::gap();
  return changed;
}

}  // namespace ovrex::window::prefs
