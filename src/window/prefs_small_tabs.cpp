// The Audio, PTZ and API tabs.

#include <imgui.h>

#include "framework/widgets.h"
#include "window/prefs_tabs.h"
#include "window/prefs_widgets.h"

namespace ovrex::window::prefs {

using framework::widgets::help_text;
using framework::widgets::label;

bool AudioTab::pick_device(const std::optional<std::string>& value) {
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
    if (ui::combo_item("System Default", !device->has_value())) changed |= pick_device(std::nullopt);
    for (std::size_t i = 0; i < devices->size(); ++i) {
      const std::string& name = (*devices)[i];
      ImGui::PushID(static_cast<int>(i));
      if (ui::combo_item(name, *device == name)) changed |= pick_device(name);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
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

bool ApiTab::toggle_enabled() {
  *enabled = !*enabled;
  *api_changed = true;
  return true;
}

bool ApiTab::edit_port(std::string_view text) {
  const std::optional<std::uint16_t> value = parse_port_text(text);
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
  if (ui::checkbox("Enable Web API", on)) changed |= toggle_enabled();
  framework::widgets::label("Port:");
  ImGui::SameLine();
  std::string text = std::to_string(*port);
  if (ui::text_field("web_api_port", text, 110.0f)) changed |= edit_port(text);
  help_text("REST API for remote control. Requires restart to apply changes.");
  ui::gap();
  return changed;
}

}  // namespace ovrex::window::prefs
