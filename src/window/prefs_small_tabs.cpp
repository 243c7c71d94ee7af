// The Audio, PTZ and API tabs.

#include <imgui.h>

#include <cstdio>

#include "framework/widgets.h"
#include "window/prefs_tabs.h"
#include "window/prefs_widgets.h"

namespace ovrex::window::prefs {

using framework::widgets::help_text;
using framework::widgets::label;

// Draws the Audio, PTZ and API tabs, each writing through its pointers. The Audio tab chooses an
// output device from the listed names or the system default, and can ask for the list to be
// refreshed. The PTZ tab toggles three axis inversions and raises no flag. The API tab toggles the
// web API and edits its port. The choices go through small rule members (pick_device,
// toggle_enabled, edit_port) that store the value and raise the tab's flag.
bool AudioTab::pick_device(const std::optional<std::string>& value) {
  // Choosing the current device returns false and leaves device_changed as it was.
  if (!pick(*device, value)) return false;
  *device_changed = true;
  return true;
}

bool AudioTab::ui(framework::ShellContext&) {
  bool changed = false;
  ui::heading("Audio Output Device");
  ImGui::Separator();
  ImGui::SetNextItemWidth(220.0f);
  const std::string closed = framework::display_text(device->value_or("System Default"));
  if (ImGui::BeginCombo("##audio_output_device", closed.c_str())) {
    // Selected only while no device is stored; picking it stores none.
    if (ui::combo_item("System Default", !device->has_value())) changed |= pick_device(std::nullopt);
    for (std::size_t i = 0; i < devices->size(); ++i) {
      const std::string& name = (*devices)[i];
      // Using indices as IDs keeps rows apart when two devices share a name.
      ImGui::PushID(static_cast<int>(i));
      if (ui::combo_item(name, *device == name)) changed |= pick_device(name);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  // This only raises a flag for the host; the list shown does not change in this frame.
  if (framework::widgets::button("↺")) request_refresh();
  ui::tooltip("Refresh device list");
  help_text("Route NDI® audio monitoring to the selected device");
  ui::gap();
  return changed;
}

bool PtzTab::ui(framework::ShellContext&) {
  bool changed = false;
  ui::heading("Axis Inversion");
  ImGui::Separator();
  help_text("Reverse the direction of PTZ controls");
  changed |= ui::checkbox("Invert Pan (left/right)", *invert_pan);
  changed |= ui::checkbox("Invert Tilt (up/down)", *invert_tilt);
  changed |= ui::checkbox("Invert Zoom (in/out)", *invert_zoom);
  ui::gap();
  return changed;
}

// Flipping always changes the value, so this always reports a change and raises api_changed.
bool ApiTab::toggle_enabled() {
  *enabled = !*enabled;
  *api_changed = true;
  return true;
}

bool ApiTab::edit_port(std::string_view text) {
  const std::optional<std::uint16_t> value = parse_port_text(text);
  // Unparseable text and port 0 are refused with nothing stored; e.g. "+8080" stores 8080, "70000"
  // is refused.
  if (!value || *value == 0) return false;
  *port = *value;
  *api_changed = true;
  return true;
}

bool ApiTab::ui(framework::ShellContext&) {
  bool changed = false;
  ui::heading("Web Control API");
  ImGui::Separator();
  bool on = *enabled;
  // The checkbox flips a local copy; toggle_enabled then flips the stored value to match it.
  if (ui::checkbox("Enable Web API", on)) changed |= toggle_enabled();
  framework::widgets::label("Port:");
  ImGui::SameLine();
  // The field is made afresh from the stored port; an edit that does not read as a port other
  // than 0 is undone at once, so the field only ever holds a valid port.
  char text[16];
  // Rebuilt from the stored port on every draw, so text that was not stored never outlives the
  // frame.
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(*port));
  struct Edit {
    ApiTab* tab;
    bool changed = false;
  } edit{this};
  // Runs inside InputText on each edit; a captureless lambda converts to the toolkit's callback
  // pointer and reaches the tab through UserData.
  const auto on_edit = [](ImGuiInputTextCallbackData* data) {
    auto* e = static_cast<Edit*>(data->UserData);
    if (e->tab->edit_port(std::string_view(data->Buf, static_cast<std::size_t>(data->BufTextLen)))) {
      e->changed = true;
    } else {
      // A refused edit puts the stored port back over the whole buffer; e.g. typing a letter after
      // "8080" restores "8080".
      const std::string stored = std::to_string(*e->tab->port);
      data->DeleteChars(0, data->BufTextLen);
      data->InsertChars(0, stored.c_str());
    }
    return 0;
  };
  ImGui::SetNextItemWidth(110.0f);
  ImGui::InputText("##web_api_port", text, sizeof text, ImGuiInputTextFlags_CallbackEdit, on_edit, &edit);
  changed |= edit.changed;
  help_text("REST API for remote control. Requires restart to apply changes.");
  ui::gap();
  return changed;
}

}  // namespace ovrex::window::prefs
