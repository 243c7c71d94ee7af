/*
 * Draws the launchpad overview page. Each frame it reloads the stored launchpads and frees
 * thumbnails of launchpads no longer stored. It drops widget pictures nobody asked for lately and
 * lets the output-only receivers follow the enabled launchpads. It then plans which card pictures
 * may be composed this frame, lays the cards out in rows and turns their clicks into a highlight
 * or an open. draw_launchpad_overview fills composes_this_frame before the grid and resets it
 * after, and refresh_thumbnail reads that plan to decide whether to compose now or keep the last
 * picture. Everything kept between frames lives in LaunchpadOverviewState, including the lazily
 * made widget renderer and its picture cache.
 */
#include "window/launchpad_overview.h"

#include <imgui.h>

#include <algorithm>

#include "config/multiviewer_config.h"
#include "core/multiviewer_app.h"
#include "framework/dialog_window.h"
#include "framework/widgets.h"
#include "window/launchpad_activation.h"
#include "window/launchpad_clear_dialog.h"
#include "window/overview_cards.h"
#include "window/overview_geometry.h"
#include "window/thumbnail_schedule.h"
#include "window/window_widgets.h"

namespace ovrex::window {
namespace {

// A widget picture is rendered again once it is this old (clocks move on).
constexpr std::chrono::milliseconds kWidgetPictureAge{200};
// Widget pictures no thumbnail asked for in this long are dropped.
constexpr std::chrono::seconds kWidgetPictureKeep{10};

// Colour of the timed status notice drawn under the header row.
constexpr unsigned kNoticeRed = IM_COL32(255, 0, 0, 255);
// Padding inside the clear confirmation panel; it is added on both sides to the panel's width
// below.
constexpr float kClearPanelPadding = 16.0f;

// Made on the first call and kept in the state, so slates and widget pictures share one renderer
// across frames.
output::WidgetRenderer& renderer_of(LaunchpadOverviewState& state) {
  if (!state.renderer) state.renderer = std::make_unique<output::WidgetRenderer>();
  return *state.renderer;
}

// operator[] inserts an empty entry (no frame) for an unseen key, so a first request always
// renders. The key carries the box's size, so one box drawn at two sizes gets two entries.
ndi::SharedVideoFrame widget_picture(LaunchpadOverviewState& state, const std::string& key, const config::ViewerBox& box,
                                     std::uint32_t w, std::uint32_t h, Clock::time_point now) {
  ThumbnailWidgetPicture& cached = state.widget_pictures[key];
  cached.last_used = now;
  // Rendered again when there is no frame, when the clock reads earlier than the last render, or
  // when the picture is at least kWidgetPictureAge old. For example, rendered at 1000 ms, a
  // request at 1150 ms reuses it and one at 1200 ms renders anew.
  if (!cached.frame || now < cached.rendered_at || now - cached.rendered_at >= kWidgetPictureAge) {
    cached.frame = renderer_of(state).render_widget(box, w, h, std::nullopt);
    cached.rendered_at = now;
  }
  return cached.frame;
}

void evict_widget_pictures(LaunchpadOverviewState& state, Clock::time_point now) {
  // An entry whose last use lies after `now` (the clock went back) is kept, because `now >
  // last_used` fails first and the subtraction is never made.
  std::erase_if(state.widget_pictures,
                [&](const auto& item) { return now > item.second.last_used && now - item.second.last_used > kWidgetPictureKeep; });
}

// Returns the first layout with that name, or null. The pointer stays valid only while `layouts`
// is not changed.
const config::CustomLayout* find_layout(const std::vector<config::CustomLayout>& layouts, const std::string& name) {
  auto it = std::find_if(layouts.begin(), layouts.end(), [&](const config::CustomLayout& l) { return l.name == name; });
  return it == layouts.end() ? nullptr : &*it;
}

// One card: frame, body, and what a click on it does.
void draw_card(framework::ShellContext& shell, core::MultiviewerApp& app, LaunchpadOverviewState& state,
               const config::MultiviewerLaunchpad& launchpad, const std::vector<config::CustomLayout>& layouts,
               std::size_t stored, ImVec2 min, float w, float h) {
  CardInputs card;
  card.card_width = w;
  card.card_height = h;
  card.name = launchpad.name;
  card.active = app.active_launchpad == launchpad.name;
  card.disabled = app.disabled_launchpads.count(launchpad.name) != 0;
  card.layout = find_layout(layouts, launchpad.layout);
  // A launchpad whose layout is missing gets a viewer count of 0.
  card.viewer_count = card.layout ? card.layout->boxes.size() : 0;
  card.source_count = card_source_count(launchpad, card.viewer_count);
  card.stored_launchpads = stored;
  card.launchpad = &launchpad;
  // Taken before the click is handled, so card_outcome sees the selection as it was when the click
  // came.
  const bool selected = state.overview_selected_launchpad == launchpad.name;

  ImGui::PushID(launchpad.name.c_str());
  // The clickable area lies under the card's own widgets, which keep their clicks.
  ImGui::SetCursorScreenPos(min);
  bool clicked = ImGui::InvisibleButton("##card", ImVec2(w, h));
  bool double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  // Lets the card body's widgets, drawn afterwards over the same area, still receive hover and
  // clicks.
  ImGui::SetItemAllowOverlap();

  const CardColours colours = card_colours(selected, card.disabled);
  const ImVec2 max(min.x + w, min.y + h);
  // Recorded in screen points. The map is cleared at the start of each page draw, so only this
  // frame's cards remain in it.
  state.card_rects[launchpad.name] = {min.x, min.y, max.x, max.y};
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, IM_COL32(colours.fill.r, colours.fill.g, colours.fill.b, 255), kCardRounding);
  draw->AddRect(min, max, IM_COL32(colours.stroke.r, colours.stroke.g, colours.stroke.b, 255), kCardRounding, 0, 1.0f);

