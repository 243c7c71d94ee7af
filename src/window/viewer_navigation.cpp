/*
 * Turns a layout's NDI-source boxes into candidates with clamped centres, then picks a viewer for
 * an arrow key or a Shift+digit number. navigation_candidates feeds next_viewer_in_dir, while
 * select_viewer_number works from viewer indices and the viewer count. When nothing fits, each
 * picker returns the current selection or none and never wraps.
 */
#include "window/viewer_navigation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovrex::window {

std::vector<NavCandidate> navigation_candidates(const config::CustomLayout& layout, std::size_t viewer_count) {
  std::vector<NavCandidate> out;
  for (const config::ViewerBox& box : layout.boxes) {
    if (box.viewer_type != config::ViewerType::NdiSource) continue;
    // Viewer numbers are 1-based, and 0 also maps to index 0. Boxes past the viewer count are
    // dropped.
    const std::size_t index = box.viewer_number == 0 ? 0 : static_cast<std::size_t>(box.viewer_number - 1);
    if (index >= viewer_count) continue;
    // A box at x 0.5 with width 0.5 gives cx 0.75. Clamping keeps the centre of an overhanging box
    // inside 0..1.
    out.push_back({index, std::clamp(box.x + box.width / 2.0f, 0.0f, 1.0f),
                   std::clamp(box.y + box.height / 2.0f, 0.0f, 1.0f)});
  }
  return out;
}

std::optional<std::size_t> next_viewer_in_dir(const std::vector<NavCandidate>& candidates,
                                              std::optional<std::size_t> current, Direction dir) {
  if (candidates.empty()) return std::nullopt;
  if (!current) {
    // Nearest the edge opposite to the key: ties go to the last box for left/up, the first for
    // right/down.
    const NavCandidate* best = &candidates.front();
    for (const NavCandidate& c : candidates) {
      switch (dir) {
        case Direction::Left: if (c.cx >= best->cx) best = &c; break;
        case Direction::Right: if (c.cx < best->cx) best = &c; break;
        case Direction::Up: if (c.cy >= best->cy) best = &c; break;
        case Direction::Down: if (c.cy < best->cy) best = &c; break;
      }
    }
    return best->viewer;
  }
  // When current is not among the candidates, the first box is the reference point.
  const NavCandidate* ref = &candidates.front();
  for (const NavCandidate& c : candidates) {
    if (c.viewer == *current) {
      ref = &c;
      break;
    }
  }
  constexpr float kEps = 1e-6f;
  float best_d = std::numeric_limits<float>::infinity();
  float best_p = std::numeric_limits<float>::infinity();
  std::optional<std::size_t> best;
  for (const NavCandidate& c : candidates) {
    if (c.viewer == *current) continue;
    float d = 0, p = 0;
    switch (dir) {
      case Direction::Left: d = ref->cx - c.cx; p = std::fabs(c.cy - ref->cy); break;
      case Direction::Right: d = c.cx - ref->cx; p = std::fabs(c.cy - ref->cy); break;
      case Direction::Up: d = ref->cy - c.cy; p = std::fabs(c.cx - ref->cx); break;
      case Direction::Down: d = c.cy - ref->cy; p = std::fabs(c.cx - ref->cx); break;
    }
    // Only boxes strictly ahead count, so a box level with the reference is skipped.
    if (d <= kEps) continue;
    // Going Right from (0.25, 0.25), boxes at (0.75, 0.75) and (0.75, 0.25) both give d 0.5, so
    // the smaller p (0) wins. Equal d and p keep the earlier box.
    if (d < best_d - kEps || (std::fabs(d - best_d) <= kEps && p < best_p)) {
      best_d = d;
      best_p = p;
      best = c.viewer;
    }
  }
  return best;
}

std::optional<std::size_t> select_viewer_number(int n, const std::vector<std::size_t>& ndi_indices,
                                                std::size_t viewer_count, std::optional<std::size_t> current) {
  if (n < 1) return current;
  const std::size_t index = static_cast<std::size_t>(n - 1);
  if (!ndi_indices.empty()) {
    if (std::find(ndi_indices.begin(), ndi_indices.end(), index) != ndi_indices.end()) return index;
    return current;
  }
  // This applies only when the layout has no NDI-source viewers, so any index below the viewer
  // count is accepted.
  return index < viewer_count ? std::optional<std::size_t>(index) : current;
}

}  // namespace ovrex::window
