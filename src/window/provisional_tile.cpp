/*
 * Paints one viewer tile into the current window's draw list. It fills the tile black, fits the
 * viewer's picture inside when the viewer has both a texture and a display frame, and draws a
 * border whose colour and width follow the selection. An index past the viewer list gets only the
 * grey border, with no picture and no button.
 */
#include "window/provisional_tile.h"

#include <imgui.h>

#include <string>

#include "window/grid_geometry.h"

namespace ovrex::window {

void draw_provisional_tile(core::MultiviewerApp& app, std::size_t viewer, const Rect& tile, bool interactive) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 min(tile.min_x, tile.min_y), max(tile.max_x, tile.max_y);
  draw->AddRectFilled(min, max, IM_COL32(0, 0, 0, 255));
  if (viewer >= app.viewers.size()) {
    draw->AddRect(min, max, IM_COL32(96, 96, 96, 255), 0.0f, 0, 1.0f);
    return;
  }
  const core::MultiviewerViewer& v = app.viewers[viewer];
  if (v.texture && v.display_frame) {
    const Rect r = fit_picture(tile, static_cast<float>(v.display_frame->width),
                               static_cast<float>(v.display_frame->height));
    draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(v.texture->value)), ImVec2(r.min_x, r.min_y),
                   ImVec2(r.max_x, r.max_y));
  }
  ImGui::SetCursorScreenPos(min);
  ImGui::PushID(static_cast<int>(viewer));
  // The invisible button covers the whole tile and is skipped for a tile with no area. The viewer
  // index pushed as ID keeps the buttons of different tiles apart. Clicking the tile that is
  // already selected clears the selection.
  if (interactive && tile.width() > 0 && tile.height() > 0 && ImGui::InvisibleButton("tile", ImVec2(tile.width(), tile.height()))) {
    app.selected_viewer = app.selected_viewer == viewer ? std::nullopt : std::optional<std::size_t>(viewer);
  }
  ImGui::PopID();
  // The selection is read after the click is handled, so the border shows this frame's result.
  const bool selected = app.selected_viewer == viewer;
  draw->AddRect(min, max, selected ? IM_COL32(0, 190, 255, 255) : IM_COL32(96, 96, 96, 255), 0.0f, 0,
                selected ? 2.0f : 1.0f);
}

}  // namespace ovrex::window
