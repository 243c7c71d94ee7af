/*
 * Draws the viewer grid panel. draw_viewer_grid resolves the configured layout, fills the canvas
 * black and then either draws the single projected viewer or walks the layout's boxes. NDI boxes
 * draw their viewer tile with the texture that viewer_frames holds. Widget boxes render a frame
 * through ensure_widget_frame and upload it through widget_texture. Audio-bar boxes and the
 * optional dock meter strip read levels from the external tap of the active launchpad's output
 * bridge.
 */
#include "window/viewer_grid.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "framework/widgets.h"
#include "window/grid_geometry.h"
#include "window/narrow.h"

namespace ovrex::window {
namespace {

// The first bridge whose launchpad name equals the active launchpad; none when no launchpad is
// active or no bridge matches.
const core::LaunchpadOutputBridge* active_bridge(const core::MultiviewerApp& app) {
  if (!app.active_launchpad) return nullptr;
  for (const core::LaunchpadOutputBridge& entry : app.output_bridges) {
    if (entry.launchpad_name == *app.active_launchpad) return &entry;
  }
  return nullptr;
}

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// The widget picture as a texture named "widget_" + key, replaced in place at the same size.
std::optional<std::uint64_t> widget_texture(framework::ShellContext& shell, WindowState& window, GridState& state,
                                            const std::string& key, const ndi::SharedVideoFrame& shared) {
  const ndi::ProcessedVideoFrame& frame = *shared;
  const std::string name = "widget_" + key;
  // Reuse needs three things: the weak reference stored at the last upload still points at this
  // same frame, the registry still has the name, and its id is the one recorded (retired textures
  // are released behind this map's back).
  if (auto it = window.widget_textures.find(key); it != window.widget_textures.end()) {
    const auto held = state.uploaded.find(key);
    const auto live = shell.textures().find(name);
    // The texture already holds this picture (and was not released as retired meanwhile).
    if (held != state.uploaded.end() && held->second.lock() == shared && live && live->id == it->second.texture) {
      return it->second.texture;
    }
  }
  const auto w = static_cast<std::uint32_t>(frame.width), h = static_cast<std::uint32_t>(frame.height);
  const std::size_t samples = static_cast<std::size_t>(w) * h * 4;
  // Four samples per pixel; an empty or short frame gives no texture.
  if (samples == 0 || frame.data.size() < samples) return std::nullopt;
  state.scratch.resize(samples);
  narrow_10_to_8(frame.data.data(), state.scratch.data(), samples);
  auto it = window.widget_textures.find(key);
  // A new size releases the old texture and forgets it. At the same size, load under the same name
  // replaces the pixels in place.
  if (it != window.widget_textures.end() && (it->second.width != w || it->second.height != h)) {
    shell.textures().release_id(static_cast<std::uintptr_t>(it->second.texture));
    window.widget_textures.erase(it);
    it = window.widget_textures.end();
  }
  const auto handle = shell.textures().load(name, static_cast<int>(w), static_cast<int>(h), state.scratch);
  if (!handle) return std::nullopt;
  ++state.widget_uploads;
  state.uploaded[key] = shared;
  // Weak references to frames that are gone are dropped on every upload, so the map does not grow
  // with old keys.
  std::erase_if(state.uploaded, [&](const auto& item) { return item.second.expired(); });
  window.widget_textures[key] = WidgetTexture{handle->id, w, h};
  return handle->id;
}

void draw_dock_strip(const core::MultiviewerApp& app, const Rect& canvas, float strip_width) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float left = canvas.max_x - strip_width;
  draw->AddRectFilled(v2(left, canvas.min_y), v2(canvas.max_x, canvas.max_y), IM_COL32(10, 10, 10, 255));
  const std::optional<ExternalLevels> levels = active_external_levels(app);
  if (!levels) return;
  // At most 16 meters are drawn, whatever the tap reports.
  const std::size_t n = std::min<std::size_t>(levels->levels.size(), 16);
  if (n == 0) return;
  // Each meter's width is the strip minus 2 px gaps (n + 1 of them, plus one spare) divided by n:
  // a 66 px strip with 4 levels gives (66 − 10) / 4 = 14 px. It is never below 1 px.
  const float w = std::max((strip_width - (2.0f * n + 2.0f)) / static_cast<float>(n), 1.0f);
  const float top = canvas.min_y + 2.0f, bottom = canvas.max_y - 2.0f, h = bottom - top;
  for (std::size_t i = 0; i < n; ++i) {
    const float x0 = left + 2.0f + (w + 2.0f) * static_cast<float>(i), x1 = x0 + w;
    draw->AddRectFilled(v2(x0, top), v2(x1, bottom), IM_COL32(30, 30, 30, 255), 1.0f);
    const MeterBands b = meter_bands(levels->levels[i], app.meter_orange_db, app.meter_red_db);
    // The bands stack upward from the bottom: green first, amber above it, red on top, each scaled
    // by the meter height.
    if (b.green > 0) draw->AddRectFilled(v2(x0, bottom - h * b.green), v2(x1, bottom), IM_COL32(60, 200, 60, 255), 1.0f);
    if (b.amber > 0) {
      draw->AddRectFilled(v2(x0, bottom - h * (b.green + b.amber)), v2(x1, bottom - h * b.green),
                          IM_COL32(220, 140, 60, 255));
    }
    if (b.red > 0) {
      draw->AddRectFilled(v2(x0, bottom - h * (b.green + b.amber + b.red)), v2(x1, bottom - h * (b.green + b.amber)),
                          IM_COL32(220, 60, 60, 255));
    }
  }
}

// The viewer's tile, with its uploaded picture when it has one.
void draw_tile(framework::ShellContext& shell, core::MultiviewerApp& app, GridState& state, WindowState& window,
               std::size_t v, const Rect& tile, bool interactive = true) {
  std::optional<TileTexture> texture;
  const core::MultiviewerViewer& viewer = app.viewers[v];
  const std::optional<std::uint64_t> id = viewer_texture(window.viewer_frames, v, viewer);
  // A texture is used only when the viewer also has a picture, whose size is handed to the tile.
  if (id && viewer.display_frame) {
    texture = TileTexture{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*id)),
                          static_cast<float>(viewer.display_frame->width),
                          static_cast<float>(viewer.display_frame->height)};
  }
  draw_viewer_tile(shell, app, window, state.tiles, v, tile, texture, interactive);
}

