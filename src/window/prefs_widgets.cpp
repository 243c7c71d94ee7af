/*
 * Small drawing helpers shared by the preferences tabs: headings, gaps, coloured labels,
 * checkboxes, selectable rows, combo rows with tips, text fields bound to std::string, and hover
 * tips. Captions pass through display_text before drawing. The widgets return the toolkit's own
 * result, true for a click or an edit in this frame.
 */
#include "window/prefs_widgets.h"

#include <imgui.h>

#include "framework/fonts.h"
#include "framework/shell.h"
#include "framework/widgets.h"
#include "window/window_widgets.h"

namespace ovrex::window::ui {

using framework::display_text;

void heading(std::string_view text) {
  framework::ShellContext* shell = framework::current_shell();
  // Without a current shell or a heading font, the current font is used; the push and the pop
  // depend on the same test, so they stay paired.
  ImFont* font = shell ? shell->fonts().get(framework::FontFamily::Proportional, framework::kHeadingSize) : nullptr;
  if (font) ImGui::PushFont(font);
  framework::widgets::label(text);
  if (font) ImGui::PopFont();
}

void gap(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

void colored_label(std::string_view text, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  // The colour is pushed only around this label, so later text keeps the style's colour.
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(r, g, b, a));
  framework::widgets::label(text);
  ImGui::PopStyleColor();
}

bool checkbox(std::string_view caption, bool& value) {
  const std::string shown = display_text(caption);
  return ImGui::Checkbox(shown.c_str(), &value);
}

bool selectable(std::string_view caption, bool selected) {
  const std::string shown = display_text(caption);
  return ImGui::Selectable(shown.c_str(), selected);
}

bool combo_item(std::string_view caption, bool selected, std::string_view tip) {
  const bool clicked = selectable(caption, selected);
  // The selected row takes the default focus, so an opened combo starts on it for keyboard
  // navigation.
  if (selected) ImGui::SetItemDefaultFocus();
  if (!tip.empty()) tooltip(tip);
  return clicked;
}

bool text_field(std::string_view id, std::string& value, float width, std::string_view hint) {
  const std::string label = "##" + std::string(id);
  const std::string hint_text = display_text(hint);
  ImGui::SetNextItemWidth(width);
  // The toolkit writes into the string's own buffer and asks for room through the callback.
  value.reserve(value.size() + 1);
  const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  if (hint.empty()) {
    // The size given is the capacity plus the terminator's byte; the resize callback gets the
    // string through user data to make room as the text grows.
    return ImGui::InputText(label.c_str(), value.data(), value.capacity() + 1, flags, string_resize_callback, &value);
  }
  return ImGui::InputTextWithHint(label.c_str(), hint_text.c_str(), value.data(), value.capacity() + 1, flags,
                                  string_resize_callback, &value);
}

void tooltip(std::string_view text) {
  // A tip shows only while the last drawn item is hovered, so this must follow the item it
  // describes.
  if (!ImGui::IsItemHovered()) return;
  const std::string shown = display_text(text);
  ImGui::SetTooltip("%s", shown.c_str());
}

}  // namespace ovrex::window::ui
