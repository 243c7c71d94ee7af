/*
 * Thin wrappers over ImGui that first pass every caption through the current shell's fonts
 * (display_text), then draw buttons, labels, wrapped and dimmed help text, and a spinner. The
 * spinner's geometry comes from spinner_arc, a pure function of GUI time. Each style, colour or
 * font pushed in a call is popped in that same call, so the ImGui stacks are left as they were
 * found. Fonts are looked up anew on every call; without a shell, or when no font is returned, the
 * current font stays.
 */
#include "framework/widgets.h"

#include <imgui.h>

#include <cmath>

#include "framework/fonts.h"
#include "framework/shell.h"
#include "framework/text_wrap.h"
#include "framework/theme.h"

namespace ovrex::framework {

// Without a current shell the caption is copied through unchanged.
std::string display_text(std::string_view caption) {
  if (ShellContext* shell = current_shell()) return shell->fonts().display_text(caption);
  return std::string(caption);
}

namespace widgets {

bool button(std::string_view caption) { return ImGui::Button(display_text(caption).c_str()); }

bool selectable_button(std::string_view caption, bool selected) {
  if (selected) {
    // The header colour is used for both the plain and the hovered fill, so the highlight does not
    // vanish under the mouse; the pop of 2 matches these two pushes.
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
  const std::string shown = display_text(text);
  const auto measure = [](std::string_view piece) {
    return ImGui::CalcTextSize(piece.data(), piece.data() + piece.size()).x;
  };
  // The pieces are measured with the font in effect now, so the small font that help_text pushes
  // first governs where lines break.
  const std::vector<std::string> lines = wrap_text(shown, ImGui::GetContentRegionAvail().x, measure);
  // The group makes the lines one item, so a later IsItemHovered covers the whole block.
  ImGui::BeginGroup();
  for (const std::string& line : lines) ImGui::TextUnformatted(line.c_str(), line.c_str() + line.size());
  ImGui::EndGroup();
}

void strong_label(std::string_view text) {
  ShellContext* shell = current_shell();
  ImFont* bold = shell ? shell->fonts().get(FontFamily::Proportional, kBodyTextSize, true) : nullptr;
  if (bold) ImGui::PushFont(bold);
  label(text);
  if (bold) ImGui::PopFont();
}

namespace {

// The dimmed text colour of the current scheme: its normal text colour at the weak opacity.
ImVec4 weak_text_color() {
  const theme::Scheme& s = theme::active_scheme();
  const theme::Rgba c = s.text();
  return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, s.weak_text_alpha);
}

}  // namespace

bool shortcut_button(std::string_view caption, std::string_view shortcut) {
  const std::string shown = display_text(caption);
  const std::string hint = display_text(shortcut);
  const ImGuiStyle& style = ImGui::GetStyle();
  // The true argument stops text after "##" from counting toward the width. The width is padding
  // on both sides + caption + two item spacings + hint; with padding 4, caption 50, spacing 8 and
  // hint 30 that gives 8+50+16+30 = 104.
  const float caption_width = ImGui::CalcTextSize(shown.c_str(), nullptr, true).x;
  const float hint_width = ImGui::CalcTextSize(hint.c_str()).x;
  const float gap = style.ItemSpacing.x * 2.0f;
  const ImVec2 size(style.FramePadding.x * 2.0f + caption_width + gap + hint_width, ImGui::GetFrameHeight());
  // The caption is left-aligned so that the hint, drawn afterwards over the button's right end,
  // does not overlap it.
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
  const bool clicked = ImGui::Button(shown.c_str(), size);
  ImGui::PopStyleVar();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  const float y = min.y + (max.y - min.y - ImGui::GetTextLineHeight()) * 0.5f;
  ImGui::GetWindowDrawList()->AddText(ImVec2(max.x - style.FramePadding.x - hint_width, y),
                                      ImGui::GetColorU32(weak_text_color()),
                                      hint.c_str(), hint.c_str() + hint.size());
  return clicked;
}

bool help_text(std::string_view text) {
  ShellContext* shell = current_shell();
  ImFont* small = shell ? shell->fonts().get(FontFamily::Proportional, kSmallTextSize) : nullptr;
  if (small) ImGui::PushFont(small);
  ImGui::PushStyleColor(ImGuiCol_Text, weak_text_color());
  wrapped_label(text);
  ImGui::PopStyleColor();
  if (small) ImGui::PopFont();
  // This is the hover state of the group that wrapped_label just closed.
  return ImGui::IsItemHovered();
}

void spinner() {
  const float size = ImGui::GetFrameHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  // Dummy reserves the square even when it is scrolled out of view; only the drawing is skipped.
  if (!ImGui::IsItemVisible()) return;
  const SpinnerArc arc = spinner_arc(ImGui::GetTime());
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The radius is shrunk by 2 to leave room for the 2-pixel stroke; the arc is drawn with 24
  // segments.
  draw->PathArcTo(ImVec2(at.x + size * 0.5f, at.y + size * 0.5f), size * 0.5f - 2.0f, arc.start, arc.end, 24);
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

}  // namespace widgets

SpinnerArc spinner_arc(double seconds) {
  constexpr double kTurn = 6.283185307179586;
  // The start angle is the fraction of the current second times a full turn. Its length follows
  // sin(seconds·π), which has a 2 s period. At 1.25 s the start is 0.25 turn (π/2), and the length
  // is 0.5 − 0.25·0.707 ≈ 0.323 turn ≈ 2.03 rad.
  const double turns = seconds - std::floor(seconds);
  const double start = turns * kTurn;
  const double length = kTurn * (0.5 + 0.25 * std::sin(seconds * kTurn * 0.5));
  return {static_cast<float>(start), static_cast<float>(start + length)};
}

}  // namespace ovrex::framework
