#pragma once
// One cell of a PTZ pan/tilt pad: a clickable, draggable square painted in the theme's widget
// colours for its interaction state, with an icon glyph centred on it and a tooltip. Shared by
// the PTZ panels of both windows. Main thread only; no state.

#include <string_view>

struct ImFont;

namespace ovrex::framework {

struct PtzPadCell {
  bool held = false;     // a pointer button is held down on the cell this frame
  bool clicked = false;  // clicked this frame (press and release on the cell)
};

// Places the cell of `column` and `row` of a pad whose top-left corner is (`corner_x`,
// `corner_y`): at corner + (cell + gap) × (column, row), cell × cell points, rounded to 1/32
// point. `font` draws the glyph (the current font when null).
PtzPadCell ptz_pad_cell(float corner_x, float corner_y, float cell, float gap, ImFont* font, int column, int row,
                        std::string_view glyph, std::string_view tooltip);

// The pad's arrow cells: true in every frame in which a pointer button is held down on the cell.
bool ptz_pan_tilt_controls(float corner_x, float corner_y, float cell, float gap, ImFont* font, int column, int row,
                           std::string_view glyph, std::string_view tooltip);

}  // namespace ovrex::framework
