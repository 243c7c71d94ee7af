#pragma once
// Checks on layout boxes that arrive over the network, beyond what the layout record's reader
// checks. A box list from the API becomes viewers (each with its audio buffers) and widget
// pictures the program output broadcasts, so it is held to what the layout designer can make:
//   - at most kMaxNetworkBoxes boxes;
//   - position and size finite, each of x, y, width, height, x + width and y + height within
//     -0.001..1.001 (the built-in layouts and the designer reach 0.001 beyond the edge);
//   - an NDI viewer box shows viewer 1 to 32;
//   - a logo is a bare file name in the logos folder (no "/", not "." or "..", no NUL, at most
//     255 bytes), never a path to another file;
//   - a time-zone name is one the time-zone database lists.
// Layouts made on this machine (the designer, the built-in list) are not held to these checks.

#include <vector>

#include "common/result.h"
#include "config/custom_layout.h"

namespace ovrex::web {

inline constexpr std::size_t kMaxNetworkBoxes = 64;
inline constexpr std::uint64_t kMaxViewerNumber = 32;

// The first rule a box breaks, as "box N: ..." (N from 0), or the count.
Status check_boxes_from_network(const std::vector<config::ViewerBox>& boxes);

}  // namespace ovrex::web