void draw_projected(framework::ShellContext& shell, core::MultiviewerApp& app, GridState& state, WindowState& window,
                    const Rect& canvas, const Rect& panel) {
  const std::size_t v = *app.projected_viewer;
  // An index past the viewer list cancels the projection instead of drawing.
  if (v >= app.viewers.size()) {
    app.projected_viewer.reset();
    return;
  }
  const Rect inner{canvas.min_x + 2, canvas.min_y + 2, canvas.max_x - 2, canvas.max_y - 2};
  draw_tile(shell, app, state, window, v, inner, false);  // the clickable canvas below ends the projection
  // The whole canvas (within the panel) ends the projection on a primary click.
  const float x0 = std::max(canvas.min_x, panel.min_x), y0 = std::max(canvas.min_y, panel.min_y);
  const float x1 = std::min(canvas.max_x, panel.max_x), y1 = std::min(canvas.max_y, panel.max_y);
  ImGui::SetCursorScreenPos(v2(x0, y0));
  // A zero or negative area gets no button.
  if (x1 > x0 && y1 > y0) {
    ImGui::SetItemAllowOverlap();
    if (ImGui::InvisibleButton("projection", v2(x1 - x0, y1 - y0))) app.end_projection();
  }
  const char* hint = "Escape or click to exit";
  ImFont* font = ImGui::GetFont();
  // The hint sits 8 px inside the canvas's top-right corner, measured at 11 px font size.
  const ImVec2 size = font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, hint);
  ImGui::GetWindowDrawList()->AddText(font, 11.0f, v2(canvas.max_x - 8.0f - size.x, canvas.min_y + 8.0f),
                                      IM_COL32(200, 200, 200, 140), hint);
}

}  // namespace

std::optional<ExternalLevels> active_external_levels(const core::MultiviewerApp& app) {
  const core::LaunchpadOutputBridge* entry = active_bridge(app);
  // Any missing link (bridge, tap or meter) means no levels.
  if (!entry || !entry->external_tap || !entry->external_tap->handle.meter) return std::nullopt;
  // The lock is only tried: when it is busy, this frame shows no levels instead of waiting.
  auto guard = entry->external_tap->handle.meter->try_lock();
  if (!guard) return std::nullopt;
  return ExternalLevels{(**guard).levels, (**guard).peaks};
}

