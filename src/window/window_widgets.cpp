/*
 * Wraps ImGui calls that the window's menus and dialogs repeat, and keeps each push of a style
 * colour or item flag paired with its pop inside one function. text_field and
 * string_resize_callback work as a pair: the field gives ImGui the string's own buffer, and the
 * callback grows the string in place when the typed text needs more room.
 */
#include "window/window_widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "framework/widgets.h"
#include "window/frame_rules.h"

namespace ovrex::window {

int string_resize_callback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* value = static_cast<std::string*>(data->UserData);
    // The string takes ImGui's new length. Buf is then pointed at data() again, because the resize
    // may move the storage.
    value->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = value->data();
  }
  return 0;
}

bool text_field(const char* id, std::string& value) {
  // The buffer size counts one character past the capacity for the terminator; when typing needs
  // more, ImGui calls the resize callback.
  return ImGui::InputText(id, value.data(), value.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                          string_resize_callback, &value);
}

void notice_row(const std::string* text, unsigned rgba) {
  const float line = ImGui::GetTextLineHeight();
  if (!text) {
    // With no notice, a blank line of the same height keeps the rows below in place.
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, line));
    return;
  }
  const std::string shown = framework::display_text(*text);
  const float width = ImGui::CalcTextSize(shown.c_str(), shown.c_str() + shown.size()).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + centred_left(ImGui::GetContentRegionAvail().x, width));
  ImGui::PushStyleColor(ImGuiCol_Text, rgba);
  ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
  ImGui::PopStyleColor();
}

void error_label(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
  framework::widgets::label(text);
  ImGui::PopStyleColor();
}

bool menu_entry(std::string_view caption, std::string_view shortcut, bool enabled, bool closes) {
  const std::string shown = framework::display_text(caption);
  const std::string hint(shortcut);
  // The flag is pushed only around this one MenuItem and popped right after it, so later items
  // close the popup as usual.
  if (!closes) ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
  const bool clicked = ImGui::MenuItem(shown.c_str(), hint.empty() ? nullptr : hint.c_str(), false, enabled);
  if (!closes) ImGui::PopItemFlag();
  return clicked;
}

std::string shortcut_text(std::string_view key) { return "Ctrl+" + std::string(key); }

}  // namespace ovrex::window
