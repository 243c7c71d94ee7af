// The Recordings tab: the ISO recording settings (stored and reported; no recorder reads them).

#include <imgui.h>

#include <algorithm>

#include "framework/widgets.h"
#include "window/prefs_tabs.h"
#include "window/prefs_widgets.h"

namespace ovrex::window::prefs {

using framework::widgets::help_text;
using framework::widgets::label;

// Draws the ISO recording settings into the configuration the tab points at and raises its change
// flag when any of them changed. The enable switch comes first; recording_group then draws the
// folder, show ID, size and free-space limits and the audio switch, greyed out while recording is
// off. The folder can be typed or picked: choose_folder opens a folder picker tagged
// kIsoFolderChoice and at once tries take_folder. take_folder stores an answer only when one is
// already there, leaving a later answer to the host.
bool RecordingsTab::choose_folder() {
  if (!dialogs) return false;
  designer::FileRequest request = designer::FileRequest::pick_folder();
  request.purpose = kIsoFolderChoice;
  dialogs->open(std::move(request));
  // Only an answer that is available immediately is taken here; otherwise the call returns false
  // and nothing changes in this frame.
  return take_folder();
}

bool RecordingsTab::take_folder() {
  std::optional<std::string> path = take_chosen_path(dialogs, kIsoFolderChoice);
  if (!path) return false;
  // The chosen path replaces the typed folder entirely; any malformed UTF-8 in it has already
  // become U+FFFD.
  config->iso_output_dir = std::move(*path);
  return true;
}

bool RecordingsTab::recording_group() {
  config::MultiviewerConfig& c = *config;
  bool changed = false;
  ImGui::BeginDisabled(!c.iso_enabled);
  framework::widgets::label("Output directory:");
  ImGui::SameLine();
  changed |= ui::text_field("iso_output_dir", c.iso_output_dir, 220.0f);
  ImGui::SameLine();
  if (framework::widgets::button("Choose…")) changed |= choose_folder();
  framework::widgets::label("Show ID:");
  ImGui::SameLine();
  changed |= ui::text_field("iso_show_id", c.iso_show_id, 110.0f, "e.g. macbeth-2026");
  framework::widgets::label("Max file size:");
  ImGui::SameLine();
  // The stored value is clamped before the int cast so it cannot wrap; e.g. 5000 becomes 1000 in
  // the local copy, and an edit is kept within 1..32 by AlwaysClamp.
  int size = static_cast<int>(std::clamp<std::uint64_t>(c.iso_max_file_size_gb, 0, 1000));
  if (ImGui::SliderInt("##iso_max_file_size_gb", &size, 1, 32, "%d GiB", ImGuiSliderFlags_AlwaysClamp)) {
    changed |= pick(c.iso_max_file_size_gb, static_cast<std::uint64_t>(size));
  }
  framework::widgets::label("Min free space:");
  ImGui::SameLine();
  // Clamped the same way, to 0..100000, with edits kept within 1..200.
  int space = static_cast<int>(std::clamp<std::uint64_t>(c.iso_min_free_space_gb, 0, 100000));
  if (ImGui::SliderInt("##iso_min_free_space_gb", &space, 1, 200, "%d GiB", ImGuiSliderFlags_AlwaysClamp)) {
    changed |= pick(c.iso_min_free_space_gb, static_cast<std::uint64_t>(space));
  }
  changed |= ui::checkbox("Record audio", c.iso_record_audio);
  ImGui::EndDisabled();
  return changed;
}

bool RecordingsTab::ui(framework::ShellContext&) {
  bool changed = false;
  ui::heading("ISO Recording");
  ImGui::Separator();
  help_text("Record every NDI source to its own DNxHD MOV file");
  changed |= ui::checkbox("Enable ISO Recording", config->iso_enabled);
  ui::gap(4.0f);
  // The switch above is read in the same frame, so toggling it greys out or enables the group at
  // once.
  changed |= recording_group();
  ui::gap();
  if (changed) *changed_flag = true;
  return changed;
}

}  // namespace ovrex::window::prefs
