#pragma once
// The viewer tile until the full tile arrives: the tile's border (2 points light blue when the
// viewer is selected, else 1 point grey) on black, the viewer's picture fitted by its aspect
// ratio, and (when `interactive`) a primary click toggling the selection.

#include <cstddef>

#include "core/multiviewer_app.h"
#include "window/frame_rules.h"

namespace ovrex::window {

void draw_provisional_tile(core::MultiviewerApp& app, std::size_t viewer, const Rect& tile, bool interactive = true);

}  // namespace ovrex::window
