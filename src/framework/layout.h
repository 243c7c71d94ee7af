#pragma once
// Layout helpers over the toolkit: panels along the window's edges (top and bottom bars, left and
// right side panels the user can resize, a central panel taking the rest), rows that wrap when
// they run out of width, rows placed from the right edge leftwards, and rotated text.
//
// Threading: main thread only.

#include <functional>
#include <map>
#include <string>
#include <string_view>

struct ImDrawList;
struct ImVec2;

namespace ovrex::framework {

// The width a plain button with this caption takes.
float button_width(std::string_view caption);

// The width a side panel opens with when it must show a row `content_width` wide unbroken (its
// widest button or fixed label): `default_width`, or more when the row, the panel's padding and a
// vertical scroll bar need more.
float side_panel_width(float default_width, float content_width);

// Items in a row that continues on the next line when the next item would not fit.
class WrapRow {
 public:
  // Call before placing an item of this width.
  void next(float item_width);

 private:
  bool first_ = true;
};

// Items placed from the right edge of the available area leftwards, on one line.
class RightToLeftRow {
 public:
  RightToLeftRow();
  // Call before placing an item of this width.
  void next(float item_width);
  // Moves the cursor below the row.
  void end();

 private:
  float y_ = 0, right_ = 0, line_height_ = 0;
};

// Text drawn rotated by `radians` (clockwise in screen space) around `pivot`, its top-left
// corner at `pivot` before rotating.
void draw_rotated_text(ImDrawList* draw_list, float pivot_x, float pivot_y, unsigned color, std::string_view text,
                       float radians);

// The panels of one frame, laid out from the window's edges inwards in call order. Side panel
// widths persist between frames (the user may drag their inner edge), per id.
class PanelLayout {
 public:
  // The area of the whole window below `top_inset` (a main menu bar, for example).
  explicit PanelLayout(float top_inset = 0);

  // A full-width bar at the top or bottom of the remaining area, as tall as its content.
  void top_panel(std::string_view id, const std::function<void()>& body);
  void bottom_panel(std::string_view id, const std::function<void()>& body);
  // A full-height panel at the left or right of the remaining area.
  void left_panel(std::string_view id, float default_width, float min_width, const std::function<void()>& body);
  void right_panel(std::string_view id, float default_width, float min_width, const std::function<void()>& body);
  // The rest of the area.
  void central_panel(std::string_view id, const std::function<void()>& body);

  // The remaining area (x, y, width, height).
  float x() const { return x_; }
  float y() const { return y_; }
  float width() const { return w_; }
  float height() const { return h_; }

 private:
  void bar(std::string_view id, bool top, const std::function<void()>& body);
  void side(std::string_view id, bool left, float default_width, float min_width, const std::function<void()>& body);
  float x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

}  // namespace ovrex::framework
