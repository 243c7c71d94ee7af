// The viewer's panels: connection status and statistics, the sources list with its cards, the
// central picture with meters, and the PTZ panel.

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "framework/icon_font.h"
#include "framework/meter_labels.h"
#include "framework/ptz_pad.h"
#include "framework/shell.h"
#include "framework/widgets.h"
#include "viewer/source_card.h"
#include "viewer/stats_text.h"
#include "viewer/viewer_app.h"

namespace ovrex::viewer {

namespace {

// Lines of the statistics. With `wrap` (the side panel) a long line continues on the next line,
// its numbers kept with their units; without it (the bar's boxes, sized to their lines) it does not.
void draw_lines(const std::vector<StatLine>& lines, bool wrap) {
  for (const auto& line : lines) {
    // Separators carry no text or colour, so they skip the colour push below.
    if (line.kind == StatLine::Kind::Separator) {
      ImGui::Separator();
      continue;
    }
    // The colour is pushed only when set and popped under the same test after drawing, so pushes
    // and pops stay balanced.
    if (line.color) ImGui::PushStyleColor(ImGuiCol_Text, *line.color);
    switch (line.kind) {
      // Headings and strong lines both draw as strong_label; only other kinds honour wrap.
      case StatLine::Kind::Heading: framework::widgets::strong_label(line.text); break;
      case StatLine::Kind::Strong: framework::widgets::strong_label(line.text); break;
      default:
        if (wrap) {
          framework::widgets::wrapped_label(line.text);
        } else {
          framework::widgets::label(line.text);
        }
        break;
    }
    if (line.color) ImGui::PopStyleColor();
  }
}

// The drawn width of a line: bold lines in the bold face.
float line_width(const StatLine& line) {
  const std::string shown = framework::display_text(line.text);
  ImFont* bold = nullptr;
  // Bold lines are measured in the shell's bold body face; with no shell or no such font, the
  // current font measures them instead.
  if (line.kind == StatLine::Kind::Strong || line.kind == StatLine::Kind::Heading) {
    if (auto* shell = framework::current_shell()) {
      bold = shell->fonts().get(framework::FontFamily::Proportional, framework::kBodyTextSize, true);
    }
  }
  if (!bold) return ImGui::CalcTextSize(shown.c_str()).x;
  return bold->CalcTextSizeA(bold->FontSize, FLT_MAX, 0.0f, shown.c_str()).x;
}

// Maps -60..0 dB onto 0..1, clamped: -60 dB gives 0, -30 dB gives 0.5, 0 dB and +6 dB give 1.
float level_fraction(float db) { return std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f); }

}  // namespace

// Gathers the values the statistics text builders read; latency_history is passed by pointer, so
// the result must not outlive this app.
StatsInput NdiViewerApp::stats_input() const {
  StatsInput in;
  in.frame_count = frame_count;
  in.fps = fps;
  in.mbps = mbps;
  in.info = frame_info;
  in.latency_history = &latency_history;
  in.latency_peak_ms = latency_peak_ms;
  // performance_present records whether a receiver exists, and performance is filled from try_load
  // only in that case.
  in.performance_present = receiver != nullptr;
  if (receiver) in.performance = receiver->performance.try_load();
  in.transport_kind = connection_transport_kind();
  in.proxy_mode = proxy_mode;
  return in;
}

int NdiViewerApp::connection_transport_kind() const {
  // The selected source's name and URL are passed only while the index is still inside sources; if
  // the list shrank to 2 entries, a stored index 4 falls back to null pointers.
  if (selected_source && *selected_source < sources.size()) {
    return transport_kind_for(frame_info, &sources[*selected_source].name, &sources[*selected_source].url);
  }
  return transport_kind_for(frame_info, nullptr, nullptr);
}

void NdiViewerApp::connection_status_panel() {
  framework::widgets::strong_label("Connection Status");
  framework::widgets::wrapped_label(status_text);
  ImGui::Separator();
  // A zero size fills the remaining space, so the statistics scroll on their own under the status
  // text.
  ImGui::BeginChild("##video_stats", ImVec2(0, 0), false);
  video_stats();
  ImGui::EndChild();
}