  // Keeps the body's widgets inside the card's rectangle.
  ImGui::PushClipRect(min, max, true);
  ImGui::SetCursorScreenPos(ImVec2(min.x + kCardInnerMargin, min.y + kCardInnerMargin));
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 4.0f));
  // The body gets the card's width less the inner margin on both sides.
  const CardResponse response = launchpad_card_body(card, w - 2 * kCardInnerMargin, app, state, shell);
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  ImGui::PopClipRect();
  ImGui::PopID();

  // A click on the card's name or thumbnail counts the same as a click on the card itself.
  clicked = clicked || response.name_clicked || response.thumbnail_clicked;
  double_clicked = double_clicked || response.thumbnail_double_clicked;
  // card_outcome weighs the disabled flag, the earlier selection and the clicks; opening goes
  // through the same steps as the public opener.
  switch (card_outcome(card.disabled, selected, clicked, double_clicked)) {
    case CardOutcome::Open:
      open_launchpad_from_overview(app, state, launchpad);
      break;
    case CardOutcome::Highlight:
      state.overview_selected_launchpad = selection_of(launchpad.name);
      break;
    case CardOutcome::Nothing:
      break;
  }
}

// The launchpads whose cards compose a picture (enabled, with layout and record) take part in
// this frame's plan.
void plan_frame_thumbnails(framework::ShellContext& shell, core::MultiviewerApp& app, LaunchpadOverviewState& state,
                           const std::vector<config::MultiviewerLaunchpad>& launchpads,
                           const std::vector<config::CustomLayout>& layouts, Clock::time_point now) {
  // `live` and `candidates` grow together, so index i of the plan maps back to live[i].
  std::vector<const config::MultiviewerLaunchpad*> live;
  std::vector<ThumbnailCandidate> candidates;
  for (const config::MultiviewerLaunchpad& pad : launchpads) {
    // Disabled launchpads and those whose layout is missing get no candidate. They never enter
    // this frame's compose set, so refresh_thumbnail only hands back their existing entry or a
    // reusable one.
    if (app.disabled_launchpads.count(pad.name) != 0) continue;
    const config::CustomLayout* layout = find_layout(layouts, pad.layout);
    if (!layout) continue;
    const auto found = state.launchpad_thumbnails.find(pad.name);
    // Null when the launchpad has no picture yet.
    const LaunchpadThumbnailEntry* entry = found == state.launchpad_thumbnails.end() ? nullptr : &found->second;
    live.push_back(&pad);
    candidates.push_back(thumbnail_candidate(entry, thumbnail_signature(*layout, pad), now));
  }
  const ThumbnailPlan plan = plan_thumbnail_composes(candidates);
  // A fresh empty set each frame, so a plan that composes nothing leaves every card with its last
  // picture.
  state.composes_this_frame.emplace();
  for (std::size_t i = 0; i < live.size(); ++i) {
    if (plan.compose[i]) state.composes_this_frame->insert(live[i]->name);
  }
  // Asks for a later frame even without input, so the pictures held back this frame are composed
  // soon.
  if (plan.repaint) shell.request_repaint_after(plan.repaint_after);
}

