/*
 * Runs the router window: a toolbar with add, remove and a summary, then a matrix whose rows are
 * discovered sources and whose columns are router outputs. Clicking a cell routes or clears it,
 * and the header glyphs rename or delete an output. Drawing only records a RouterMatrixAction,
 * which router_window applies after the scroll child ends, so the routes do not change while the
 * matrix is painted from a snapshot. Status messages are selective: store failures, and the route
 * limit on add, are shown; router refusals are not, though a refused matrix action still saves the
 * routes. Renames are tracked by route id in RouterWindowState and finished by host_router_windows
 * from the dialog's flags.
 */
#include "window/router_matrix.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "common/log.h"
#include "common/utf8.h"
#include "framework/dialog_window.h"
#include "framework/fonts.h"
#include "framework/layout.h"
#include "framework/theme.h"
#include "framework/widgets.h"
#include "window/prefs_widgets.h"
#include "window/launchpad_activation.h"

namespace ovrex::window::router_matrix {

// With router sources visible, every source passes. Otherwise a source is hidden when its name
// equals an output name or ends in " (output)". For output "Route 1", both "Route 1" and "HOST
// (Route 1)" are dropped, while "Route 10" stays.
bool source_filter(bool router_sources_visible, std::span<const std::string> output_names, const ndi::NdiSource& source) {
  if (router_sources_visible) return true;
  const std::string_view name = source.name;
  for (const std::string& output : output_names) {
    if (name == output) return false;
    const std::string suffix = " (" + output + ")";
    // The size check keeps substr from starting before the name when the name is shorter than the
    // suffix.
    if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return false;
  }
  return true;
}

MatrixHover hit_test(float x, float y, std::size_t outputs, std::size_t rows) {
  MatrixHover hover;
  // A point left of the name column, above the header, or past the grid's width or height returns
  // an empty hover with both optionals unset.
  if (!(x >= kNameColumn && x < matrix_width(outputs) && y >= kHeaderHeight && y < matrix_height(rows))) return hover;
  const auto column = static_cast<std::size_t>(std::floor((x - kNameColumn) / kCell));
  const auto row = static_cast<std::size_t>(std::floor((y - kHeaderHeight) / kCell));
  // Each index is kept only when below its count. A hover may carry a row without a column or the
  // reverse, and matrix_grid highlights each one on its own.
  if (column < outputs) hover.column = column;
  if (row < rows) hover.row = row;
  return hover;
}

std::string router_summary_text(std::size_t outputs, std::int32_t receivers) {
  // For example, 1 output and 3 receivers give "1 output | 3 receivers"; zero takes the plural, as
  // in "0 outputs".
  return std::to_string(outputs) + " output" + (outputs == 1 ? "" : "s") + " | " + std::to_string(receivers) +
         " receiver" + (receivers == 1 ? "" : "s");
}

std::string_view source_name_cut(std::string_view name) {
  if (name.size() <= kSourceNameBytes) return name;
  std::size_t end = kSourceNameBytes;
  // Back off continuation bytes so the cut never splits a character.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  // When the byte at the cut is a continuation byte, end steps left until it reaches the
  // character's lead byte, which the cut excludes. A multi-byte character straddling the limit is
  // therefore dropped whole.
  return name.substr(0, end);
}

// The name comes from the count plus one: with two routes, the new one is "Route 3".
std::string next_route_name(std::size_t outputs) { return "Route " + std::to_string(outputs + 1); }

// Changes the database refuses are not made; their message goes to the status line. Changes the
// router refuses leave the router as it was.
void show_if_not_stored(core::MultiviewerApp& app, const Status& status) {
  // Only the NotStored code reaches the status line; success and every other router error are
  // ignored here.
  if (!status && status.error_code<core::RouterChangeError>() == core::RouterChangeError::NotStored) {
    show_if_failed(app, status);
  }
}

// A matrix action the router refuses still stores the routes as they run.
void store_if_refused(core::MultiviewerApp& app, const Status& status) {
  show_if_not_stored(app, status);
  // A NotStored message has already been passed on above; only a Refused code then saves the
  // current routes.
  if (!status && status.error_code<core::RouterChangeError>() == core::RouterChangeError::Refused) {
    (void)app.save_router_routes();
  }
}

void add_output(core::MultiviewerApp& app) {
  // An output needs the router enabled. The configuration change is stored first, and if
  // show_if_failed reports a failure no route is added.
  if (!app.config.router_enabled) {
    config::MultiviewerConfig next = app.config;
    next.router_enabled = true;
    if (!show_if_failed(app, app.store_config(std::move(next)))) return;
  }
  // The result is true on success; on failure its failure() value becomes the Status inspected
  // below.
  auto added = app.add_router_route(next_route_name(app.router.routes().size()));
  if (added) return;
  const Status failed(added.failure());
  // The limit is told on the status line like a failed save; the router's own refusals are not.
  if (failed.error_code<core::RouterChangeError>() == core::RouterChangeError::LimitReached) {
    show_if_failed(app, failed);
  } else {
    show_if_not_stored(app, failed);
  }
}

void remove_last_output(core::MultiviewerApp& app) {
  const std::size_t count = app.router.routes().size();
  // With no routes there is nothing to remove, which also keeps count - 1 from wrapping.
  if (count == 0) return;
  show_if_not_stored(app, app.remove_router_route(count - 1));
}

void apply_router_action(core::MultiviewerApp& app, RouterWindowState& state, const RouterMatrixAction& action) {
  switch (action.kind) {
    case RouterMatrixAction::Kind::Set:
      // Set, Clear and Delete act on the route at action.output, which matrix_grid takes from the
      // column index.
      store_if_refused(app, app.set_router_route(action.output, action.source));
      break;
    case RouterMatrixAction::Kind::Clear:
      store_if_refused(app, app.clear_router_route(action.output));
      break;
    case RouterMatrixAction::Kind::Delete:
      store_if_refused(app, app.remove_router_route(action.output));
      break;
    case RouterMatrixAction::Kind::Rename: {
      const auto& routes = app.router.routes();
      if (action.output < routes.size()) {
        // Rename only opens the dialog. It remembers the route by id rather than index and
        // preloads the buffer with the current name.
        state.rename_route_id = routes[action.output].id;
        state.rename_route_buffer = routes[action.output].name;
      } else {
        // No route there: nothing a rename could reach.
        state.rename_route_id.reset();
        state.rename_route_buffer.clear();
      }
      break;
    }
  }
}

std::optional<std::size_t> pending_rename_index(const core::MultiviewerApp& app, RouterWindowState& state) {
  // Resolves the remembered id to the route's current index each frame, so a pending rename
  // follows its route when others are removed. If the route itself is gone, the pending rename is
  // dropped.
  if (!state.rename_route_id) return std::nullopt;
  const auto& routes = app.router.routes();
  auto found = std::find_if(routes.begin(), routes.end(), [&](const ndi::NdiRoute& r) { return r.id == *state.rename_route_id; });
  if (found == routes.end()) {
    state.rename_route_id.reset();
    state.rename_route_buffer.clear();
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - routes.begin());
}

void finish_route_rename(core::MultiviewerApp& app, RouterWindowState& state, RenameFlags flags) {
  const auto close = [&] {
    state.rename_route_id.reset();
    state.rename_route_buffer.clear();
  };
  // Cancel wins when both flags are set. With neither flag set, the dialog stays open and the
  // buffer is kept.
  if (flags.cancel) {
    close();
    return;
  }
  if (!flags.confirm) return;
  const std::optional<std::size_t> index = pending_rename_index(app, state);
  // Whitespace is trimmed first, and a name that trims to empty closes the dialog without
  // renaming.
  const std::string name(trim_unicode_whitespace(state.rename_route_buffer));
  if (!index || name.empty()) {
    close();
    return;
  }
  show_if_not_stored(app, app.rename_router_route(*index, name));
  // The dialog closes after every rename attempt, whether or not the change was stored.
  close();
}

// ---- Drawing ----

namespace {

// The colours in the order palette() fills them. The dark and light sets share the red
// delete-hover button colour.
struct Palette {
  ImU32 header, output_name, corner_text, glyph, glyph_rename_hover, glyph_delete_hover, button, button_rename_hover,
      button_delete_hover, odd_row, source_name, cell_off, grid;
};

ImU32 grey(int g, int a = 255) { return IM_COL32(g, g, g, a); }

Palette palette(bool dark) {
  if (dark) {
    return {grey(30),  grey(200), grey(160), grey(160),           grey(255),          grey(255), grey(255, 15),
            grey(255, 40), IM_COL32(210, 50, 50, 200), grey(255, 6), grey(200), grey(45), grey(55)};
  }
  return {grey(230), grey(40),  grey(80),      grey(100),        grey(0),          grey(255), grey(0, 12),
          grey(0, 30), IM_COL32(210, 50, 50, 200), grey(0, 8), grey(30), grey(200), grey(180)};
}

constexpr ImU32 kBadge = IM_COL32(0, 140, 220, 255);
constexpr ImU32 kHoverBand = IM_COL32(0, 160, 255, 35);
constexpr ImU32 kHoverCell = IM_COL32(0, 160, 255, 70);
constexpr ImU32 kCellOn = IM_COL32(40, 180, 80, 255);
constexpr std::string_view kRenameGlyph = "\uF097";
constexpr std::string_view kDeleteGlyph = "\uE92E";
constexpr std::string_view kCheckGlyph = "\uE5CA";

ImFont* font(framework::FontFamily family, float size) {
  framework::ShellContext* shell = framework::current_shell();
  // Without a shell, the toolkit's current font is used; callers still pass `size` when drawing.
  return shell ? shell->fonts().get(family, size) : ImGui::GetFont();
}

// Text at `size` whose left edge is on x and whose vertical centre is on y.
void text_left_centred(ImDrawList* dl, ImVec2 at, float size, ImU32 color, std::string_view text) {
  ImFont* f = font(framework::FontFamily::Proportional, size);
  const std::string shown = framework::display_text(text);
  // A wrap width of 0 means no wrapping, and the 1e9 maximum width keeps the measurement from
  // being cut short.
  const ImVec2 extent = f->CalcTextSizeA(size, 1e9f, 0.0f, shown.c_str(), shown.c_str() + shown.size());
  dl->AddText(f, size, ImVec2(at.x, at.y - extent.y / 2.0f), color, shown.c_str(), shown.c_str() + shown.size());
}

// Text centred on a point; nothing for a text that lays out to nothing.
void text_centred(ImDrawList* dl, ImVec2 centre, framework::FontFamily family, float size, ImU32 color,
                  std::string_view text) {
  ImFont* f = font(family, size);
  const std::string shown = framework::display_text(text);
  const ImVec2 extent = f->CalcTextSizeA(size, 1e9f, 0.0f, shown.c_str(), shown.c_str() + shown.size());
  // Returning here is what makes empty text draw nothing.
  if (extent.x <= 0.0f || extent.y <= 0.0f) return;
  dl->AddText(f, size, ImVec2(centre.x - extent.x / 2.0f, centre.y - extent.y / 2.0f), color, shown.c_str(),
              shown.c_str() + shown.size());
}

// The output's name rising from its start point (a quarter turn counter-clockwise). The glyphs
// are laid out without culling and the draw list's clip rectangle cuts the rotated result.
void rotated_name(ImDrawList* dl, float cx, float start_y, float size, ImU32 color, std::string_view text) {
  ImFont* f = font(framework::FontFamily::Proportional, size);
  const std::string shown = framework::display_text(text);
  const float h = f->CalcTextSizeA(size, 1e9f, 0.0f, shown.c_str(), shown.c_str() + shown.size()).y;
  // The pivot sits h/2 left of cx. After the turn, a glyph's vertical offset of 0..h becomes a
  // horizontal offset of 0..h, so the line's height ends up centred on cx.
  const ImVec2 pivot(cx - h / 2.0f, start_y);
  // Only the vertices that RenderText adds are turned; `first` marks where they start in the
  // buffer.
  const int first = dl->VtxBuffer.Size;
  f->RenderText(dl, size, pivot, color, ImVec4(-1e9f, -1e9f, 1e9f, 1e9f), shown.c_str(), shown.c_str() + shown.size());
  // A point 10 right of and 5 below the pivot moves to 5 right of and 10 above it, so text written
  // left to right now reads bottom to top.
  for (int i = first; i < dl->VtxBuffer.Size; ++i) {
    ImVec2& p = dl->VtxBuffer[i].pos;
    const float dx = p.x - pivot.x, dy = p.y - pivot.y;
    p = ImVec2(pivot.x + dy, pivot.y - dx);  // (x, y) turned by -90 degrees about the pivot
  }
}

// A clickable square with a glyph; true when clicked.
bool glyph_button(ImDrawList* dl, ImVec2 origin, const char* id, float x0, float y0, std::string_view glyph, ImU32 bg,
                  ImU32 bg_hover, ImU32 fg, ImU32 fg_hover, std::string_view tip) {
  ImGui::SetCursorScreenPos(ImVec2(origin.x + x0, origin.y + y0));
  // The square is 18 by 18 points, placed at x0, y0 relative to origin, with the glyph centred at
  // 9, 9.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(18, 18));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 a(origin.x + x0, origin.y + y0), b(a.x + 18, a.y + 18);
  dl->AddRectFilled(a, b, hovered ? bg_hover : bg, 4.0f);
  text_centred(dl, ImVec2(a.x + 9, a.y + 9), framework::FontFamily::Icons, 12.0f, hovered ? fg_hover : fg, glyph);
  // The tooltip is attached to the invisible button just made, so it shows while that square is
  // hovered.
  ui::tooltip(tip);
  return clicked;
}

}  // namespace

// Allocates and paints the matrix; the action the user asked for, if any.
std::optional<RouterMatrixAction> matrix_grid(bool dark, const std::vector<OutputSnapshot>& outputs,
                                              const ndi::NdiRouter& router, const std::vector<const ndi::NdiSource*>& rows,
                                              MatrixHover& hover) {
  // At most one action leaves a frame; a click later in draw order would replace an earlier one.
  std::optional<RouterMatrixAction> action;
  const Palette p = palette(dark);
  const std::size_t n = outputs.size(), m = rows.size();
  const float W = matrix_width(n), H = matrix_height(m);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // The Dummy reserves W by H in the layout, and everything is then painted at absolute positions
  // from o. The buttons below move the cursor, so it is put back at `after` at the end.
  ImGui::Dummy(ImVec2(W, H));
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Painting is clipped to the grid, intersected with the current clip, which also trims the
  // rotated names.
  dl->PushClipRect(o, ImVec2(o.x + W, o.y + H), true);
  const auto at = [&](float x, float y) { return ImVec2(o.x + x, o.y + y); };

  // 1. The header strip of the output columns.
  dl->AddRectFilled(at(kNameColumn, 0), at(W, kHeaderHeight), p.header);
  // 2. Each column's name, receiver badge and buttons.
  for (std::size_t c = 0; c < n; ++c) {
    const float x = kNameColumn + kCell * static_cast<float>(c), cx = x + 22.0f;
    // Each name starts 70 points down the header and rises from there.
    rotated_name(dl, o.x + cx, o.y + 70.0f, 11.0f, p.output_name, outputs[c].name);
    // The badge is drawn only for a column that still has a router route, and only when that route
    // counts receivers.
    if (c < router.routes().size()) {
      const int count = router.routes()[c].connection_count();
      if (count > 0) {
        dl->AddCircleFilled(at(cx, 6), 7.0f, kBadge);
        text_centred(dl, at(cx, 6), framework::FontFamily::Proportional, 8.0f, IM_COL32_WHITE, std::to_string(count));
      }
    }
    // The column index as ID scope keeps every column's rename and delete buttons distinct.
    ImGui::PushID(static_cast<int>(c));
    ImGui::SetCursorScreenPos(at(x, 0));
    ImGui::PushID("router_col_header");
    ImGui::Dummy(ImVec2(kCell, kHeaderHeight));  // hover only
    ImGui::PopID();
    if (glyph_button(dl, o, "router_rename_btn", x + 3, 79, kRenameGlyph, p.button, p.button_rename_hover, p.glyph,
                     p.glyph_rename_hover, "Rename this output")) {
      action = RouterMatrixAction{RouterMatrixAction::Kind::Rename, c, {}};
    }
    if (glyph_button(dl, o, "router_delete_btn", x + 23, 79, kDeleteGlyph, p.button, p.button_delete_hover, p.glyph,
                     p.glyph_delete_hover, "Delete this output")) {
      action = RouterMatrixAction{RouterMatrixAction::Kind::Delete, c, {}};
    }
    ImGui::PopID();
  }
  // 3. and 4. The corner.
  dl->AddRectFilled(at(0, 0), at(kNameColumn, kHeaderHeight), p.header);
  text_left_centred(dl, at(8, 84), 12.0f, p.corner_text, "Sources");
  // 5. Hover tracking, from the pointer's position as it is.
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Hover comes from the pointer position relative to the grid origin, not from item hover, so it
  // also covers the painted name column. The result is written into the caller's `hover`.
  hover = hit_test(mouse.x - o.x, mouse.y - o.y, n, m);
  // 6. Highlights.
  if (hover.row) {
    const float y = kHeaderHeight + kCell * static_cast<float>(*hover.row);
    dl->AddRectFilled(at(0, y), at(W, y + kCell), kHoverBand);
  }
  if (hover.column) {
    const float x = kNameColumn + kCell * static_cast<float>(*hover.column);
    dl->AddRectFilled(at(x, kHeaderHeight), at(x + kCell, H), kHoverBand);
  }
  if (hover.row && hover.column) {
    const float x = kNameColumn + kCell * static_cast<float>(*hover.column);
    const float y = kHeaderHeight + kCell * static_cast<float>(*hover.row);
    dl->AddRectFilled(at(x, y), at(x + kCell, y + kCell), kHoverCell);
  }
  // 7. The rows.
  for (std::size_t r = 0; r < m; ++r) {
    const ndi::NdiSource& source = *rows[r];
    const float y = kHeaderHeight + kCell * static_cast<float>(r);
    // Odd rows get a faint band; row 0 stays plain.
    if (r % 2 == 1) dl->AddRectFilled(at(0, y), at(W, y + kCell), p.odd_row);
    text_left_centred(dl, at(8, y + 22), 11.0f, p.source_name, source_name_cut(source.name));
    for (std::size_t c = 0; c < n; ++c) {
      const float x = kNameColumn + kCell * static_cast<float>(c);
      // A cell is on when its column's target equals this source's name; a column with no target
      // has no cell on.
      const bool active = outputs[c].target && *outputs[c].target == source.name;
      dl->AddRectFilled(at(x + 3, y + 3), at(x + 41, y + 41), active ? kCellOn : p.cell_off, 4.0f);
      if (active) text_centred(dl, at(x + 22, y + 22), framework::FontFamily::Icons, 18.0f, IM_COL32_WHITE, kCheckGlyph);
      ImGui::SetCursorScreenPos(at(x, y));
      // Nested row and column IDs make every cell button unique even though all share
      // "router_cell".
      ImGui::PushID(static_cast<int>(r));
      ImGui::PushID(static_cast<int>(c));
      const bool clicked = ImGui::InvisibleButton("router_cell", ImVec2(kCell, kCell));
      ImGui::PopID();
      ImGui::PopID();
      if (clicked) {
        // Clicking an on cell clears that output; clicking an off cell routes this source to it.
        action = active ? RouterMatrixAction{RouterMatrixAction::Kind::Clear, c, {}}
                        : RouterMatrixAction{RouterMatrixAction::Kind::Set, c, source};
      }
      if (ImGui::IsItemHovered()) {
        const std::string tip = active ? "Click to clear \"" + source.name + "\""
                                       : "Route \"" + source.name + "\" → \"" + outputs[c].name + "\"";
        ui::tooltip(tip);
      }
    }
  }
  // 8. Grid lines.
  for (std::size_t c = 0; c <= n; ++c) {
    const float x = kNameColumn + kCell * static_cast<float>(c);
    dl->AddLine(at(x, kHeaderHeight), at(x, H), p.grid, 1.0f);
  }
  // The thicker lines mark the header's bottom edge and the name column's right edge.
  dl->AddLine(at(0, kHeaderHeight), at(W, kHeaderHeight), p.grid, 2.0f);
  dl->AddLine(at(kNameColumn, 0), at(kNameColumn, H), p.grid, 2.0f);
  dl->PopClipRect();
  ImGui::SetCursorScreenPos(after);
  return action;
}

namespace {

void vertical_separator() {
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x + 4, a.y), ImVec2(a.x + 4, a.y + h), ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(8, h));
}