// The side panel wraps long lines.
void NdiViewerApp::video_stats() { draw_lines(video_stats_lines(stats_input()), true); }

// Four framed boxes side by side, 20 px apart, each as wide as its widest line plus a 6 px margin
// on each side.
void NdiViewerApp::stats_bar() {
  const StatsInput in = stats_input();
  const std::vector<StatLine> boxes[] = {video_box_lines(in), transport_box_lines(in), performance_box_lines(in),
                                         latency_box_lines(in)};
  constexpr float kMargin = 6.0f;
  const ImGuiStyle& style = ImGui::GetStyle();
  for (std::size_t b = 0; b < 4; ++b) {
    if (b > 0) ImGui::SameLine(0.0f, 20.0f);
    // A framed group as wide as its widest line, the lines centred in it.
    float width = 0;
    // Widths are measured in the face each line is drawn in, so bold lines are not undercounted.
    for (const auto& line : boxes[b]) width = std::max(width, line_width(line));
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    // The top spacer gives the group both its top margin and its full width.
    ImGui::Dummy(ImVec2(width + 2 * kMargin, kMargin));
    ImGui::Indent(kMargin);
    ImGui::PushItemWidth(width);
    const float x0 = ImGui::GetCursorPosX();
    for (const auto& line : boxes[b]) {
      const std::string shown = framework::display_text(line.text);
      ImGui::SetCursorPosX(x0 + (width - line_width(line)) / 2);
      // Drawn one line at a time without wrapping, so the centred line stays on one row.
      draw_lines({line}, false);
    }
    ImGui::PopItemWidth();
    ImGui::Unindent(kMargin);
    // The item spacing ImGui adds before this spacer is subtracted, so the bottom margin also
    // comes to kMargin.
    ImGui::Dummy(ImVec2(width + 2 * kMargin, kMargin - style.ItemSpacing.y));
    ImGui::EndGroup();
    // The frame is drawn after the group because its height is known only once the group has
    // ended.
    const ImVec2 bottom_right = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(top_left, ImVec2(top_left.x + width + 2 * kMargin, bottom_right.y),
                                        ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding);
  }
}

void NdiViewerApp::sources_panel() {
  framework::widgets::strong_label("NDI® Sources");
  if (framework::widgets::button("🔄 Refresh")) refresh_sources_internal(false);
  ImGui::Separator();
  // With no sources the panel shows only the hint and the card list is skipped.
  if (sources.empty()) {
    framework::widgets::wrapped_label("No NDI® sources found");
    framework::widgets::wrapped_label("Make sure NDI® sources are available on your network.");
    return;
  }
  ImGui::BeginChild("##source_list", ImVec2(0, 0), false);
  std::optional<std::size_t> pick;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Each card's child needs its own ID, so the index is put into it.
    const std::string id = "##card" + std::to_string(i);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
    // A card is three frame rows high plus 12 px, the 6 px window padding at top and bottom.
    ImGui::BeginChild(id.c_str(), ImVec2(0, ImGui::GetFrameHeightWithSpacing() * 3 + 12), true);
    source_card(is_localhost_url(sources[i].url), sources[i], i, pick);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 5));
  }
  ImGui::EndChild();
  // The pick is applied after the list's child has ended, so choose_source doesn't run while cards
  // are still drawn.
  if (pick) choose_source(*pick);
}