// The page dimmed by a layer over the whole window and, centred on it, the confirmation in a framed
// panel of its own.
void clear_confirmation_layer(LaunchpadOverviewState& state) {
  // Nothing is drawn when no clear is pending or the hook is empty.
  if (!state.pending_clear_launchpad || !state.hooks.clear_confirmation) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  // Not focused here: focusing it every frame would take the pointer's press from the panel's
  // buttons. It lies over the page (which stays behind), the panel over it.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 100));
  // An empty window covering the main viewport. Its translucent black background dims the page
  // below the panel.
  ImGui::Begin("##clear_launchpad_layer", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  ImGui::End();
  ImGui::PopStyleColor();

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kClearPanelPadding, kClearPanelPadding));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kCardRounding);
  {
    // The confirmation's content width plus the panel padding on both sides.
    const float width = clear_launchpad_panel_width(*state.pending_clear_launchpad) + 2 * kClearPanelPadding;
    framework::DialogWindow panel("##clear_launchpad_panel", nullptr,
                                  {.width = width, .title_bar = false, .fixed_centre = true, .take_focus = true});
    // The hook gets `pending` by reference. Once its buttons empty it, the layer and panel are no
    // longer drawn in the next frame.
    if (panel.shown()) state.hooks.clear_confirmation(state.pending_clear_launchpad);
  }
  // Popped only after the panel's block has ended, so the three styles apply for the panel's whole
  // lifetime.
  ImGui::PopStyleVar(3);
}

}  // namespace

void open_launchpad_from_overview(core::MultiviewerApp& app, LaunchpadOverviewState& state,
                                  const config::MultiviewerLaunchpad& launchpad) {
  // Set before the switch, so a refused switch still leaves this card highlighted.
  state.overview_selected_launchpad = selection_of(launchpad.name);
  // On failure the output entry, the overview flag and the switch time are left untouched.
  if (!show_if_failed(app, app.activate_launchpad(launchpad))) return;
  app.update_launchpad_output_cache(launchpad.name, launchpad.layout, launchpad.quadrant_sources);
  app.launchpad_overview_open = false;
  state.launchpad_switched_at = app.clock().now();  // the tiles' click guard starts
}

const LaunchpadThumbnailEntry* refresh_thumbnail(core::MultiviewerApp& app, LaunchpadOverviewState& state,
                                                 framework::TextureRegistry& textures,
                                                 const config::CustomLayout& layout,
                                                 const config::MultiviewerLaunchpad& launchpad) {
  const std::uint64_t signature = thumbnail_signature(layout, launchpad);
  const Clock::time_point now = app.clock().now();
  auto found = state.launchpad_thumbnails.find(launchpad.name);
  // A reusable entry is returned at once, without a plan check or any composing.
  if (found != state.launchpad_thumbnails.end() && thumbnail_reusable(found->second, signature, now)) {
    return &found->second;
  }
  // While the page is drawn, a launchpad outside this frame's plan keeps its last picture, which
  // may be stale, or gets null.
  if (state.composes_this_frame && state.composes_this_frame->count(launchpad.name) == 0) {
    return found == state.launchpad_thumbnails.end() ? nullptr : &found->second;  // a later frame
  }

  ThumbnailInputs inputs;
  // The preview comes from the first bridge with this launchpad's name. With no bridge,
  // compose_thumbnail builds the picture box by box.
  for (const core::LaunchpadOutputBridge& entry : app.output_bridges) {
    if (entry.launchpad_name == launchpad.name) {
      inputs.preview = entry.preview;
      break;
    }
  }
  inputs.output_sources = &app.output_sources;
  inputs.offline_since = &app.offline_since;
  // Both callbacks capture by reference. They are used only inside the compose_thumbnail call
  // below.
  inputs.slate = [&](std::uint32_t w, std::uint32_t h) {
    return renderer_of(state).render_offline_slate(w, h, app.config.offline_slate_path);
  };
  inputs.widget = [&](const std::string& key, const config::ViewerBox& box, std::uint32_t w, std::uint32_t h) {
    return widget_picture(state, key, box, w, h, now);
  };
  // Composed into the one buffer that all cards share, then uploaded before the next card reuses
  // it.
  compose_thumbnail(layout, launchpad, inputs, now, state.thumbnail_rgba);
  // Counted even when the upload below fails.
  ++state.compositions;

  // The same launchpad always maps to the same texture name, so a new picture replaces the
  // launchpad's earlier texture under that name.
  const std::string name = thumbnail_texture_name(launchpad.name);
  const std::optional<framework::TextureHandle> handle =
      textures.load(name, static_cast<int>(kThumbnailWidth), static_cast<int>(kThumbnailHeight), state.thumbnail_rgba);
  // A failed upload keeps the old entry, or null, and leaves its signature and time as they were.
  if (!handle) return found == state.launchpad_thumbnails.end() ? nullptr : &found->second;
  // operator[] creates the entry for a launchpad seen for the first time.
  LaunchpadThumbnailEntry& entry = state.launchpad_thumbnails[launchpad.name];
  entry.texture_name = name;
  entry.texture = *handle;
  entry.rendered_at = now;
  entry.width = kThumbnailWidth;
  entry.height = kThumbnailHeight;
  entry.signature = signature;
  return &entry;
}

