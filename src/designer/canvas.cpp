// The canvas: the layout drawn on a 16:9 area, box selection by click and moving by drag with
// snapping.
#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "common/fs.h"
#include "designer/designer_app.h"
#include "designer/editing.h"
#include "designer/logo_files.h"
#include "framework/fonts.h"
#include "framework/input_log.h"
#include "framework/shell.h"

namespace ovrex::designer {

namespace {

using config::Rgba;

// Packs 8-bit red, green and blue into an opaque ImGui colour; each argument is expected in 0 to
// 255.
ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
// Takes the four channels of a config colour in the order red, green, blue, alpha.
ImU32 rgba(const Rgba& c) { return IM_COL32(c[0], c[1], c[2], c[3]); }

// With a shell, the font of that family at that size; with no current shell, ImGui's current font,
// and `size` only scales the drawing.
ImFont* font(framework::FontFamily family, float size) {
  if (auto* shell = framework::current_shell()) return shell->fonts().get(family, size);
  return ImGui::GetFont();
}

// The form of `text` the shell's fonts draw; with no current shell the text is returned unchanged.
std::string shown(const std::string& text) {
  if (auto* shell = framework::current_shell()) return shell->fonts().display_text(text);
  return text;
}

// Text at `anchor`; (ax, ay) = 0.5 centres, 1 puts the right/bottom edge on it.
void text_at(ImDrawList* dl, framework::FontFamily family, float size, ImVec2 anchor, float ax, float ay, ImU32 color,
             const std::string& text) {
  ImFont* f = font(family, size);
  const std::string s = shown(text);
  // A wrap width of 0 turns wrapping off, so the extent is that of the text on its own lines.
  const ImVec2 extent = f->CalcTextSizeA(size, 1e9f, 0.0f, s.c_str());
  // The offset is the extent times the anchor fractions: for an extent of 100 by 20, anchor (200,
  // 50), ax 1 and ay 0, the text starts at (100, 50), so its right edge ends on the anchor.
  dl->AddText(f, size, ImVec2(anchor.x - extent.x * ax, anchor.y - extent.y * ay), color, s.c_str());
}

// An outline whose stroke lies inside the rectangle.
void inner_outline(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 color, float thickness) {
  // ImGui strokes a rectangle centred on its edge, so moving each edge in by half the thickness
  // keeps the whole stroke inside a..b: a stroke of 3 is inset by 1.5.
  const float h = thickness / 2;
  dl->AddRect(ImVec2(a.x + h, a.y + h), ImVec2(b.x - h, b.y - h), color, 2.0f, 0, thickness);
}

}  // namespace

// A path beginning with '/' is used as it is; any other path is read relative to logos_dir().
// Pictures are cached by that resolved path and kept for the process. Failures are not cached, so
// a missing or undecodable file is tried again on the next frame. The pointer returned points into
// the std::map, whose elements stay put when other keys are added.
const LogoTexture* MVDesignerApp::logo_picture(const std::string& logo_path) {
  const std::filesystem::path file =
      !logo_path.empty() && logo_path[0] == '/' ? std::filesystem::path(logo_path) : logos_dir() / logo_path;
  const std::string key = utf8_lossy(file.string());
  if (auto it = logo_textures.find(key); it != logo_textures.end()) return &it->second;
  auto* shell = framework::current_shell();
  if (!shell) return nullptr;
  // Reads at most 64 MiB (64 << 20). A failed read and a read that yields no data both give no
  // picture.
  auto bytes = read_file(file, 64u << 20);
  if (!bytes || !bytes.value()) return nullptr;
  auto image = framework::decode_icon(**bytes);
  if (!image) return nullptr;
  auto texture = shell->textures().load("designer_logo_" + key, image->width, image->height, image->rgba);
  if (!texture) return nullptr;
  return &(logo_textures[key] = LogoTexture{*texture, image->width, image->height});
}

// Maps the box's canvas fractions to screen pixels: for a canvas of 800 by 450 at (10, 20) and a
// box at x 0.25, y 0.5 with size 0.25 by 0.25, a is (210, 245) and b is (410, 357.5).
void MVDesignerApp::draw_box(std::size_t i, float cx0, float cy0, float cw, float ch) {
  using framework::FontFamily;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ViewerBox& box = layout.boxes[i];
  const ImVec2 a(cx0 + cw * box.x, cy0 + ch * box.y);
  const ImVec2 b(a.x + cw * box.width, a.y + ch * box.height);
  const float bw = b.x - a.x, bh = b.y - a.y;
  const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
  const bool is_clock = box.viewer_type == ViewerType::Clock || box.viewer_type == ViewerType::ClockDate ||
                        box.viewer_type == ViewerType::StudioClock;

  // Text colour of clocks: black or white on a colour of their own, else white (red for studio).
  ImU32 text_color = box.viewer_type == ViewerType::StudioClock ? rgb(255, 0, 0) : rgb(255, 255, 255);
  // A clock's own colour overrides both defaults, so the text stays readable on that fill.
  if (box.clock_color) text_color = black_text_on(*box.clock_color) ? rgb(0, 0, 0) : rgb(255, 255, 255);

  ImU32 fill, outline;
  float thickness = 2;
  // The first matching case wins: the dragged box, then a selected box, then NDI viewers, then
  // other non-clock widgets, then clocks with their own colour, studio clocks, and finally the
  // time-zone default.
  if (dragging && *dragging == i) {
    fill = rgb(80, 120, 180), outline = rgb(100, 150, 255), thickness = 3;
  } else if (selected.count(i)) {
    fill = rgb(60, 80, 120), outline = rgb(100, 150, 255);
  } else if (box.viewer_type == ViewerType::NdiSource) {
    fill = rgb(50, 50, 50), outline = rgb(100, 100, 100);
  } else if (!is_clock) {
    fill = rgb(20, 20, 20), outline = rgb(180, 180, 180);
  } else if (box.clock_color) {
    fill = rgba(*box.clock_color);
    outline = text_color;
  } else if (box.viewer_type == ViewerType::StudioClock) {
    fill = rgb(0, 0, 0), outline = rgb(255, 0, 0);
  } else {
    fill = rgba(box.default_clock_bg_by_timezone()), outline = rgb(255, 255, 255);
  }
  dl->AddRectFilled(a, b, fill, 2.0f);
  inner_outline(dl, a, b, outline, thickness);

  const float scale = box.font_scale.value_or(1.0f);
  switch (box.viewer_type) {
    case ViewerType::NdiSource:
      text_at(dl, FontFamily::Proportional, 24, c, 0.5f, 0.5f, rgb(255, 255, 255), std::to_string(box.viewer_number));
      break;
    case ViewerType::Clock:
    case ViewerType::ClockDate: {
      // The time's font is 10% of the box width times the box's font scale, and never below 8: a
      // box 200 wide at scale 1 gets 20. The zone label is 60% of that, so 12, with its right edge
      // 6 px inside the box's top-right corner.
      const float f = std::max(bw * 0.1f * scale, 8.0f);
      std::string main = box.format_in_timezone("%H:%M:%S");
      if (box.viewer_type == ViewerType::ClockDate)
        main = box.format_in_timezone(config::date_format_pattern(box.date_format)) + " " + main;
      text_at(dl, FontFamily::Monospace, f, c, 0.5f, 0.5f, text_color, main);
      if (auto label = box.tz_label_string()) {
        // The label's optional second part follows the first in parentheses.
        const std::string text = label->second ? label->first + " (" + *label->second + ")" : label->first;
        text_at(dl, FontFamily::Proportional, std::max(f * 0.6f, 8.0f), ImVec2(b.x - 6, a.y + 6), 1.0f, 0.0f,
                text_color, text);
      }
      break;
    }
    case ViewerType::StudioClock: {
      const float r = std::min(bw, bh) * 0.35f;
      for (int k = 0; k < 12; ++k) {
        // Twelve dots at k·π/6, measured clockwise from the top. Screen y grows downward, so x
        // uses sin and y uses −cos: k = 3 gives π/2 and puts the dot at 3 o'clock, on the radius
        // of 35% of the shorter side.
        const float angle = static_cast<float>(k) * 3.14159265f / 6.0f;
        dl->AddCircleFilled(ImVec2(c.x + r * std::sin(angle), c.y - r * std::cos(angle)), r * 0.045f, text_color);
      }
      const float f = std::max(bw * 0.05f * scale, 8.0f);
      text_at(dl, FontFamily::Monospace, f, c, 0.5f, 0.5f, text_color, box.format_in_timezone("%H:%M"));
      if (auto label = box.tz_label_string()) {
        const float g = std::max(f * 0.12f, 2.0f);
        const float l = std::max(f * 0.55f, 8.0f);
        // The zone label starts just under the centred time, and is clamped so it never starts
        // below the box's bottom margin.
        const float top = std::min(c.y + f * 0.55f + g, b.y - g);
        text_at(dl, FontFamily::Proportional, l, ImVec2(c.x, top), 0.5f, 0.0f, text_color, label->first);
        if (label->second)
          text_at(dl, FontFamily::Proportional, std::max(f * 0.5f, 8.0f), ImVec2(c.x, std::min(top + l + 2, b.y - g)),
                  0.5f, 0.0f, text_color, *label->second);
      }
      break;
    }
    case ViewerType::Logo: {
      const LogoTexture* picture = box.logo_path ? logo_picture(*box.logo_path) : nullptr;
      if (picture && picture->width > 0 && picture->height > 0) {
        // Fits the whole picture while keeping its proportions: in a box of 200 by 100, a picture
        // of 400 by 100 gives k = min(0.5, 1) = 0.5, so 200 by 50, centred.
        const float k = std::min(bw / static_cast<float>(picture->width), bh / static_cast<float>(picture->height));
        const float w = static_cast<float>(picture->width) * k, h = static_cast<float>(picture->height) * k;
        dl->AddImage(picture->texture.imgui_id(), ImVec2(c.x - w / 2, c.y - h / 2), ImVec2(c.x + w / 2, c.y + h / 2));
      } else {
        text_at(dl, FontFamily::Proportional, 18, c, 0.5f, 0.5f, rgb(255, 255, 255), "Logo");
      }
      break;
    }
    case ViewerType::AudioBars: {
      const int n = preview_bar_count(box);
      // The "EXT" caption strip is 20% of the box height, but at most 14 px.
      const float l = std::min(bh * 0.2f, 14.0f);
      text_at(dl, FontFamily::Proportional, std::max(l * 0.8f, 7.0f), ImVec2(c.x, a.y + l / 2), 0.5f, 0.5f,
              rgb(200, 200, 200), "EXT");
      // Each bar gets an equal share after a 2 px margin at both ends and 2 px between bars: with
      // bw 100 and n 4, w = (100 − 10) / 4 = 22.5. The width never drops below 1.
      const float w = std::max((bw - static_cast<float>(2 * n + 2)) / static_cast<float>(n), 1.0f);
      const float t = a.y + l + 2, bottom = b.y - 2;
      // Fixed preview fractions of the bar height, repeating every four bars.
      static constexpr float kLevels[4] = {0.4f, 0.7f, 0.55f, 0.85f};
      for (int k = 0; k < n; ++k) {
        const float x0 = a.x + 2 + (w + 2) * static_cast<float>(k);
        dl->AddRectFilled(ImVec2(x0, t), ImVec2(x0 + w, bottom), rgb(45, 45, 45), 1.0f);
        dl->AddRectFilled(ImVec2(x0, bottom - (bottom - t) * kLevels[k % 4]), ImVec2(x0 + w, bottom),
                          rgb(60, 200, 60), 1.0f);
      }
      break;
    }
  }
}

// The drawing comes before the pointer handling, and presses, drags and releases are read from the
// invisible button that covers the canvas. Edits done here act on `selected`, `dragging`,
// `press_box` and `dirty`.
void MVDesignerApp::render_canvas() {
  const ImVec2 free = ImGui::GetContentRegionAvail();
  const auto [cw, ch] = canvas_size(free.x, free.y);
  const ImVec2 c0 = ImGui::GetCursorScreenPos();
  // A zero-sized area draws nothing and handles no input this frame.
  if (cw <= 0 || ch <= 0) return;
  ImGui::InvisibleButton("designer_canvas_area", ImVec2(cw, ch));
  const bool active = ImGui::IsItemActive();
  const bool pressed_now = ImGui::IsItemActivated();
  const bool released_now = ImGui::IsItemDeactivated();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(c0, ImVec2(c0.x + cw, c0.y + ch), IM_COL32(30, 30, 30, 255));
  if (show_grid) {
    // The grid positions are fractions of the canvas, so the same list serves the vertical lines
    // (times cw) and the horizontal ones (times ch).
    const std::vector<float> lines = grid_positions(grid_step(grid_coarse));
    for (float t : lines)
      dl->AddLine(ImVec2(c0.x + cw * t, c0.y), ImVec2(c0.x + cw * t, c0.y + ch), IM_COL32(50, 50, 50, 255), 1.0f);
    for (float t : lines)
      dl->AddLine(ImVec2(c0.x, c0.y + ch * t), ImVec2(c0.x + cw, c0.y + ch * t), IM_COL32(50, 50, 50, 255), 1.0f);
  }

  // Boxes are drawn with the selection as it stood before this frame's input.
  dl->PushClipRect(c0, ImVec2(c0.x + cw, c0.y + ch), true);
  for (std::size_t i = 0; i < layout.boxes.size(); ++i) draw_box(i, c0.x, c0.y, cw, ch);
  dl->PopClipRect();

  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 pointer = io.MousePos;
  const bool have_pointer = ImGui::IsMousePosValid(&pointer);
  // Shift, Super or Ctrl turn a click into a toggle of that box's selection.
  const bool toggle = io.KeyShift || io.KeySuper || io.KeyCtrl;

  if (pressed_now) {
    press_box.reset();
    canvas_has_focus = true;
    // The box drawn last under the pointer takes the press.
    for (std::size_t i = layout.boxes.size(); i-- > 0;) {
      const ViewerBox& box = layout.boxes[i];
      const float x0 = c0.x + cw * box.x, y0 = c0.y + ch * box.y;
      // Hit test on a half-open rectangle: a pointer exactly on the right or bottom edge belongs
      // to whatever lies beyond it.
      if (pointer.x >= x0 && pointer.x < x0 + cw * box.width && pointer.y >= y0 && pointer.y < y0 + ch * box.height) {
        press_box = i;
        break;
      }
    }
  }
  // The index is checked again because boxes may have been removed between the press and now.
  if (active && press_box && *press_box < layout.boxes.size()) {
    const std::size_t i = *press_box;
    // A drag starts only once ImGui's drag threshold is passed. Pressing an unselected box makes
    // it the only selection; pressing a selected box keeps a multiple selection, but only the
    // pressed box moves.
    if (!dragging && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
      dragging = i;
      drag_moved = false;
      if (!selected.count(i)) selected = {i};
      if (have_pointer) {
        const ImVec2 origin = io.MouseClickedPos[0];
        // The grab offset is where the press landed inside the box, in canvas fractions, so the
        // box keeps its place under the pointer instead of jumping to it. A press 30 px right of
        // the box's left edge on a 600 px canvas gives 0.05.
        drag_grab[0] = (origin.x - (c0.x + cw * layout.boxes[i].x)) / cw;
        drag_grab[1] = (origin.y - (c0.y + ch * layout.boxes[i].y)) / ch;
      }
    }
    if (dragging && *dragging == i && have_pointer) {
      const float raw_x = (pointer.x - c0.x) / cw - drag_grab[0];
      const float raw_y = (pointer.y - c0.y) / ch - drag_grab[1];
      const auto [x, y] = snap_drag(layout.boxes, i, raw_x, raw_y, grid_step(grid_coarse));
      ViewerBox& box = layout.boxes[i];
      // Only a snapped position that differs from the current one counts as moved, so a drag that
      // snaps back where it began leaves the layout unchanged.
      if (x != box.x || y != box.y) drag_moved = true;
      box.x = x;
      box.y = y;
    }
  }
  if (released_now) {
    if (dragging) {
      // A drag that moved its box is an unsaved change like any other edit.
      if (drag_moved) dirty = true;
      dragging.reset();
      drag_moved = false;
    } else if (press_box && *press_box < layout.boxes.size()) {
      const std::size_t i = *press_box;
      if (toggle) {
        if (!selected.erase(i)) selected.insert(i);
      } else {
        selected = {i};
      }
    } else if (!press_box) {
      selected.clear();
    }
    press_box.reset();
  }
  if (!active && dragging) {
    // The press ended without a release seen here (the window lost the pointer).
    if (drag_moved) dirty = true;
    dragging.reset();
    drag_moved = false;
  }

  // Another widget taking input takes the keyboard focus from the canvas.
  if (ImGui::IsAnyItemActive() && !active) canvas_has_focus = false;
  // Escape gives up the focus only while the canvas holds it.
  if (canvas_has_focus) {
    auto* shell = framework::current_shell();
    if (shell && shell->input().key_pressed(framework::Key::Escape)) canvas_has_focus = false;
  }
  // `canvas_focused` mirrors the focus as it stands at the end of the canvas's handling.
  canvas_focused = canvas_has_focus;
}

}  // namespace ovrex::designer
