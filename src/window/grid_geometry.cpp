/*
 * Maps the layout's normalised boxes onto screen points: the panel gets a centred 1920x1080
 * canvas, an optional dock strip narrows its usable width, and each box becomes a tile inset by 2
 * points whose rounded pixel size, with the layout name and box position, forms the widget key.
 */
#include "window/grid_geometry.h"

#include <algorithm>
#include <cmath>

namespace ovrex::window {

Rect grid_canvas(const Rect& panel) {
  const float w = panel.width(), h = panel.height();
  // The smaller scale fits both axes; e.g. a 1000x1000 panel gives s 0.5208, a 1000x562.5 canvas
  // with 218.75 points above and below.
  const float s = std::min(w / 1920.0f, h / 1080.0f);
  const float left = panel.min_x + (w - 1920.0f * s) / 2.0f;
  const float top = panel.min_y + (h - 1080.0f * s) / 2.0f;
  return Rect{left, top, left + 1920.0f * s, top + 1080.0f * s};
}

float dock_strip_width(float canvas_width, bool shown) {
  if (!shown) return 0.0f;
  return std::clamp(canvas_width * 0.03f, 24.0f, 60.0f);
}

Rect tile_rect(const Rect& canvas, float strip_width, const config::ViewerBox& box) {
  // Boxes spread over the narrowed width from the canvas's left edge, so the strip's width is left
  // free on the right.
  const float w = canvas.width() - strip_width, h = canvas.height();
  return Rect{canvas.min_x + w * box.x + 2.0f, canvas.min_y + h * box.y + 2.0f,
              canvas.min_x + w * (box.x + box.width) - 2.0f, canvas.min_y + h * (box.y + box.height) - 2.0f};
}

std::string widget_key(std::string_view layout, std::size_t box_position, std::uint32_t width, std::uint32_t height) {
  return "widget::" + std::string(layout) + "::" + std::to_string(box_position) + "::" + std::to_string(width) + "x" +
         std::to_string(height);
}

std::pair<std::uint32_t, std::uint32_t> widget_pixel_size(float width, float height) {
  auto px = [](float v) {
    const double r = std::round(static_cast<double>(v));
    // Rounds halves away from zero and raises anything under 1, negatives included, to 1; e.g. 0.4
    // gives 1.
    return static_cast<std::uint32_t>(std::max(r, 1.0));
  };
  return {px(width), px(height)};
}

}  // namespace ovrex::window