void NdiViewerApp::central_panel() {
  framework::widgets::strong_label("NDI® Video Viewer");
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImVec2 area = ImGui::GetContentRegionAvail();
  // Both sides are kept at least 1 px, because ImGui's InvisibleButton does not accept a zero
  // size.
  area.x = std::max(area.x, 1.0f);
  area.y = std::max(area.y, 1.0f);
  // The invisible button covers the picture and takes right clicks, which opens the context menu
  // below.
  ImGui::InvisibleButton("##picture_area", area, ImGuiButtonFlags_MouseButtonRight);
  ImGui::SetItemAllowOverlap();  // the meters' pair toggles lie on the area
  // The menu fills the action, and it is applied only after the picture has been drawn.
  SourceMenuAction action;
  if (ImGui::BeginPopupContextItem("##picture_menu")) {
    // With a picture the menu offers switching; without one it offers selecting, with an extra
    // refresh button.
    if (video_texture) {
      switch_source_menu(action);
    } else {
      select_source_menu(action);
    }
    ImGui::EndPopup();
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (!video_texture || !texture_size) {
    const std::array<std::string, 2> lines =
        no_picture_lines(waiting_for_lost_source() ? std::optional(connected_name) : std::nullopt);
    const float h = ImGui::GetTextLineHeightWithSpacing();
    // Two lines centred on the area: with area.y 400 and a 20 px line height they start 180 and
    // 200 px below the origin.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string shown = framework::display_text(lines[i]);
      const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
      draw->AddText(ImVec2(origin.x + (area.x - size.x) / 2, origin.y + area.y / 2 - h + static_cast<float>(i) * h),
                    ImGui::GetColorU32(ImGuiCol_Text), shown.c_str());
    }
  } else {
    const float tw = static_cast<float>(texture_size->first), th = static_cast<float>(texture_size->second);
    // One scale for both sides keeps the aspect ratio: 1920x1080 in 800x600 gives s 0.4167, a
    // 800x450 picture placed 75 px down.
    const float s = std::min(area.x / tw, area.y / th);
    const ImVec2 size(tw * s, th * s);
    const ImVec2 min(origin.x + (area.x - size.x) / 2, origin.y + (area.y - size.y) / 2);
    draw->AddImage(video_texture->imgui_id(), min, ImVec2(min.x + size.x, min.y + size.y));
    // Meters appear only once at least one frame has arrived.
    if (show_meters && frame_count != 0) draw_meters(origin.x, origin.y, origin.x + area.x, origin.y + area.y);
  }
  apply_menu_action(action);
}

