#include "framework/ptz_pad.h"

#include <cmath>
#include <string>

#include <imgui.h>

#include "framework/widgets.h"

namespace ovrex::framework {
namespace {
float to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }
}  // namespace

PtzPadCell ptz_pad_cell(float corner_x, float corner_y, float cell, float gap, ImFont* font, int column, int row,
                        std::string_view glyph, std::string_view tooltip) {
  const ImVec2 min(to_32nd(corner_x + (cell + gap) * static_cast<float>(column)),
                   to_32nd(corner_y + (cell + gap) * static_cast<float>(row)));
  const ImVec2 size(to_32nd(cell), to_32nd(cell));
  const ImVec2 saved = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(min);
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

}  // namespace ovrex::framework
