// The left panel: viewer presets, grid controls, the viewer count and the widget buttons.
#include <imgui.h>

#include "designer/designer_app.h"
#include "designer/editing.h"
#include "framework/widgets.h"

namespace ovrex::designer {

namespace {

// Captions of the five widget buttons, in the order render_presets_panel uses them by index;
// presets_panel_content_width measures each of them too, so a longer caption widens the panel.
constexpr const char* kWidgetCaptions[] = {"🕐 Add Clock", "📅 Add Clock Date", "⏱ Add Studio Clock", "🖼 Add Logo",
                                           "📶 Add External Audio Bars"};

// Palette buttons are the text plus frame padding on each side, but never smaller than 100 by 30,
// so short captions still give buttons of one even size.
ImVec2 palette_button_size(const std::string& shown) {
  const ImVec2 text = ImGui::CalcTextSize(shown.c_str());
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  return ImVec2(std::max(100.0f, text.x + 2 * pad.x), std::max(30.0f, text.y + 2 * pad.y));
}

bool palette_button(const char* caption) {
  const std::string shown = framework::display_text(caption);
  return ImGui::Button(shown.c_str(), palette_button_size(shown));
}

// A toggle button drawn in the pressed colour while selected (the header colour of the toolkit's
// default style is fainter than an ordinary button's).
bool toggle_button(const char* caption, bool selected) {
  if (selected) {
    const ImVec4 fill = ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
  }
  const bool clicked = ImGui::Button(caption);
  if (selected) ImGui::PopStyleColor(2);
  return clicked;
}

void heading(const char* text) { framework::widgets::strong_label(text); }

}  // namespace

// The widest palette button over every preset and widget caption, measured exactly as
// palette_button sizes them, so the panel can be made wide enough that no button is clipped.
float MVDesignerApp::presets_panel_content_width() {
  float widest = 0;
  for (const char* caption : kPresetLabels) widest = std::max(widest, palette_button_size(framework::display_text(caption)).x);
  for (const char* caption : kWidgetCaptions) widest = std::max(widest, palette_button_size(framework::display_text(caption)).x);
  return widest;
}

void MVDesignerApp::render_presets_panel() {
  using framework::widgets::label;
  heading("Viewer Presets");
  ImGui::Separator();
  label("Grid:");
  ImGui::SameLine();
  // The two buttons act as a radio pair: the one drawn pressed matches grid_coarse, and clicking
  // either one sets it.
  if (toggle_button("1%", !grid_coarse)) grid_coarse = false;
  ImGui::SameLine();
  if (toggle_button("5%", grid_coarse)) grid_coarse = true;
  ImGui::Checkbox("Show Grid", &show_grid);
  ImGui::Separator();
  // Six presets are drawn, so kPresetLabels must hold at least six entries; each added viewer is
  // followed by ensure_unique_ndi_numbers so its number does not clash with one in use.
  for (int p = 0; p < 6; ++p) {
    if (palette_button(kPresetLabels[p])) {
      add_viewer_with_preset(p);
      ensure_unique_ndi_numbers();
    }
  }
  ImGui::Separator();
  // Only NDI source boxes count toward the "/32" shown; widget boxes are left out.
  std::size_t viewers = 0;
  for (const auto& b : layout.boxes)
    if (b.viewer_type == ViewerType::NdiSource) ++viewers;
  label("Viewers: " + std::to_string(viewers) + "/32");
  const auto next = next_ndi_number_opt(layout.boxes);
  label("Next #: " + (next ? std::to_string(*next) : std::string("—")));
  ImGui::Separator();
  heading("Widgets");
  ImGui::Separator();
  if (palette_button(kWidgetCaptions[0])) add_clock_widget(), ensure_unique_ndi_numbers();
  if (palette_button(kWidgetCaptions[1])) add_clock_date_widget(), ensure_unique_ndi_numbers();
  if (palette_button(kWidgetCaptions[2])) add_studio_clock_widget(), ensure_unique_ndi_numbers();
  // The logo and audio bars widgets are added without renumbering, unlike the three clock widgets
  // above.
  if (palette_button(kWidgetCaptions[3])) add_logo_widget();
  if (palette_button(kWidgetCaptions[4])) add_audio_bars_widget();
}

}  // namespace ovrex::designer
