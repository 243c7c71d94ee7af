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
// A button with a shortcut hint (weak text, not a key binding) at its right end, inside the
// button: the caption on the left, the hint on the right. True in the frame it is clicked.
bool shortcut_button(std::string_view caption, std::string_view shortcut);
// A non-interactive label.
void label(std::string_view text);
// A label that wraps at the available width: at spaces only, a number kept with its unit
// (framework/text_wrap.h).
void wrapped_label(std::string_view text);
// A bold label (body size).
void strong_label(std::string_view text);
// The small explanatory caption under a group of settings: small text style (kSmallTextSize), dimmed
// text colour of the current scheme, wrapping. True when it is hovered.
bool help_text(std::string_view text);

// A busy spinner: an arc turning once a second, as tall and wide as an interactive row, in the
// text colour. The caller asks for the frames that animate it.
void spinner();

}  // namespace widgets

// Where the spinner's arc runs at `seconds` of GUI time: from `start` to `end`, in radians
// (clockwise on the screen). It turns once a second and its length breathes between a quarter
// and three quarters of the circle.
struct SpinnerArc {
  float start = 0, end = 0;
};
SpinnerArc spinner_arc(double seconds);
}  // namespace ovrex::framework
