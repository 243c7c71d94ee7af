#include "framework/widgets.h"

#include <imgui.h>

#include "framework/fonts.h"
#include "framework/shell.h"
#include "framework/theme.h"

namespace ovrex::framework {

std::string display_text(std::string_view caption) {
  if (ShellContext* shell = current_shell()) return shell->fonts().display_text(caption);
  return std::string(caption);
}

namespace widgets {

bool button(std::string_view caption) { return ImGui::Button(display_text(caption).c_str()); }

bool selectable_button(std::string_view caption, bool selected) {
  if (selected) {
    const ImVec4 fill = ImGui::GetStyleColorVec4(ImGuiCol_Header);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
  }
  const bool clicked = button(caption);
  if (selected) ImGui::PopStyleColor(2);
  return clicked;
}

void label(std::string_view text) {
  const std::string shown = display_text(text);
  ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
}

void wrapped_label(std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  label(text);
  ImGui::PopTextWrapPos();
}

void strong_label(std::string_view text) {
  ShellContext* shell = current_shell();
  ImFont* bold = shell ? shell->fonts().get(FontFamily::Proportional, kBodyTextSize, true) : nullptr;
  if (bold) ImGui::PushFont(bold);
  label(text);
  if (bold) ImGui::PopFont();
}

bool help_text(std::string_view text) {
  ShellContext* shell = current_shell();
  ImFont* small = shell ? shell->fonts().get(FontFamily::Proportional, kSmallTextSize) : nullptr;
  if (small) ImGui::PushFont(small);
  const theme::Scheme& s = theme::active_scheme();
  const theme::Rgba c = s.text();
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, s.weak_text_alpha));
  wrapped_label(text);
  ImGui::PopStyleColor();
  if (small) ImGui::PopFont();
  return ImGui::IsItemHovered();
}

}  // namespace widgets
}  // namespace ovrex::framework