void router_summary(core::MultiviewerApp& app) {
  std::int32_t receivers = 0;
  // Receivers are summed over all routes for the summary.
  for (const ndi::NdiRoute& route : app.router.routes()) receivers += route.connection_count();
  const std::string summary = router_summary_text(app.router.routes().size(), receivers);
  // Each next() is given the width of the item drawn right after it, with 8 points reserved for
  // the separator.
  framework::RightToLeftRow row;
  row.next(ImGui::CalcTextSize(summary.c_str()).x);
  ImGui::AlignTextToFramePadding();
  framework::widgets::label(summary);
  row.next(8);
  vertical_separator();
  const std::string caption = framework::display_text("Include routes as sources");
  row.next(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(caption.c_str()).x);
  bool visible = app.config.router_sources_visible;
  // The checkbox edits a local copy. The configuration changes only through store_config, and a
  // failure goes to the status line.
  if (ImGui::Checkbox(caption.c_str(), &visible)) {
    config::MultiviewerConfig next = app.config;
    next.router_sources_visible = visible;
    show_if_failed(app, app.store_config(std::move(next)));
  }
  ui::tooltip("Show router outputs as routable sources in the matrix");
  row.end();
}

void router_toolbar(core::MultiviewerApp& app) {
  if (framework::widgets::button("+ Add Output")) add_output(app);
  // Remove is offered only while at least one route exists.
  if (!app.router.routes().empty()) {
    ImGui::SameLine();
    vertical_separator();
    ImGui::SameLine();
    if (framework::widgets::button("- Remove Last")) remove_last_output(app);
    ui::tooltip("Remove the last router output");
  }
  ImGui::SameLine();
  router_summary(app);
}

}  // namespace