void draw_launchpad_overview(framework::ShellContext& shell, core::MultiviewerApp& app, LaunchpadOverviewState& state) {
  // 1. Every stored launchpad, in stored order; an unreadable table shows the header only.
  auto loaded = config::MultiviewerConfig::load_launchpads_ordered(app.database);
  const std::vector<config::MultiviewerLaunchpad> launchpads =
      loaded.ok() ? std::move(loaded).value() : std::vector<config::MultiviewerLaunchpad>{};
  const Clock::time_point now = app.clock().now();
  // Stale textures are released only after a successful read. An empty list from a failed read
  // would otherwise free every thumbnail.
  if (loaded.ok()) release_stale_thumbnails(state.launchpad_thumbnails, launchpads, shell.textures());
  evict_widget_pictures(state, now);
  state.card_rects.clear();

  // 2. The output-only receivers follow the enabled launchpads.
  if (!launchpads.empty()) {
    std::vector<config::MultiviewerLaunchpad> enabled;
    for (const auto& pad : launchpads) {
      if (app.disabled_launchpads.count(pad.name) == 0) enabled.push_back(pad);
    }
    app.refresh_output_sources(enabled);
    for (core::OutputSource& output : app.output_sources) app.update_output_source_frame(output);
  }

  // Live thumbnails: which pictures are composed in this frame, and when the page is drawn again
  // for the next ones.
  const std::vector<config::CustomLayout> layouts = launchpads.empty() ? std::vector<config::CustomLayout>{}
                                                                       : app.all_layouts();
  plan_frame_thumbnails(shell, app, state, launchpads, layouts, now);

  // 3. Selection.
  state.overview_selected_launchpad =
      resolve_overview_selection(state.overview_selected_launchpad, launchpads, app.active_launchpad);

  ImGui::Dummy(ImVec2(0, 4));
  clear_confirmation_layer(state);
  if (state.hooks.header_row) {
    // With as many launchpads stored as kMaxLaunchpads, adding is no longer offered and the
    // maximum counts as reached.
    state.hooks.header_row(launchpads.size() < kMaxLaunchpads, launchpads.size() >= kMaxLaunchpads, kMaxLaunchpads);
  }
  ImGui::Dummy(ImVec2(0, 8));
  // Shown only while both the status and its end time are set and the end time is still ahead.
  const bool notice = app.launchpad_status && app.launchpad_status_until && now < *app.launchpad_status_until;
  notice_row(notice ? &*app.launchpad_status : nullptr, kNoticeRed);
  ImGui::Dummy(ImVec2(0, 4));

  // The card grid.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kOverviewItemSpacing, kOverviewItemSpacing));
  const float available = ImGui::GetContentRegionAvail().x;
  const OverviewGrid grid = overview_grid(available, launchpads.size());
  const float remaining = ImGui::GetContentRegionAvail().y;
  // At least 64 points tall, even in a cramped region.
  const float height = std::max(overview_scroll_max_height(grid, remaining, launchpads.size()), 64.0f);
  if (ImGui::BeginChild("##overview_cards", ImVec2(std::max(available, 64.0f), height), false)) {
    const float row_left = ImGui::GetCursorScreenPos().x;
    float row_top = ImGui::GetCursorScreenPos().y;
    // One row per kOverviewColumns launchpads. The last row holds what remains, for example one
    // card when four are stored and the rows hold three.
    for (std::size_t first = 0; first < launchpads.size(); first += kOverviewColumns) {
      const std::size_t n = std::min(kOverviewColumns, launchpads.size() - first);
      const std::vector<float> lefts = overview_row_lefts(grid, row_left, n);
      for (std::size_t k = 0; k < n; ++k) {
        draw_card(shell, app, state, launchpads[first + k], layouts, launchpads.size(), ImVec2(lefts[k], row_top),
                  grid.card_width, grid.card_height);
      }
      row_top += grid.card_height;
      // The gap goes only between rows, not after the last one.
      if (first + n < launchpads.size()) row_top += kCardRowGap;
      ImGui::SetCursorScreenPos(ImVec2(row_left, row_top));
    }
    // An item at the final cursor position, so the child's content extent reaches below the last
    // row.
    ImGui::Dummy(ImVec2(available, 0));
  }
  // EndChild is called whether or not BeginChild returned true, as Dear ImGui requires.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // With no plan, a later refresh_thumbnail outside the page composes any non-reusable picture at
  // once.
  state.composes_this_frame.reset();
}

void host_launchpad_audio_source(core::MultiviewerApp& app, LaunchpadOverviewState& state) {
  host_audio_source_window(state.audio_source_dialog, app);
}

}  // namespace ovrex::window
