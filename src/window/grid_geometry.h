#pragma once
// Where the viewer grid puts things: the 16:9 canvas centred in the panel, the tiles of the
// layout's boxes with their 2-point inset, the docked meter strip and the widget keys.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "config/custom_layout.h"
#include "window/frame_rules.h"

namespace ovrex::window {

// The canvas: scale s = min(W / 1920, H / 1080), 1920·s x 1080·s centred in the panel.
Rect grid_canvas(const Rect& panel);
// 3 % of the canvas width clamped to 24..60 points when shown, else 0.
float dock_strip_width(float canvas_width, bool shown);
// The box's tile: the canvas narrowed by the strip, inset by 2 points on every side.
Rect tile_rect(const Rect& canvas, float strip_width, const config::ViewerBox& box);
// "widget::" + layout + "::" + box position + "::" + width + "x" + height.
std::string widget_key(std::string_view layout, std::size_t box_position, std::uint32_t width, std::uint32_t height);
// The tile size in whole pixels (halves away from zero), at least 1.
std::pair<std::uint32_t, std::uint32_t> widget_pixel_size(float width, float height);

}  // namespace ovrex::window
