/*
 * Places toolkit windows as panels along the window's edges and helps lay out rows of items.
 * PanelLayout keeps the remaining rectangle, and each bar or side panel is drawn at one of its
 * edges and shrinks it, so call order decides nesting. Bar heights and side widths are stored by
 * id in one process-wide map after each frame, and the next frame is placed by them.
 */
#include "framework/layout.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "framework/widgets.h"

namespace ovrex::framework {
namespace {

// Heights of bars and widths of side panels by id, kept between frames (main thread).
std::map<std::string, float, std::less<>>& remembered() {
  static std::map<std::string, float, std::less<>> sizes;
  return sizes;
}

// A panel that comes back (a bar shown again in full screen) takes no focus: that would close the
// menu or popup that brought it back and take the keyboard from a dialog's field.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoFocusOnAppearing;

}  // namespace

float button_width(std::string_view caption) {
  const std::string shown = display_text(caption);
  // The true flag leaves text after "##", which the toolkit uses only as an id, out of the
  // measured width.
  const float text = ImGui::CalcTextSize(shown.c_str(), shown.c_str() + shown.size(), true).x;
  return text + ImGui::GetStyle().FramePadding.x * 2.0f;
}

float side_panel_width(float default_width, float content_width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // With default 200, content 180, padding 8 and scroll bar 14, ceil(180+16+14)=210 is taken.
  return std::max(default_width, std::ceil(content_width + style.WindowPadding.x * 2.0f + style.ScrollbarSize));
}

void WrapRow::next(float item_width) {
  if (first_) {
    first_ = false;
    return;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const float last_right = ImGui::GetItemRectMax().x;
  // The content region's max is window-relative, so the window's x is added to compare it with the
  // item's screen-space edge. Without SameLine the item goes to a new line.
  const float limit = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (last_right + style.ItemSpacing.x + item_width <= limit) ImGui::SameLine();
}

RightToLeftRow::RightToLeftRow() {
  y_ = ImGui::GetCursorPosY();
  right_ = ImGui::GetWindowContentRegionMax().x;
  line_height_ = ImGui::GetFrameHeight();
}

// With right 400, widths 60 and 40, and spacing 8, the items start at 340 and then 292.
void RightToLeftRow::next(float item_width) {
  right_ -= item_width;
  ImGui::SetCursorPos(ImVec2(right_, y_));
  right_ -= ImGui::GetStyle().ItemSpacing.x;
}

void RightToLeftRow::end() {
  ImGui::SetCursorPosY(y_ + line_height_ + ImGui::GetStyle().ItemSpacing.y);
}

void draw_rotated_text(ImDrawList* draw_list, float pivot_x, float pivot_y, unsigned color, std::string_view text,
                       float radians) {
  const std::string shown = display_text(text);
  // Only vertices added after this index belong to this text, so only they are rotated.
  const int first_vertex = draw_list->VtxBuffer.Size;
  draw_list->AddText(ImVec2(pivot_x, pivot_y), color, shown.c_str(), shown.c_str() + shown.size());
  const float s = std::sin(radians), c = std::cos(radians);
  for (int i = first_vertex; i < draw_list->VtxBuffer.Size; ++i) {
    ImVec2& p = draw_list->VtxBuffer[i].pos;
    const float dx = p.x - pivot_x, dy = p.y - pivot_y;
    p = ImVec2(pivot_x + dx * c - dy * s, pivot_y + dx * s + dy * c);
  }
}

PanelLayout::PanelLayout(float top_inset) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  x_ = 0;
  y_ = top_inset;
  w_ = size.x;
  h_ = std::max(0.0f, size.y - top_inset);
}

void PanelLayout::bar(std::string_view id, bool top, const std::function<void()>& body) {
  auto& sizes = remembered();
  const std::string key(id);
  // This frame's height is known only after the body has drawn, so the previous frame's
  // measurement is used, or a frame height plus 8 the first time. A change in content moves the
  // remaining area one frame later.
  const float height = sizes.count(key) ? sizes[key] : ImGui::GetFrameHeightWithSpacing() + 8.0f;
  const float y = top ? y_ : y_ + h_ - height;
  ImGui::SetNextWindowPos(ImVec2(x_, y));
  ImGui::SetNextWindowSizeConstraints(ImVec2(w_, 0), ImVec2(w_, h_));
  // Width is fixed to the area, and AlwaysAutoResize sets the height from the content within
  // 0..h_.
  ImGui::SetNextWindowSize(ImVec2(w_, 0));
  ImGui::Begin(key.c_str(), nullptr, kPanelFlags | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize);
  body();
  const float measured = ImGui::GetWindowHeight();
  ImGui::End();
  sizes[key] = measured;
  if (top) y_ += height;
  h_ = std::max(0.0f, h_ - height);
}

void PanelLayout::side(std::string_view id, bool left, float default_width, float min_width,
                       const std::function<void()>& body) {
  auto& sizes = remembered();
  const std::string key(id);
  // Kept at least min_width, so the clamp's bounds stay ordered even when the area is narrower
  // than the minimum.
  const float max_width = std::max(min_width, w_);
  const float width = std::clamp(sizes.count(key) ? sizes[key] : default_width, min_width, max_width);
  const float x = left ? x_ : x_ + w_ - width;
  ImGui::SetNextWindowPos(ImVec2(x, y_));
  ImGui::SetNextWindowSize(ImVec2(width, h_));
  ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, h_), ImVec2(max_width, h_));
  ImGui::Begin(key.c_str(), nullptr, kPanelFlags);
  body();
  // Includes the user's drag of the edge; the next frame opens with this width.
  const float dragged = ImGui::GetWindowWidth();
  ImGui::End();
  sizes[key] = dragged;
  if (left) x_ += width;
  w_ = std::max(0.0f, w_ - width);
}

void PanelLayout::top_panel(std::string_view id, const std::function<void()>& body) { bar(id, true, body); }
void PanelLayout::bottom_panel(std::string_view id, const std::function<void()>& body) { bar(id, false, body); }
void PanelLayout::left_panel(std::string_view id, float default_width, float min_width,
                             const std::function<void()>& body) {
  side(id, true, default_width, min_width, body);
}
void PanelLayout::right_panel(std::string_view id, float default_width, float min_width,
                              const std::function<void()>& body) {
  side(id, false, default_width, min_width, body);
}

void PanelLayout::central_panel(std::string_view id, const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(x_, y_));
  ImGui::SetNextWindowSize(ImVec2(w_, h_));
  ImGui::Begin(std::string(id).c_str(), nullptr, kPanelFlags | ImGuiWindowFlags_NoResize);
  body();
  ImGui::End();
}

}  // namespace ovrex::framework
