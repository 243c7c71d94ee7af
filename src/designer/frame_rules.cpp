/*
 * Implements the keyboard and clipboard rules of the designer window as plain functions: which box
 * Tab selects, how far an arrow press moves the selection and how it is clamped to the unit
 * canvas, which boxes a copy takes, and where pasted copies land and which number or clock letter
 * they get. The functions only read or change the vectors, sets and letter they are given. The
 * window calls them with its layout and selection and sets its own dirty flag from their results.
 */
#include "designer/frame_rules.h"

#include <algorithm>
#include <cmath>

#include "designer/editing.h"

namespace ovrex::designer {

using config::ViewerType;

std::optional<std::size_t> tab_target(std::size_t count, const std::set<std::size_t>& selected, bool backwards) {
  if (count == 0) return std::nullopt;
  if (backwards) {
    if (selected.empty()) return count - 1;
    // Backwards steps from the lowest selected index, forwards from the highest: with 5 boxes and
    // {0, 2} selected, Shift+Tab wraps to 4 and Tab gives 3.
    const std::size_t lowest = *selected.begin();
    return lowest == 0 ? count - 1 : lowest - 1;
  }
  if (selected.empty()) return 0;
  return (*selected.rbegin() + 1) % count;
}

std::optional<float> arrow_step(bool canvas_keys, bool shift, bool option) {
  // Shift is tested before canvas focus, so Shift+arrow moves boxes by 0.05 even when the canvas
  // does not hold the keyboard.
  if (shift) return 0.05f;
  if (!canvas_keys) return std::nullopt;
  return option ? 0.005f : 0.01f;
}

bool move_boxes(std::vector<ViewerBox>& boxes, const std::set<std::size_t>& selected, const ArrowPresses& presses,
                float step) {
  bool moved = false;
  for (std::size_t i : selected) {
    if (i >= boxes.size()) continue;
    ViewerBox& b = boxes[i];
    const float x = b.x, y = b.y;
    // Opposite arrows in one frame both apply in turn, left before right and up before down, so
    // they cancel except where clamping intervenes.
    if (presses.left) b.x = std::max(b.x - step, 0.0f);
    // The right clamp keeps the whole box inside: x 0.95 with width 0.1 and step 0.01 gives
    // min(0.96, 0.9) = 0.9, which pulls an overhanging box back in.
    if (presses.right) b.x = std::min(b.x + step, 1.0f - b.width);
    if (presses.up) b.y = std::max(b.y - step, 0.0f);
    if (presses.down) b.y = std::min(b.y + step, 1.0f - b.height);
    // Comparing with the old place makes a press against the edge report no move.
    if (b.x != x || b.y != y) moved = true;
  }
  return moved;
}

std::vector<ViewerBox> copied_boxes(const std::vector<ViewerBox>& boxes, const std::set<std::size_t>& selected) {
  std::vector<ViewerBox> out;
  for (std::size_t i : selected)
    if (i < boxes.size()) out.push_back(boxes[i]);
  return out;
}

namespace {

bool is_clock(ViewerType t) {
  return t == ViewerType::Clock || t == ViewerType::ClockDate || t == ViewerType::StudioClock;
}

}  // namespace

PasteResult paste_boxes(std::vector<ViewerBox>& boxes, const std::vector<ViewerBox>& clipboard,
                        char32_t& next_letter) {
  PasteResult result;
  std::vector<BoxRow> rows = box_rows(boxes);
  for (const ViewerBox& source : clipboard) {
    ViewerBox box = source;
    // A pasted box goes into the first row whose used width plus its own still ends within 1, with
    // 0.001 of slack for float sums: a row used up to 0.5 takes a box 0.5 wide at x 0.5.
    auto fit = std::find_if(rows.begin(), rows.end(), [&](const BoxRow& r) { return r.right + box.width <= 1.001f; });
    if (fit != rows.end()) {
      box.x = fit->right;
      box.y = fit->y;
      fit->right = std::min(fit->right + box.width, 1.0f);
      fit->height = std::max(fit->height, box.height);
    } else {
      // Otherwise a new row starts under the last one; if it would run past the bottom it is
      // pinned to the bottom edge, possibly over other boxes: y 0.9 with height 0.25 becomes 0.75.
      float y = rows.empty() ? 0.0f : rows.back().y + rows.back().height;
      if (y + box.height > 1.0f) y = std::max(1.0f - box.height, 0.0f);
      box.x = 0.0f;
      box.y = y;
      rows.push_back({y, box.height, std::min(box.width, 1.0f)});
    }
    if (box.viewer_type == ViewerType::NdiSource) {
      const auto n = next_ndi_number_opt(boxes);
      if (!n) {
        ++result.skipped;
        continue;
      }
      box.viewer_number = *n;
    } else if (is_clock(box.viewer_type)) {
      box.clock_letter = next_letter;
      next_letter = advance_clock_letter(next_letter);
    }
    boxes.push_back(box);
    // The index is the last position after push_back, so skipped viewers leave no gaps in
    // appended.
    result.appended.push_back(boxes.size() - 1);
  }
  return result;
}

std::string paste_limit_status(int skipped) {
  return "⚠ Pasted with limit: skipped " + std::to_string(skipped) + " viewer(s) (32 max).";
}

}  // namespace ovrex::designer