void router_window(core::MultiviewerApp& app, RouterWindowState& state) {
  router_toolbar(app);
  ImGui::Separator();
  const auto& routes = app.router.routes();
  if (routes.empty()) {
    const auto centred = [](std::string_view text) {
      const std::string shown = framework::display_text(text);
      const float w = ImGui::CalcTextSize(shown.c_str()).x;
      // Centres the text between the content region's left and right edges, and never starts it
      // left of 0.
      ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowContentRegionMin().x - w) / 2.0f));
      framework::widgets::label(text);
    };
    ui::gap(20);
    centred("No router outputs created yet.");
    ui::gap(8);
    centred("Add an output below to start routing NDI sources.");
    ui::gap(20);
    return;
  }
  std::vector<std::string> names;
  // Route names let source_filter hide the router's own outputs from the rows.
  for (const ndi::NdiRoute& route : routes) names.push_back(route.name);
  std::vector<const ndi::NdiSource*> rows;
  for (const ndi::NdiSource& source : app.sources) {
    // The rows hold pointers into app.sources and are used only within this frame.
    if (source_filter(app.config.router_sources_visible, names, source)) rows.push_back(&source);
  }
  if (rows.empty()) {
    framework::widgets::label("No NDI sources discovered on the network.");
    return;
  }
  std::vector<OutputSnapshot> snapshot;
  // The snapshot copies each route's name and target, so the matrix paints from a fixed copy
  // during this frame.
  for (const ndi::NdiRoute& route : routes) snapshot.push_back({route.name, route.target});
  std::optional<RouterMatrixAction> action;
  MatrixHover hover;
  if (ImGui::BeginChild("router_matrix_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
    action = matrix_grid(framework::theme::active_scheme().dark, snapshot, app.router, rows, hover);
  }
  ImGui::EndChild();
  // The action is applied after EndChild, once painting is finished.
  if (action) apply_router_action(app, state, *action);
}

