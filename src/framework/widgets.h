#pragma once
// Small widgets over the toolkit that take the program's captions as they stand (characters
// above U+FFFF are mapped for drawing by the fonts of the current shell).

#include <string>
#include <string_view>

namespace ovrex::framework {

// The caption as the toolkit must be given it (unchanged without a current shell).
std::string display_text(std::string_view caption);

namespace widgets {

// A plain button; true in the frame it is clicked.
bool button(std::string_view caption);
// A button drawn in the selected (highlighted) state when `selected`.
bool selectable_button(std::string_view caption, bool selected);
// A non-interactive label.
void label(std::string_view text);
// A label that wraps at the available width.
void wrapped_label(std::string_view text);
// A bold label (body size).
void strong_label(std::string_view text);
// The small explanatory caption under a group of settings: small text style (9 points), dimmed
// text colour of the current scheme, wrapping. True when it is hovered.
bool help_text(std::string_view text);

}  // namespace widgets
}  // namespace ovrex::framework
