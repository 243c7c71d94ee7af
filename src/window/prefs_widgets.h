#pragma once
// The small controls the preferences tabs and the router windows share, over the toolkit, with
// the program's captions passed as they stand.

#include <string>
#include <string_view>

namespace ovrex::window::ui {

// A heading line (18 points).
void heading(std::string_view text);
// 6 points of empty vertical space (or `points`).
void gap(float points = 6.0f);
// A label in a colour given as RGBA bytes.
void colored_label(std::string_view text, unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255);
// A checkbox; true when a click changed `value`.
bool checkbox(std::string_view caption, bool& value);
// A selectable label (one line); true when clicked.
bool selectable(std::string_view caption, bool selected);
// A combo item with a tooltip while hovered; true when clicked.
bool combo_item(std::string_view caption, bool selected, std::string_view tooltip = {});
// A single-line text field of `width` points editing `value`; true when an edit changed it.
// `hint` shows in grey while it is empty.
bool text_field(std::string_view id, std::string& value, float width, std::string_view hint = {});
// The tooltip of the last item while it is hovered.
void tooltip(std::string_view text);

}  // namespace ovrex::window::ui