MeterBands meter_bands(float level, float orange_db, float red_db) {
  // Amplitude converted to dB, with levels at or below 1e-6 treated as −60 dB. The result maps
  // −60..0 dB to a fraction 0..1: a level of 0.5 is −6.02 dB, which gives 0.8997.
  const float db = level > 0.000001f ? 20.0f * std::log10(level) : -60.0f;
  const float f = std::clamp((std::clamp(db, -60.0f, 0.0f) + 60.0f) / 60.0f, 0.0f, 1.0f);
  // The thresholds become fractions of the same scale: orange −18 dB and red −6 dB give 0.7 and
  // 0.9. For the level 0.5 that means green 0.7, amber 0.1997 and red 0.
  const float t1 = (orange_db + 60.0f) / 60.0f, t2 = (red_db + 60.0f) / 60.0f;
  MeterBands b;
  b.green = std::min(f, t1);
  b.amber = std::max(std::min(f, t2) - t1, 0.0f);
  b.red = std::max(f - t2, 0.0f);
  return b;
}

void draw_viewer_grid(framework::ShellContext& shell, core::MultiviewerApp& app, GridState& state, WindowState& window,
                      const Rect& panel, Clock::time_point now) {
  // Every return below pops this style var, so the push stays balanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(2, 2));
  const std::string layout_name = app.config.layout.name();
  const std::optional<config::CustomLayout> layout = app.resolve_layout_by_name(layout_name);
  // An unresolved layout draws only the message.
  if (!layout) {
    missing_layout_message(layout_name);
    ImGui::PopStyleVar();
    return;
  }
  const Rect canvas = grid_canvas(panel);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(v2(canvas.min_x, canvas.min_y), v2(canvas.max_x, canvas.max_y), IM_COL32(0, 0, 0, 255));
  // A projection replaces the whole grid for this frame.
  if (app.projected_viewer) {
    draw_projected(shell, app, state, window, canvas, panel);
    ImGui::PopStyleVar();
    return;
  }
  // The strip appears only when the active launchpad is in the dock meter strip set.
  const bool strip = app.active_launchpad && app.launchpad_dock_meter_strip.count(*app.active_launchpad) != 0;
  const float strip_width = dock_strip_width(canvas.width(), strip);
  std::optional<ExternalLevels> levels;
  bool levels_read = false;
  for (std::size_t b = 0; b < layout->boxes.size(); ++b) {
    const config::ViewerBox& box = layout->boxes[b];
    const Rect tile = tile_rect(canvas, strip_width, box);
    draw->PushClipRect(v2(tile.min_x, tile.min_y), v2(tile.max_x, tile.max_y), true);
    if (box.viewer_type == config::ViewerType::NdiSource) {
      // Viewer numbers count from 1; 0 is also taken as the first viewer. Numbers past the list
      // draw nothing.
      const std::size_t index = box.viewer_number == 0 ? 0 : static_cast<std::size_t>(box.viewer_number - 1);
      if (index < app.viewers.size()) draw_tile(shell, app, state, window, index, tile);
    } else {
      const auto [pw, ph] = widget_pixel_size(tile.width(), tile.height());
      const std::string key = widget_key(layout_name, b, pw, ph);
      std::optional<ExternalLevels> box_levels;
      if (box.viewer_type == config::ViewerType::AudioBars) {
        // The tap is read at most once per frame, and only if some audio-bar box needs it; every
        // such box shares that reading.
        if (!levels_read) levels = active_external_levels(app), levels_read = true;
        box_levels = levels;
      }
      const ndi::SharedVideoFrame frame = ensure_widget_frame(render_with(state.widget_renderer), app.widget_frames,
                                                              &app.media_engine, key, box, pw, ph, now,
                                                              app.clock().wall_now(), box_levels);
      if (frame) {
        // When the upload fails the box stays black.
        if (auto id = widget_texture(shell, window, state, key, frame)) {
          draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*id)), v2(tile.min_x, tile.min_y),
                         v2(tile.max_x, tile.max_y));
        }
      }
    }
    draw->PopClipRect();
  }
  // The strip is drawn after the tiles, in the canvas's right-hand band that tile_rect was given
  // `strip_width` for.
  if (strip) draw_dock_strip(app, canvas, strip_width);
  ImGui::PopStyleVar();
}

}  // namespace ovrex::window