void NdiViewerApp::draw_meters(float left, float top, float right, float bottom) {
  std::vector<float> levels, peaks;
  {
    // try_lock doesn't wait: when the lock is busy or poisoned the meters are skipped this frame,
    // and the values are copied so the lock is released before drawing.
    auto guard = meter_state->try_lock();
    if (!guard || guard->poisoned()) return;
    levels = (*guard)->levels;
    peaks = (*guard)->peaks;
  }
  const std::size_t c = levels.size();
  if (c == 0) return;
  // At most 16 bars are drawn; when there are more than 8 channels the first 8 go on the left,
  // otherwise the first 4, and the rest are placed from the right edge.
  const std::size_t n = std::min<std::size_t>(c, 16);
  const std::size_t split = c > 8 ? 8 : 4;
  // Bars are the area height less 60 px but at least 20 px; their base sits 30 px above the bottom
  // and the pair toggles 18 px under the base.
  const float h = std::max(bottom - top - 60.0f, 20.0f);
  const float yb = bottom - 30.0f, yt = yb - h, yc = yb + 18.0f;
  // For 6 channels, split is 4: bars 0 to 3 run from the left, bar 4 sits two steps and bar 5 one
  // step in from the right edge.
  const auto bar_x = [&](std::size_t i) {
    return i < split ? left + 5.0f + framework::kMeterBarStep * static_cast<float>(i)
                     : right - 5.0f - framework::kMeterBarStep * static_cast<float>(n - i);
  };
  const float tg = level_fraction(meter_green_threshold_db), tr = level_fraction(meter_red_threshold_db);
  // tm is the higher of the two thresholds, so the orange band never goes below green even when
  // the red threshold is set lower.
  const float tm = std::max(tg, tr);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  std::optional<std::size_t> clicked_pair;
  ImFont* small = nullptr;
  if (auto* shell = framework::current_shell()) small = shell->fonts().get(framework::FontFamily::Proportional, 9.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const float x = bar_x(i);
    // A dark full-height background, then faint green, orange and red zones marking the
    // thresholds.
    draw->AddRectFilled(ImVec2(x, yt), ImVec2(x + 6, yb), IM_COL32(0, 0, 0, 120), 1.0f);
    draw->AddRectFilled(ImVec2(x, yb - h * tg), ImVec2(x + 6, yb), IM_COL32(0, 80, 0, 60), 1.0f);
    draw->AddRectFilled(ImVec2(x, yb - h * tm), ImVec2(x + 6, yb - h * tg), IM_COL32(80, 50, 0, 60), 1.0f);
    draw->AddRectFilled(ImVec2(x, yt), ImVec2(x + 6, yb - h * tm), IM_COL32(80, 0, 0, 60), 1.0f);
    const float l = levels[i];
    // Levels are linear: 0.5 is about -6.0 dB, about 0.90 of the height; zero or negative levels
    // draw nothing, as the log would be undefined.
    const float fill = h * (l > 0 ? level_fraction(20.0f * std::log10(l)) : 0.0f);
    if (fill > 0) {
      // The fill is drawn in bands: green up to the green threshold, orange up to tm, red above
      // it.
      const float green = std::min(h * tg, fill);
      if (green > 0) draw->AddRectFilled(ImVec2(x, yb - green), ImVec2(x + 6, yb), IM_COL32(0, 255, 0, 255), 1.0f);
      const float orange = std::min(h * tm, fill);
      if (fill > h * tg && orange > h * tg) {
        draw->AddRectFilled(ImVec2(x, yb - orange), ImVec2(x + 6, yb - h * tg), IM_COL32(255, 140, 0, 255), 1.0f);
      }
      if (fill > h * tm) draw->AddRectFilled(ImVec2(x, yb - fill), ImVec2(x + 6, yb - h * tm), IM_COL32(255, 0, 0, 255), 1.0f);
    }
    // The level stands in for a missing peak, and a peak of zero or less is put at -60 dB, the
    // bottom.
    const float p = i < peaks.size() ? peaks[i] : l;
    const float dp = p > 0 ? 20.0f * std::log10(p) : -60.0f;
    ImU32 peak_color = IM_COL32(100, 255, 100, 255);
    if (dp > meter_green_threshold_db) peak_color = IM_COL32(255, 200, 100, 255);
    // Tested after the green case, so a peak above both thresholds ends up red.
    if (dp > meter_red_threshold_db) peak_color = IM_COL32(255, 100, 100, 255);
    const float y = yb - h * level_fraction(dp);
    draw->AddLine(ImVec2(x, y), ImVec2(x + 6, y), peak_color, 1.5f);
    const std::string number = std::to_string(i + 1);
    ImFont* font = small ? small : ImGui::GetFont();
    const ImVec2 ts = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, number.c_str());
    draw->AddText(font, font->FontSize, ImVec2(x + 3 - ts.x / 2, yb + framework::meter_label_drop(i, ts.x)),
                  IM_COL32(200, 200, 200, 255), number.c_str());
    // A toggle sits between bars 2k and 2k+1, only when both are drawn; k indexes stereo_pairs.
    if (i % 2 == 0 && i + 1 < n) {
      const std::size_t k = i / 2;
      const float cx = ((x + 6) + bar_x(i + 1)) / 2;
      // The cursor is moved so the 9 by 8 px invisible button lies over the drawn bowtie.
      ImGui::SetCursorScreenPos(ImVec2(cx - 4.5f, yc - 4));
      ImGui::PushID("sv_bowtie");
      // The nested IDs keep each pair's "##pair" button distinct.
      ImGui::PushID(static_cast<int>(k));
      if (ImGui::InvisibleButton("##pair", ImVec2(9, 8))) clicked_pair = k;
      ImGui::PopID();
      ImGui::PopID();
      const ImU32 color = stereo_pairs[k] ? IM_COL32(100, 200, 255, 255) : IM_COL32(100, 100, 100, 255);
      const ImVec2 a(cx, yc - 3), b(cx, yc + 3);
      // Two triangles sharing the vertical edge at cx, one pointing left and one right, form the
      // bowtie, blue when the pair is on.
      draw->AddTriangleFilled(a, b, ImVec2(cx - 3.5f, yc), color);
      draw->AddTriangle(a, b, ImVec2(cx - 3.5f, yc), color, 1.0f);
      draw->AddTriangleFilled(a, b, ImVec2(cx + 3.5f, yc), color);
      draw->AddTriangle(a, b, ImVec2(cx + 3.5f, yc), color, 1.0f);
    }
  }
  // The toggle is applied after the loop, then the whole array is copied into the shared state
  // under its mutex.
  if (clicked_pair) {
    stereo_pairs[*clicked_pair] = !stereo_pairs[*clicked_pair];
    std::lock_guard lock(shared_stereo_pairs->mutex);
    shared_stereo_pairs->enabled = stereo_pairs;
  }
}

