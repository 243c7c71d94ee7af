#pragma once
// The keyboard and clipboard rules of the designer window as plain functions: Tab cycling of the
// selection, arrow-key steps and clamps, and the placement and numbering of pasted boxes.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/custom_layout.h"

namespace ovrex::designer {

using config::ViewerBox;

// The box Tab selects among `count` boxes: the one after the highest selected index (wrapping),
// or with `backwards` the one before the lowest (wrapping to the last). An empty selection starts
// at the first box (the last one backwards). None when there is no box.
std::optional<std::size_t> tab_target(std::size_t count, const std::set<std::size_t>& selected, bool backwards);

// The distance one arrow press moves the selection. With the canvas holding the keyboard focus
// (and no widget taking keys): 0.01, 0.005 with Option, 0.05 with Shift (Shift wins). Elsewhere
// only Shift moves, by 0.05; none means the arrows do nothing.
std::optional<float> arrow_step(bool canvas_keys, bool shift, bool option);

// The arrow keys pressed in one frame (each moves once, however often it repeated).
struct ArrowPresses {
  bool left = false, right = false, up = false, down = false;
  bool any() const { return left || right || up || down; }
};

// Moves the selected boxes (indices past the end are skipped) once per arrow pressed, each move
// clamped to the canvas. True when a box changed its place.
bool move_boxes(std::vector<ViewerBox>& boxes, const std::set<std::size_t>& selected, const ArrowPresses& presses,
                float step);

// The boxes a copy or cut takes: the selected ones that exist, in ascending index order.
std::vector<ViewerBox> copied_boxes(const std::vector<ViewerBox>& boxes, const std::set<std::size_t>& selected);

// The outcome of pasting a clipboard into a layout.
struct PasteResult {
  std::vector<std::size_t> appended;  // indices of the pasted boxes
  int skipped = 0;                    // viewer boxes dropped for want of a free number
};

// Appends copies of `clipboard` to `boxes`, each placed by the row rule, viewer boxes with the
// lowest free number and clock widgets with the next clock letter (advanced in `next_letter`).
// Viewer boxes without a free number are dropped but keep their place in the row table. The
// caller repairs duplicate numbers afterwards.
PasteResult paste_boxes(std::vector<ViewerBox>& boxes, const std::vector<ViewerBox>& clipboard,
                        char32_t& next_letter);

// "⚠ Pasted with limit: skipped {} viewer(s) (32 max)."
std::string paste_limit_status(int skipped);

}  // namespace ovrex::designer
