/*
 * Draws the PTZ controls and turns pointer input into ndi PTZ commands appended to the caller's
 * vector each frame. Pad cells are invisible buttons painted on the window's draw list. Zoom and
 * focus rows are icon buttons, each flagged to send while held or on a click. Nothing lasts
 * between calls.
 */
#include "framework/ptz_pad.h"

#include <cmath>
#include <string>

#include <imgui.h>

#include "framework/icon_font.h"
#include "framework/shell.h"
#include "framework/widgets.h"

namespace ovrex::framework {
namespace {

namespace g = ptz::glyphs;
using namespace ndi::ptz;

// Rounds to a multiple of 1/32: 10.3 becomes 330/32 = 10.3125.
float to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

ImFont* icon_font(float size) {
  // Null without a current shell. icon_control_row then keeps the current font, and ptz_pad_cell
  // uses the current one.
  if (auto* shell = current_shell()) return shell->fonts().get(FontFamily::Icons, size);
  return nullptr;
}

struct IconControl {
  std::string_view glyph;
  const char* tooltip;
  bool while_held;  // sends in every frame it is held; else on a click
  ndi::PtzCommand command;
};

void icon_control_row(const IconControl (&controls)[3], std::vector<ndi::PtzCommand>& made) {
  ImFont* font = icon_font(18);
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    const IconControl& c = controls[i];
    // The text after "##" is hidden from the label but forms the id, so the three buttons stay
    // distinct.
    const std::string caption = display_text(c.glyph) + "##" + c.tooltip;
    if (font) ImGui::PushFont(font);
    const bool clicked = ImGui::Button(caption.c_str(), ImVec2(30, 30));
    if (font) ImGui::PopFont();
    // Held needs the button active and the left pointer button still down. A while_held control
    // sends once per frame for as long as that lasts.
    const bool held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", c.tooltip);
    if (c.while_held ? held : clicked) made.push_back(c.command);
  }
}

}  // namespace

PtzPadCell ptz_pad_cell(float corner_x, float corner_y, float cell, float gap, ImFont* font, int column, int row,
                        std::string_view glyph, std::string_view tooltip) {
  const ImVec2 min(to_32nd(corner_x + (cell + gap) * static_cast<float>(column)),
                   to_32nd(corner_y + (cell + gap) * static_cast<float>(row)));
  const ImVec2 size(to_32nd(cell), to_32nd(cell));
  // Restored at the end, so placing a cell at an absolute position leaves the window's layout
  // cursor where it was.
  const ImVec2 saved = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(min);
  // The id is built from column and row, so each cell of one pad is distinct.
  const std::string id = "##ptz_cell_" + std::to_string(column) + "_" + std::to_string(row);
  PtzPadCell result;
  result.clicked = ImGui::InvisibleButton(id.c_str(), size);
  result.held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  const bool hovered = ImGui::IsItemHovered();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImU32 fill = ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive
                                        : hovered             ? ImGuiCol_ButtonHovered
                                                              : ImGuiCol_Button);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 max(min.x + size.x, min.y + size.y);
  draw->AddRectFilled(min, max, fill, style.FrameRounding);
  draw->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding);
  const std::string shown = display_text(glyph);
  ImFont* f = font ? font : ImGui::GetFont();
  // Measured in the given font at its own size for centring. A 16×16 glyph in a 30-point cell
  // starts 7 points in.
  const ImVec2 text = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size());
  draw->AddText(f, f->FontSize, ImVec2(min.x + (size.x - text.x) / 2, min.y + (size.y - text.y) / 2),
                ImGui::GetColorU32(ImGuiCol_Text), shown.c_str(), shown.c_str() + shown.size());
  if (hovered && !tooltip.empty()) {
    const std::string tip = display_text(tooltip);
    ImGui::SetTooltip("%s", tip.c_str());
  }
  ImGui::SetCursorScreenPos(saved);
  return result;
}

bool ptz_pan_tilt_controls(float corner_x, float corner_y, float cell, float gap, ImFont* font, int column, int row,
                           std::string_view glyph, std::string_view tooltip) {
  return ptz_pad_cell(corner_x, corner_y, cell, gap, font, column, row, glyph, tooltip).held;
}

void ptz_heading(std::string_view glyph, std::string_view caption) {
  ptz::label(ptz::mi(glyph, 14));
  ImGui::SameLine();
  widgets::strong_label(caption);
}

void ptz_pan_tilt_pad(float x, float y, std::vector<ndi::PtzCommand>& made) {
  ImFont* pad_font = icon_font(16);
  const auto arrow = [&](int column, int row, std::string_view glyph, std::string_view tip, PanTiltSpeed speed) {
    if (ptz_pan_tilt_controls(x, y, 30, 2, pad_font, column, row, glyph, tip)) made.push_back(speed);
  };
  // Each arrow pushes its speed in every held frame: pan left +0.5, pan right −0.5, tilt up +0.5,
  // tilt down −0.5.
  arrow(1, 0, g::kTiltUp, "Tilt up", PanTiltSpeed{0, 0.5f});
  arrow(0, 1, g::kPanLeft, "Pan left", PanTiltSpeed{0.5f, 0});
  // Stop is sent once per click, zero on both axes.
  if (ptz_pad_cell(x, y, 30, 2, pad_font, 1, 1, g::kStop, "Stop").clicked) made.push_back(PanTiltSpeed{0, 0});
  arrow(2, 1, g::kPanRight, "Pan right", PanTiltSpeed{-0.5f, 0});
  arrow(1, 2, g::kTiltDown, "Tilt down", PanTiltSpeed{0, -0.5f});
}

void ptz_zoom_focus_rows(std::vector<ndi::PtzCommand>& made) {
  ptz_heading(g::kZoomIn, "Zoom");
  icon_control_row({{g::kZoomOut, "Zoom out", true, ZoomSpeed{-0.5f}},
                    {g::kZoomStop, "Stop zoom", false, ZoomSpeed{0}},
                    {g::kZoomIn, "Zoom in", true, ZoomSpeed{0.5f}}},
                   made);
  ImGui::Separator();
  ptz_heading(g::kAutoFocus, "Focus");
  // Focus far sends −0.5 and near +0.5 while held; Auto focus sends AutoFocus{} on a click.
  icon_control_row({{g::kFocusFar, "Focus far", true, FocusSpeed{-0.5f}},
                    {g::kAutoFocus, "Auto focus", false, AutoFocus{}},
                    {g::kFocusNear, "Focus near", true, FocusSpeed{0.5f}}},
                   made);
  ImGui::Separator();
}

}  // namespace ovrex::framework
