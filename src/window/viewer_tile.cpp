/*
 * Draws one viewer tile and turns its clicks into actions: border, picture or placeholder or
 * offline slate, label bar, tally strip, audio toggles, PTZ button, and meters with stereo-pair
 * switches. Clicks and the context menu only fill a ViewerAction, which apply_viewer_action
 * carries out after drawing. After that, stereo pairs are synced and any audio monitor restart is
 * applied. ViewerTileState is shared by all tiles: it caches the offline slate texture and holds
 * the caption editor. The helpers for audio routing, source assignment and pair flipping check the
 * viewer index and report failures through show_if_failed.
 */
#include "window/viewer_tile.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <filesystem>

#include <imgui.h>

#include "common/log.h"
#include "core/source_offline.h"
#include "framework/icon_font.h"
#include "framework/theme.h"
#include "framework/widgets.h"
#include "output/widget_renderer.h"
#include "window/tile_menus.h"
#include "window/tile_texts.h"
#include "window/launchpad_activation.h"

namespace ovrex::window {
namespace {

ImU32 col(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// A snapshot of what the tile reads, taken before drawing.
struct TileSnapshot {
  // A count of 0 means no audio counter is attached, and it hides the meters.
  std::size_t channels = 0;
  ndi::TallyState tally = ndi::TallyState::None;
  bool offline = false;
  bool ptz_supported = false;
  bool recent = false;
};

// The bytes of a regular file; none when it cannot be read (a folder, a missing file).
std::optional<std::string> read_file(const std::string& path) {
  std::error_code ec;
  // The error_code overload turns a missing path or an access error into false rather than an
  // exception.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  // fread returns 0 both at end of file and on error, so the error flag is checked after the loop.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

// The slate texture for the configured path (or the built-in image), decoded once per source.
std::optional<framework::TextureHandle> offline_slate(framework::ShellContext& shell, const core::MultiviewerApp& app,
                                                      ViewerTileState& state) {
  const std::optional<std::string>& path = app.config.offline_slate_path;
  const auto wanted_kind = path ? ViewerTileState::SlateSource::Path : ViewerTileState::SlateSource::BuiltIn;
  const std::string wanted_path = path.value_or(std::string());
  // The cache is keyed by source kind and path, so a changed config releases the old texture and
  // the next lines decode again.
  if (state.offline_slate_loaded_kind != wanted_kind || state.offline_slate_loaded_path != wanted_path) {
    if (state.offline_slate_texture) shell.textures().release("offline_slate");
    state.offline_slate_texture.reset();
    state.offline_slate_loaded_kind = wanted_kind;
    state.offline_slate_loaded_path = wanted_path;
  }
  if (state.offline_slate_texture) return state.offline_slate_texture;
  std::optional<framework::Icon> image;
  if (path) {
    if (const std::optional<std::string> bytes = read_file(*path)) {
      if (auto decoded = framework::decode_icon(*bytes)) image = std::move(decoded).value();
    }
  }
  // An unreadable or undecodable slate file falls back to the built-in image.
  if (!image) {
    if (auto decoded = framework::decode_icon(output::builtin_offline_slate_png())) image = std::move(decoded).value();
  }
  // Nothing is cached on failure, so decoding is tried again on the next call.
  if (!image) return std::nullopt;
  state.offline_slate_texture = shell.textures().load("offline_slate", image->width, image->height, image->rgba);
  return state.offline_slate_texture;
}

void draw_image(ImDrawList* draw, void* id, const Rect& area, float w, float h) {
  const Rect fitted = fit_image(area, w, h);
  // A picture that fits to zero width or height is not drawn.
  if (fitted.width() <= 0 || fitted.height() <= 0) return;
  draw->AddImage(id, v2(fitted.min_x, fitted.min_y), v2(fitted.max_x, fitted.max_y), v2(0, 0), v2(1, 1), IM_COL32_WHITE);
}

ImFont* proportional(framework::ShellContext& shell, float size) {
  return shell.fonts().get(framework::FontFamily::Proportional, size);
}

void draw_label_bar(framework::ShellContext& shell, ImDrawList* draw, const Rect& r, const TileGeometry& g,
                    const std::string& text, std::uint8_t tally, bool show_tally) {
  const std::string shown = framework::display_text(text);
  ImFont* font = proportional(shell, kLabelBaseSize);
  // The width at the base size decides the final size through label_font_size. The bar is then the
  // sized text height plus 8, at the top or bottom of the tile.
  const float w0 = font->CalcTextSizeA(kLabelBaseSize, FLT_MAX, 0, shown.c_str()).x;
  const float size = label_font_size(w0, r.width(), r.height());
  ImFont* sized = proportional(shell, size);
  const ImVec2 extent = sized->CalcTextSizeA(size, FLT_MAX, 0, shown.c_str());
  const float h = extent.y + 8;
  const float top = g.bars_at_top ? r.min_y : r.max_y - h;
  const Rect bar{r.min_x, top, r.max_x, top + h};
  draw->AddRectFilled(v2(bar.min_x, bar.min_y), v2(bar.max_x, bar.max_y), col(label_bar_color(tally, show_tally)));
  const ImVec4 clip(bar.min_x, bar.min_y, bar.max_x, bar.max_y);
  draw->AddText(sized, size, v2(center_x(bar) - extent.x / 2, center_y(bar) - extent.y / 2), IM_COL32_WHITE,
                shown.c_str(), nullptr, 0, &clip);
}

// One toggle-row button: its background grown by the margin, the glyph centred; true on a click.
bool toggle_button(framework::ShellContext& shell, ImDrawList* draw, const char* id, const Rect& rect, float margin,
                   std::string_view glyph, float glyph_size, Rgba color, ImFont* font, const char* tooltip,
                   bool interactive) {
  // The dark background extends margin pixels past the hit area on every side.
  draw->AddRectFilled(v2(rect.min_x - margin, rect.min_y - margin), v2(rect.max_x + margin, rect.max_y + margin),
                      IM_COL32(0, 0, 0, 77), 5.0f);
  const std::string shown = framework::display_text(glyph);
  if (font == nullptr) font = proportional(shell, glyph_size);
  const ImVec2 extent = font->CalcTextSizeA(glyph_size, FLT_MAX, 0, shown.c_str());
  draw->AddText(font, glyph_size, v2(center_x(rect) - extent.x / 2, center_y(rect) - extent.y / 2), col(color),
                shown.c_str());
  // A non-interactive tile submits no ImGui item, so it has no click and no tooltip.
  if (!interactive) return false;
  bool clicked = false;
  if (id != nullptr) {
    ImGui::SetCursorScreenPos(v2(rect.min_x, rect.min_y));
    // Sizes are kept at least 1 because ImGui rejects a zero-size invisible button.
    clicked = ImGui::InvisibleButton(id, v2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  } else {
    // Without an id, a Dummy item still lets the tooltip show on hover, but it can never be
    // clicked.
    ImGui::SetCursorScreenPos(v2(rect.min_x, rect.min_y));
    ImGui::Dummy(v2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

void draw_meters(framework::ShellContext& shell, core::MultiviewerApp& app, ImDrawList* draw, std::size_t v,
                 const Rect& r, const TileGeometry& g, std::size_t channels, bool interactive) {
  const core::MultiviewerViewer& viewer = app.viewers[v];
  if (!viewer.meters) return;
  std::vector<float> levels, peaks;
  {
    // The levels are copied under the try-lock so drawing does not hold the meter lock.
    auto guard = viewer.meters->try_lock();
    if (!guard) return;  // busy: no meters this frame
    levels = (**guard).levels;
    peaks = (**guard).peaks;
  }
  const std::size_t n = metered_channels(channels, app.config.enable_16ch_audio);
  // Only channels that have a level are drawn: a 16-channel source with 8 reported levels gets 8
  // bars.
  const std::size_t m = std::min(n, levels.size());
  float height = g.meter_bottom - g.meter_top;
  // A tile too short for meters gives a height of zero, so the fill lambda draws nothing.
  height = std::max(height, 0.0f);
  const float bottom = g.meter_bottom;
  const float t1 = app.meter_orange_db, t2 = app.meter_red_db;
  const float z1 = meter_threshold_height(height, t1), z2 = meter_threshold_height(height, t2);
  ImFont* number_font = proportional(shell, 9);
  // Heights are measured up from the meter bottom, and an empty or inverted span is skipped.
  const auto fill = [&](float x, float from, float to, ImU32 c) {
    if (to > from) draw->AddRectFilled(v2(x, bottom - to), v2(x + kMeterBarWidth, bottom - from), c, 1.0f);
  };
  // Stereo-pair masks are kept per active launchpad, and an empty key is used when none is active.
  const std::string key = app.active_launchpad.value_or(std::string());
  for (std::size_t i = 0; i < m; ++i) {
    const float x = meter_bar_x(r, i, m);
    // Each bar has a dark backdrop, then dim green, amber and red zones split at the two threshold
    // heights, then the lit segments for the current level.
    fill(x, 0, height, IM_COL32(0, 0, 0, 120));
    fill(x, 0, z1, IM_COL32(0, 80, 0, 60));
    fill(x, z1, z2, IM_COL32(80, 50, 0, 60));
    fill(x, z2, height, IM_COL32(80, 0, 0, 60));
    const float level = height * meter_fraction(levels[i]);
    const MeterSegments s = meter_segments(height, level, t1, t2);
    fill(x, 0, s.green_to, IM_COL32(0, 255, 0, 255));
    fill(x, s.orange_from, s.orange_to, IM_COL32(255, 140, 0, 255));
    fill(x, s.red_from, s.red_to, IM_COL32(255, 0, 0, 255));
    // When no peak is reported for a channel, its level stands in as the peak marker.
    const float peak_value = i < peaks.size() ? peaks[i] : levels[i];
    const float db = peak_db(peak_value);
    const float peak_y = bottom - meter_threshold_height(height, db);
    draw->AddLine(v2(x, peak_y), v2(x + kMeterBarWidth, peak_y), col(peak_color(db, t1, t2)), 1.5f);
    for (float z : {z1, z2}) {
      draw->AddLine(v2(x, bottom - z), v2(x + kMeterBarWidth, bottom - z), IM_COL32(100, 100, 100, 255), 0.5f);
    }
    const std::string number = std::to_string(i + 1);
    const ImVec2 extent = number_font->CalcTextSizeA(9, FLT_MAX, 0, number.c_str());
    const Rect at = meter_number_box(r, i, m, bottom, extent.x, extent.y);
    draw->AddText(number_font, 9, v2(at.min_x, at.min_y), IM_COL32(200, 200, 200, 255), number.c_str());
    const std::optional<PairSwitch> sw = pair_switch(r, i, channels, n, m, bottom);
    if (!sw) continue;
    bool on = true;
    const auto masks = app.stereo_pair_masks.find(key);
    // A pair with no mask for this launchpad or viewer is drawn as on.
    if (masks != app.stereo_pair_masks.end() && v < masks->second.size()) on = masks->second[v][sw->pair];
    const ImU32 c = on ? IM_COL32(100, 200, 255, 255) : IM_COL32(100, 100, 100, 255);
    const ImVec2 top(sw->x, sw->y - 3), low(sw->x, sw->y + 3);
    draw->AddTriangleFilled(top, low, v2(sw->x - 3.5f, sw->y), c);
    draw->AddTriangle(top, low, v2(sw->x - 3.5f, sw->y), c, 1.0f);
    draw->AddTriangleFilled(top, low, v2(sw->x + 3.5f, sw->y), c);
    draw->AddTriangle(top, low, v2(sw->x + 3.5f, sw->y), c, 1.0f);
    if (!interactive) continue;
    // The hit box is centred on the pair switch. Its id is unique inside the tile because of the
    // PushID on the viewer index.
    ImGui::SetCursorScreenPos(v2(sw->x - kPairSwitchHalfWidth, sw->y - kPairSwitchHalfHeight));
    const std::string id = "##pair" + std::to_string(sw->pair);
    if (ImGui::InvisibleButton(id.c_str(), v2(2 * kPairSwitchHalfWidth, 2 * kPairSwitchHalfHeight))) {
      flip_stereo_pair(app, v, sw->pair);
    }
  }
}

}  // namespace

ndi::TallyState viewer_tally(const core::MultiviewerApp& app, std::size_t v) {
  // An out-of-range viewer, a viewer without a tally, or a failed try_load all give None.
  if (v >= app.viewers.size() || !app.viewers[v].tally) return ndi::TallyState::None;
  return app.viewers[v].tally->try_load().value_or(ndi::TallyState::None);
}

TileSourceState tile_source_state(const core::MultiviewerApp& app, std::size_t v, Clock::time_point now) {
  // An offline viewer shows no tally, whatever its last tally was.
  if (core::viewer_offline(app, v, now)) return TileSourceState{true, ndi::TallyState::None};
  return TileSourceState{false, viewer_tally(app, v)};
}

std::optional<std::string> viewer_label_text(const core::MultiviewerApp& app, std::size_t v) {
  if (v >= app.viewers.size()) return std::nullopt;
  const core::MultiviewerViewer& viewer = app.viewers[v];
  const config::MultiviewerConfig& cfg = app.config;
  TileLabelInput label;
  label.viewer = v;
  label.slot_index = viewer.source_index;
  // A slot is attached only when the viewer's index points at a filled slot.
  if (viewer.source_index && *viewer.source_index < app.source_slots.size() && app.source_slots[*viewer.source_index]) {
    label.slot = &*app.source_slots[*viewer.source_index];
    const auto caption = cfg.source_captions.find(label.slot->name);
    if (caption != cfg.source_captions.end()) {
      label.caption_template = caption->second;
      // The tally is read only when a caption template applies to the slot's name.
      if (viewer.tally) label.tally = viewer.tally->load();
    }
  }
  label.frame = viewer.frame_info;
  label.measured_fps = viewer.estimated_fps;
  label.info_mode = cfg.viewer_info_mode;
  label.discovered = &app.sources;
  return tile_label_text(label);
}

void toggle_monitor_audio(core::MultiviewerApp& app, std::size_t v) {
  if (v >= app.viewers.size()) return;
  // Choosing the viewer that is already monitored turns monitoring off; any other viewer switches
  // to it.
  show_if_failed(app, app.choose_monitored_viewer(app.monitored_viewer == v ? std::nullopt : std::optional(v)));
}

void toggle_output_audio(core::MultiviewerApp& app, std::size_t v) {
  if (v >= app.viewers.size()) return;
  show_if_failed(app, app.choose_audio_output_viewer(app.audio_output_viewer == v ? std::nullopt : std::optional(v)));
}

void assign_source(core::MultiviewerApp& app, std::size_t v, std::size_t slot) {
  using ChoiceError = core::MultiviewerApp::ChoiceError;
  const Status assigned = app.assign_viewer_source(v, slot);
  // Only a NotStored failure is reported to the user.
  if (!assigned && assigned.error_code<ChoiceError>() == ChoiceError::NotStored) show_if_failed(app, assigned);
}

bool flip_stereo_pair(core::MultiviewerApp& app, std::size_t v, std::size_t pair) {
  const auto it = app.stereo_pair_masks.find(app.active_launchpad.value_or(std::string()));
  // Returns false when the active launchpad has no masks, the viewer is past them, or the pair
  // index is out of range.
  if (it == app.stereo_pair_masks.end() || v >= it->second.size() || pair >= core::kStereoPairCount) return false;
  it->second[v][pair] = !it->second[v][pair];
  return true;
}

void apply_viewer_action(core::MultiviewerApp& app, WindowState& window, ViewerTileState& state,
                         const ViewerAction& act) {
  const auto valid = [&](std::size_t v) { return v < app.viewers.size(); };
  if (std::holds_alternative<action::Refresh>(act)) {
    app.request_source_refresh();
  } else if (std::holds_alternative<action::ClearAll>(act)) {
    show_if_failed(app, app.unassign_all_sources());
  } else if (const auto* clear = std::get_if<action::Clear>(&act)) {
    // Clear and Assign also select the viewer they act on.
    if (valid(clear->viewer)) {
      window.selected_viewer = clear->viewer;
      show_if_failed(app, app.unassign_viewer_source(clear->viewer));
    }
  } else if (const auto* assign = std::get_if<action::Assign>(&act)) {
    if (valid(assign->viewer)) {
      window.selected_viewer = assign->viewer;
      assign_source(app, assign->viewer, assign->slot);
    }
  } else if (const auto* quality = std::get_if<action::Quality>(&act)) {
    if (valid(quality->viewer)) {
      core::MultiviewerViewer& viewer = app.viewers[quality->viewer];
      viewer.bandwidth_override = quality->bandwidth;
      // The bandwidth override is stored in every case, but a reconnect and an output refresh
      // happen only when a source is assigned.
      if (viewer.source_index) {
        (void)app.reconnect_viewer(quality->viewer, true);
        app.outputs_dirty = true;
      }
    }
  } else if (const auto* edit = std::get_if<action::EditCaption>(&act)) {
    open_caption_editor(state.caption_editor, edit->viewer, app.viewer_source_name(edit->viewer),
                        app.config.source_captions);
  } else if (const auto* project = std::get_if<action::Project>(&act)) {
    if (valid(project->viewer)) app.start_projection(project->viewer);
  }
}

void draw_viewer_tile(framework::ShellContext& shell, core::MultiviewerApp& app, WindowState& window,
                      ViewerTileState& state, std::size_t v, const Rect& tile, std::optional<TileTexture> texture,
                      bool interactive) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The content area is inset by half of kTileInset on each side.
  const Rect r{tile.min_x + kTileInset / 2, tile.min_y + kTileInset / 2, tile.max_x - kTileInset / 2, tile.max_y - kTileInset / 2};
  // Ids such as "##monitor" and "##tile" repeat in every tile; PushID on the viewer index keeps
  // them apart, and every path pops it.
  ImGui::PushID(static_cast<int>(v));
  // An out-of-range viewer gets a placeholder and a Dummy that keeps the layout space, then
  // returns before any action is applied.
  if (v >= app.viewers.size()) {
    const TileBorder border = tile_border(false);
    draw->AddRectFilled(v2(tile.min_x, tile.min_y), v2(tile.max_x, tile.max_y), IM_COL32_BLACK);
    draw->AddRect(v2(tile.min_x, tile.min_y), v2(tile.max_x, tile.max_y), col(border.color), 0, 0, border.width);
    const char* text = "Invalid viewer";
    const ImVec2 extent = ImGui::CalcTextSize(text);
    draw->AddText(v2(center_x(r) - extent.x / 2, center_y(r) - extent.y / 2), IM_COL32(160, 160, 160, 255), text);
    ImGui::SetCursorScreenPos(v2(r.min_x, r.min_y));
    ImGui::Dummy(v2(std::max(r.width(), 0.0f), std::max(r.height(), 0.0f)));
    ImGui::PopID();
    return;
  }
  const Clock::time_point now = app.clock().now();
  TileSnapshot snap;
  const core::MultiviewerViewer& viewer = app.viewers[v];
  snap.channels = viewer.audio_channels ? viewer.audio_channels->load(std::memory_order_relaxed) : 0;
  const TileSourceState shown = tile_source_state(app, v, now);
  snap.tally = shown.tally;
  snap.offline = shown.offline;
  snap.ptz_supported = viewer.shared_source && viewer.shared_source->ptz_supported.load(std::memory_order_relaxed);
  snap.recent = recent_switch(window.last_tile_click, now);
  const core::SourceSlots slots = app.source_slots;
  const std::optional<std::size_t> slot_index = viewer.source_index;
  // This is called before the meter switches and flip_stereo_pair index stereo_pair_masks.
  app.ensure_stereo_pair_capacity();

  const TileBorder border = tile_border(window.selected_viewer == v);
  draw->AddRectFilled(v2(tile.min_x, tile.min_y), v2(tile.max_x, tile.max_y), IM_COL32_BLACK);
  // The stroke is inset by half its width so the whole border stays inside the tile.
  draw->AddRect(v2(tile.min_x + border.width / 2, tile.min_y + border.width / 2),
                v2(tile.max_x - border.width / 2, tile.max_y - border.width / 2), col(border.color), 0, 0, border.width);

  ViewerAction act;
  // An offline source shows the slate even when a texture is still present.
  const bool has_video = texture && texture->id != nullptr && !snap.offline;
  const config::MultiviewerConfig& cfg = app.config;
  TileMenuInput menu;
  menu.viewer = v;
  menu.quality = viewer.bandwidth_override;
  menu.slots = &slots;
  menu.current_slot = slot_index;
  menu.with_picture = has_video;
  menu.captions = &cfg.source_captions;

  // Everything up to PopClipRect is clipped to the inset area.
  draw->PushClipRect(v2(r.min_x, r.min_y), v2(r.max_x, r.max_y), true);
  if (!has_video) {
    if (!snap.offline) {
      const std::string text = "Viewer " + std::to_string(v + 1) + "\nRight-click to select source";
      ImFont* font = proportional(shell, 16);
      const ImVec2 extent = font->CalcTextSizeA(16, FLT_MAX, 0, text.c_str());
      draw->AddText(font, 16, v2(center_x(r) - extent.x / 2, center_y(r) - extent.y / 2),
                    IM_COL32(160, 160, 160, 255), text.c_str());
    } else if (const auto slate = offline_slate(shell, app, state)) {
      draw_image(draw, slate->imgui_id(), r, static_cast<float>(slate->width), static_cast<float>(slate->height));
    }
  } else {
    TileLayoutInput layout;
    layout.display_mode = cfg.viewer_display_mode;
    layout.info_mode = cfg.viewer_info_mode;
    layout.show_tally = cfg.show_tally_indicators;
    layout.show_meters = cfg.show_audio_meters;
    layout.enable_16ch = cfg.enable_16ch_audio;
    layout.channels = snap.channels;
    const TileGeometry g = tile_geometry(r, layout);
    draw_image(draw, texture->id, g.video, texture->width, texture->height);

    const auto tally_byte = static_cast<std::uint8_t>(snap.tally);
    if (const std::optional<std::string> text = viewer_label_text(app, v)) {
      draw_label_bar(shell, draw, r, g, *text, tally_byte, cfg.show_tally_indicators);
    }
    if (const auto strip = tally_strip_color(tally_byte, cfg.show_tally_indicators, cfg.viewer_info_mode)) {
      draw->AddRectFilled(v2(g.tally_strip.min_x, g.tally_strip.min_y), v2(g.tally_strip.max_x, g.tally_strip.max_y), col(*strip));
    }

    // The row's buttons go before the tile's own click area, so they take the pointer.
    const float cx = center_x(r), cy = g.toggle_center_y, s = g.icon_size;
    const bool monitored = app.monitored_viewer == v;
    const bool output = app.audio_output_viewer == v;
    if (toggle_button(shell, draw, "##monitor", Rect{cx - 3 - s, cy - s / 2, cx - 3, cy + s / 2}, g.icon_margin,
                      monitored ? "🔊" : "🔇", 0.75f * s,
                      monitored ? Rgba{200, 255, 200, 255} : Rgba{160, 160, 160, 255}, nullptr,
                      "Monitor audio (speakers)", interactive)) {
      toggle_monitor_audio(app, v);
    }
    if (toggle_button(shell, draw, "##output", Rect{cx + 3, cy - 11, cx + 25, cy + 11}, g.icon_margin,
                      output ? "🔊" : "🔇", 0.75f * s, output ? Rgba{100, 160, 255, 255} : Rgba{160, 160, 160, 255},
                      nullptr, "Send audio to outputs (NDI & DeckLink)", interactive)) {
      toggle_output_audio(app, v);
    }
    if (snap.ptz_supported) {
      ImFont* icons = shell.fonts().get(framework::FontFamily::Icons, 14.3f);
      // The PTZ button has no id, so it only shows a tooltip; it is highlighted when it is the
      // window's PTZ viewer.
      toggle_button(shell, draw, nullptr, Rect{cx + 31, cy - 11, cx + 53, cy + 11}, g.icon_margin,
                    framework::ptz::glyphs::kPanTilt, 14.3f,
                    window.ptz_viewer == v ? Rgba{230, 160, 30, 255} : Rgba{160, 160, 160, 255}, icons, "PTZ camera",
                    interactive);
    }
    // Meters need both the setting and a nonzero channel count.
    if (cfg.show_audio_meters && snap.channels > 0) draw_meters(shell, app, draw, v, r, g, snap.channels, interactive);
  }
  draw->PopClipRect();

  // The tile's own click area and menu.
  if (interactive) {
    const Rect hit = snap_to_32nd(r);
    ImGui::SetCursorScreenPos(v2(hit.min_x, hit.min_y));
    // Both mouse buttons register, so the right click that opens the context menu is tied to this
    // item.
    const bool clicked = ImGui::InvisibleButton(
        "##tile", v2(std::max(hit.width(), 1.0f), std::max(hit.height(), 1.0f)),
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // A right click also makes clicked true, so a left release is required before selecting.
    const bool primary = clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    if (primary) {
      // Two or more left clicks count as a double click, which tile_click may turn into a
      // projection.
      const bool twice = ImGui::GetIO().MouseClickedLastCount[ImGuiMouseButton_Left] >= 2;
      const ClickOutcome outcome = tile_click(v, has_video, twice ? TileClick::PrimaryDouble : TileClick::Primary,
                                              window.selected_viewer, snap.recent);
      window.selected_viewer = outcome.selected;
      if (outcome.project) act = action::Project{v};
    }
    // The menu has the theme's spacing, not the grid's (no padding, tight items).
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        v2(framework::theme::kWindowPaddingX, framework::theme::kWindowPaddingY));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(framework::theme::kItemSpacingX, framework::theme::kItemSpacingY));
    if (ImGui::BeginPopupContextItem("##tile_menu")) {
      draw_tile_menu(menu, act);
      ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
  }
  ImGui::PopID();

  // Actions run after PopID and after all drawing, so a change takes effect from the next frame
  // on.
  apply_viewer_action(app, window, state, act);
  app.sync_stereo_pairs();
  app.apply_audio_monitor_restart();
}

void missing_layout_message(const std::string& layout_name) {
  const std::string text = framework::display_text("Layout '" + layout_name + "' not found");
  const ImVec2 extent = ImGui::CalcTextSize(text.c_str());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 room = ImGui::GetContentRegionAvail();
  // Offsets are kept at zero or more, so text wider or taller than the region starts at the
  // cursor.
  ImGui::SetCursorScreenPos(v2(at.x + std::max(0.0f, (room.x - extent.x) / 2), at.y + std::max(0.0f, (room.y - extent.y) / 2)));
  ImGui::TextColored(ImVec4(1, 0, 0, 1), "%s", text.c_str());
}

}  // namespace ovrex::window
