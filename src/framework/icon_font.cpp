/*
 * Draws RichText runs and icon buttons with the toolkit, finding each run's font through the
 * current shell's Fonts by family and size. Every text goes through display_text before it is
 * measured or drawn, so measured widths match the glyphs drawn. show lays out one invisible button
 * sized to both runs plus frame padding, then paints its background and the two runs over it.
 */
#include "framework/icon_font.h"

#include <imgui.h>

#include "framework/shell.h"
#include "framework/widgets.h"

namespace ovrex::framework::ptz {
namespace {

constexpr float kButtonTextSize = 14.0f;

// Null when no shell is current; callers then fall back to the toolkit's current font.
ImFont* font_of(const RichText& text) {
  ShellContext* shell = current_shell();
  return shell ? shell->fonts().get(text.family, text.size) : nullptr;
}

ImVec2 measure(const RichText& text, ImFont* font) {
  const std::string shown = display_text(text.text);
  if (!font) return ImGui::CalcTextSize(shown.c_str(), shown.c_str() + shown.size());
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size());
}

}  // namespace

RichText mi(std::string_view glyph, float size) { return {std::string(glyph), size, FontFamily::Icons}; }

IconButton icon_btn_with_text(std::string_view glyph, std::string_view caption) {
  IconButton button;
  button.glyph = {std::string(glyph), kButtonTextSize, FontFamily::Icons};
  button.caption = {" " + std::string(caption), kButtonTextSize, FontFamily::Proportional};
  button.color = IM_COL32(kIconButtonGrey, kIconButtonGrey, kIconButtonGrey, 255);
  return button;
}

void label(const RichText& text) {
  ImFont* font = font_of(text);
  if (font) ImGui::PushFont(font);
  widgets::label(text.text);
  if (font) ImGui::PopFont();
}

bool show(const IconButton& button, bool* hovered) {
  ImFont* glyph_font = font_of(button.glyph);
  ImFont* caption_font = font_of(button.caption);
  const ImVec2 glyph_size = measure(button.glyph, glyph_font);
  const ImVec2 caption_size = measure(button.caption, caption_font);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // Each run is centred vertically against the taller one: a glyph 16 high beside a caption 14
  // high puts the caption 1 pixel lower.
  const float content_h = std::max(glyph_size.y, caption_size.y);
  const ImVec2 size(glyph_size.x + caption_size.x + padding.x * 2, content_h + padding.y * 2);

  // The ID is built from both texts, so buttons with different glyphs or captions keep separate
  // state.
  ImGui::PushID(button.glyph.text.c_str());
  ImGui::PushID(button.caption.text.c_str());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##icon_button", size);
  const bool is_hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  ImGui::PopID();
  ImGui::PopID();
  if (hovered) *hovered = is_hovered;

  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Held wins over hovered, and hovered over idle.
  const ImU32 fill = ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : is_hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button);
  draw->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), fill, ImGui::GetStyle().FrameRounding);
  float x = pos.x + padding.x;
  const std::string glyph = display_text(button.glyph.text);
  const std::string caption = display_text(button.caption.text);
  if (glyph_font) {
    draw->AddText(glyph_font, glyph_font->FontSize, ImVec2(x, pos.y + padding.y + (content_h - glyph_size.y) / 2),
                  button.color, glyph.c_str());
  }
  // The glyph's measured width still moves the caption along when the glyph's font is missing.
  x += glyph_size.x;
  if (caption_font) {
    draw->AddText(caption_font, caption_font->FontSize,
                  ImVec2(x, pos.y + padding.y + (content_h - caption_size.y) / 2), button.color, caption.c_str());
  } else {
    draw->AddText(ImVec2(x, pos.y + padding.y), button.color, caption.c_str());
  }
  return clicked;
}

}  // namespace ovrex::framework::ptz
