#pragma once
// The pieces the PTZ panels of both windows share: a cell of the pan/tilt pad (a clickable,
// draggable square painted in the theme's widget colours for its interaction state, with an icon
// glyph centred on it and a tooltip), the whole pad, the section headings and the Zoom and Focus
// rows. Main thread only; no state.

#include <string_view>
#include <vector>

#include "ndi/ptz.h"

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

// A section heading of the PTZ panels: the section's icon glyph and its caption in the strong font.
void ptz_heading(std::string_view glyph, std::string_view caption);

// The pan/tilt pad of 30-point cells 2 points apart whose top-left corner is (x, y), drawn in the
// 16-point icon font: the arrows drive in every frame they are held, the centre "Stop" on a
// click. Appends this frame's commands to `made`.
void ptz_pan_tilt_pad(float x, float y, std::vector<ndi::PtzCommand>& made);

// The Zoom and Focus sections, each a heading over a row of three 30-point icon buttons and
// followed by a separator: the zoom and focus drives send in every frame they are held, "Stop
// zoom" and "Auto focus" on a click. Appends this frame's commands to `made`.
void ptz_zoom_focus_rows(std::vector<ndi::PtzCommand>& made);

}  // namespace ovrex::framework
