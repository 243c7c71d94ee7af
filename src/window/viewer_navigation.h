#pragma once
// Keyboard navigation between the viewers of a layout and the choice of a viewer by its number.

#include <cstddef>
#include <optional>
#include <vector>

#include "config/custom_layout.h"

namespace ovrex::window {

// Directions: 0 left, 1 right, 2 up, 3 down.
enum class Direction : int { Left = 0, Right = 1, Up = 2, Down = 3 };

// An NDI-source box whose viewer exists, with its centre as fractions of the canvas (0..1).
struct NavCandidate {
  std::size_t viewer = 0;
  float cx = 0, cy = 0;
};

// The candidates of a layout in box order (viewer index = viewer_number - 1, 0 for 0).
std::vector<NavCandidate> navigation_candidates(const config::CustomLayout& layout, std::size_t viewer_count);

// The viewer in that direction: nearest in the direction, then nearest across it, earlier box on
// a tie; without a current viewer the one nearest the opposite edge; none past the edge (no wrap).
std::optional<std::size_t> next_viewer_in_dir(const std::vector<NavCandidate>& candidates,
                                              std::optional<std::size_t> current, Direction dir);

// Viewer number n (1..9) chosen with Shift+digit: index n - 1 when it is one of the layout's
// NDI-source viewers (or, when the layout has none, when it is below the viewer count);
// otherwise the current selection stays.
std::optional<std::size_t> select_viewer_number(int n, const std::vector<std::size_t>& ndi_indices,
                                                std::size_t viewer_count, std::optional<std::size_t> current);

}  // namespace ovrex::window