void NdiViewerApp::ptz_pad(float x, float y) {
  std::vector<ndi::PtzCommand> made;
  // The framework pad adds commands to made; they are sent only while a PTZ handle exists, and
  // send's result is ignored.
  framework::ptz_pan_tilt_pad(x, y, made);
  if (ptz_handle) {
    for (const ndi::PtzCommand& command : made) (void)ptz_handle->send(command);
  }
}

void NdiViewerApp::ptz_panel() {
  namespace ptz = framework::ptz;
  namespace g = framework::ptz::glyphs;
  using namespace ndi::ptz;
  const auto send = [&](const ndi::PtzCommand& command) {
    if (ptz_handle) (void)ptz_handle->send(command);
  };
  ptz::label(ptz::mi(g::kPanelTitle, 18));
  ImGui::SameLine();
  framework::widgets::strong_label("PTZ Control");
  ImGui::Separator();
  // Nothing else is drawn unless the picture's source reports PTZ support.
  const bool supported = picture_source && picture_source->ptz_supported.load(std::memory_order_relaxed);
  if (!supported) {
    framework::widgets::wrapped_label("PTZ not supported by this source.");
    return;
  }
  framework::ptz_heading(g::kPanTilt, "Pan / Tilt");
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  // The spacer reserves a 94 by 94 px square, and the pad is drawn over it from the saved corner.
  ImGui::Dummy(ImVec2(94, 94));
  ptz_pad(corner.x, corner.y);

  ImGui::Separator();
  std::vector<ndi::PtzCommand> made;
  framework::ptz_zoom_focus_rows(made);
  for (const ndi::PtzCommand& command : made) send(command);
  framework::ptz_heading(g::kPresets, "Presets");
  framework::widgets::wrapped_label("Click to recall, right-click to store");
  // Nine buttons labelled 1 to 9 send preset indices 0 to 8; a button joins the row only while
  // more than 40 px remain, otherwise it starts a new line.
  for (std::uint32_t i = 0; i < 9; ++i) {
    if (i > 0 && ImGui::GetContentRegionAvail().x > 40) ImGui::SameLine();
    const std::string caption = std::to_string(i + 1);
    if (ImGui::Button(caption.c_str())) send(RecallPreset{i, 1.0f});
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) send(StorePreset{i});
  }
  ImGui::Separator();
  framework::ptz_heading(g::kWhiteBalance, "White Balance");
  if (ImGui::Button("Auto##wb")) send(WhiteBalanceAuto{});
  ImGui::SameLine();
  // The same hovered flag is passed to each icon button in turn and read straight after it.
  bool hovered = false;
  if (ptz::show(ptz::icon_btn_with_text(g::kIndoor, "Indoor"), &hovered)) send(WhiteBalanceIndoor{});
  if (hovered) ImGui::SetTooltip("Indoor white balance");
  if (ptz::show(ptz::icon_btn_with_text(g::kOutdoor, "Outdoor"), &hovered)) send(WhiteBalanceOutdoor{});
  if (hovered) ImGui::SetTooltip("Outdoor white balance");
  ImGui::SameLine();
  if (ImGui::Button("One-shot")) send(WhiteBalanceOneShot{});
  ImGui::Separator();
  framework::ptz_heading(g::kExposure, "Exposure");
  if (ptz::show(ptz::icon_btn_with_text(g::kAutoExposure, "Auto"), &hovered)) send(ExposureAuto{});
  if (hovered) ImGui::SetTooltip("Auto exposure");
}

}  // namespace ovrex::viewer
