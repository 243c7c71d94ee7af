#pragma once
// Small widgets the window's menus and dialogs share.

#include <string>
#include <string_view>

struct ImGuiInputTextCallbackData;

namespace ovrex::window {

// The toolkit's resize callback of a text field that edits a std::string (its user data) in
// place: the string takes the new length and hands its buffer back.
int string_resize_callback(ImGuiInputTextCallbackData* data);

// A single-line text field bound to `value` (any length); true when the text changed.
bool text_field(const char* id, std::string& value);
// A label in red (255, 0, 0).
void error_label(std::string_view text);
// The launchpad notice's row: one text line high whether or not there is a notice (so nothing
// below moves when one comes or goes), the text centred in it in `rgba` (0xAABBGGRR, as the
// toolkit packs colours).
void notice_row(const std::string* text, unsigned rgba);
// A menu entry: the caption, the shortcut hint at its right end (hint only) and whether it may be
// clicked. `closes`: a click closes the open menu. True when clicked.
bool menu_entry(std::string_view caption, std::string_view shortcut = {}, bool enabled = true, bool closes = true);
// The shortcut hint of the platform's command modifier with `key`: "Ctrl+P".
std::string shortcut_text(std::string_view key);

}  // namespace ovrex::window