void rename_route_window(framework::ShellContext& shell, std::string_view current_name, std::string& buffer,
                         RenameFlags& flags) {
  framework::widgets::label("Current name: \"" + std::string(current_name) + "\"");
  ui::gap(4);
  ui::text_field("rename_route_buffer", buffer, 240.0f, "New name…");
  // Enter confirms only when it deactivates the text field in this frame.
  if (ImGui::IsItemDeactivated() && shell.input().key_pressed(framework::Key::Enter)) flags.confirm = true;
  // Escape cancels regardless of which control has focus.
  if (shell.input().key_pressed(framework::Key::Escape)) flags.cancel = true;
  ui::gap(6);
  framework::dialog_footer();
  if (framework::widgets::button("Rename")) flags.confirm = true;
  ImGui::SameLine();
  if (framework::widgets::button("Cancel")) flags.cancel = true;
}

void host_router_windows(framework::ShellContext& shell, core::MultiviewerApp& app, RouterWindowState& state,
                         bool& show_router) {
  if (!show_router) return;
  {
    // The braces bound each DialogWindow's lifetime, so the router window's object is gone before
    // the rename dialog is made.
    framework::DialogWindow router("Router", &show_router,
                                   {.width = 600.0f,
                                    .height = 400.0f,
                                    .resizable = true,
                                    .toolkit_position = true,
                                    .collapsible = true});
    if (router.shown()) router_window(app, state);
  }
  // The rename dialog appears only while a pending rename resolves to an existing route, so the
  // index below is in range.
  const std::optional<std::size_t> index = pending_rename_index(app, state);
  if (!index) return;
  // The current name is copied before the dialog runs, because finish_route_rename may change the
  // route.
  const std::string current = app.router.routes()[*index].name;
  RenameFlags flags;
  {
    framework::DialogWindow rename("Rename Route", nullptr, {.width = 320.0f, .fixed_centre = true});
    if (rename.shown()) rename_route_window(shell, current, state.rename_route_buffer, flags);
  }
  // The flags from this frame's dialog decide whether to rename, close or keep the dialog open.
  finish_route_rename(app, state, flags);
}

}  // namespace ovrex::window::router_matrix
