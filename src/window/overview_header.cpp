/*
 * Draws the overview's top-right button group and its icon-and-label buttons. job_size and
 * icon_text_button measure the same glyph and label with the shell's fonts, so the width reserved
 * in the right-to-left row matches what is drawn. "+ Add Launchpad" goes through
 * add_launchpad_clicked, which reloads the manager before it chooses between the New window and
 * the maximum's error.
 */
#include "window/overview_header.h"

#include <imgui.h>

#include <algorithm>

#include "framework/fonts.h"
#include "framework/layout.h"
#include "framework/shell.h"
#include "framework/widgets.h"

namespace ovrex::window {

namespace {

constexpr float kGlyphSize = 14;
constexpr float kLabelSize = 13;
constexpr float kGap = 4;
constexpr unsigned kHeaderGrey = IM_COL32(210, 210, 210, 255);

ImFont* font(framework::FontFamily family, float size) {
  framework::ShellContext* shell = framework::current_shell();
  // Without a current shell no font is found, and callers then fall back to the toolkit's current
  // font.
  return shell ? shell->fonts().get(family, size) : nullptr;
}

ImVec2 measure(ImFont* f, float size, const std::string& text) {
  const std::string shown = framework::display_text(text);
  // With no font, the text is measured with the current font at that font's own size, not at
  // `size`.
  if (!f) return ImGui::CalcTextSize(shown.c_str());
  return f->CalcTextSizeA(size, 10000.0f, 0.0f, shown.c_str());
}

ImVec2 job_size(const IconTextJob& job) {
  const ImVec2 glyph = measure(font(framework::FontFamily::Icons, kGlyphSize), kGlyphSize, job.glyph);
  const ImVec2 label = measure(font(framework::FontFamily::Proportional, kLabelSize), kLabelSize, job.label);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // The width is the glyph, the 4-point gap, the label and frame padding on both sides. The height
  // is the taller text plus vertical padding.
  return ImVec2(glyph.x + kGap + label.x + padding.x * 2, std::max(glyph.y, label.y) + padding.y * 2);
}

}  // namespace

std::string web_page_address(std::uint16_t port) { return "localhost:" + std::to_string(port); }
std::string web_page_url(std::uint16_t port) { return "http://" + web_page_address(port) + "/"; }
std::string web_button_caption(std::uint16_t port) { return "  Web UI  (" + web_page_address(port) + ")"; }

IconTextJob icon_text_job(std::string_view glyph, std::string_view label, unsigned color) {
  return IconTextJob{std::string(glyph), std::string(label), color};
}

bool icon_text_button(const IconTextJob& job, bool* hovered) {
  ImFont* glyph_font = font(framework::FontFamily::Icons, kGlyphSize);
  ImFont* label_font = font(framework::FontFamily::Proportional, kLabelSize);
  const ImVec2 glyph = measure(glyph_font, kGlyphSize, job.glyph);
  const ImVec2 label = measure(label_font, kLabelSize, job.label);
  const ImVec2 size = job_size(job);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // The label scopes the shared "##icon_text" id, so buttons with different labels stay separate
  // widgets.
  ImGui::PushID(job.label.c_str());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##icon_text", size);
  const bool is_hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  ImGui::PopID();
  if (hovered) *hovered = is_hovered;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 fill =
      ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : is_hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button);
  draw->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), fill, ImGui::GetStyle().FrameRounding);
  const float content_h = size.y - padding.y * 2;
  const std::string glyph_text = framework::display_text(job.glyph);
  const std::string label_text = framework::display_text(job.label);
  float x = pos.x + padding.x;
  // Each text is centred within the content height inside the padding, so the 14-point glyph and
  // the 13-point label line up.
  draw->AddText(glyph_font ? glyph_font : ImGui::GetFont(), kGlyphSize,
                ImVec2(x, pos.y + padding.y + (content_h - glyph.y) / 2), job.color, glyph_text.c_str());
  x += glyph.x + kGap;
  draw->AddText(label_font ? label_font : ImGui::GetFont(), kLabelSize,
                ImVec2(x, pos.y + padding.y + (content_h - label.y) / 2), job.color, label_text.c_str());
  return clicked;
}

void add_launchpad_clicked(ManageLaunchpadsUi& ui, config::Database& database) {
  // Reloading first makes the limit check count the launchpads stored now, not an older list.
  ui.reload(database);
  if (ui.launchpads.size() < kMaxLaunchpads) {
    ui.show_new = true;
    ui.new_name.clear();
    ui.error.reset();
  } else {
    ui.show_new = false;
    // At the maximum the New window is closed and the error text is set.
    ui.error = max_launchpads_text();
  }
}

void overview_header_buttons(const OverviewHeaderInputs& in) {
  framework::RightToLeftRow row;
  const IconTextJob web = icon_text_job("\uE89D", web_button_caption(in.web_api_port), kHeaderGrey);
  // Each width is reserved before its widget is drawn. The first button placed is the rightmost,
  // so the Web UI button ends the row.
  row.next(job_size(web).x);
  bool hovered = false;
  if (icon_text_button(web, &hovered)) in.url_opener.open(web_page_url(in.web_api_port));
  if (hovered) ImGui::SetTooltip("%s", ("Open " + web_page_url(in.web_api_port) + " in browser").c_str());

  const IconTextJob router = icon_text_job("\uE97A", "  Router", kHeaderGrey);
  row.next(job_size(router).x);
  if (icon_text_button(router, &hovered)) in.show_router = true;
  if (hovered) ImGui::SetTooltip("Open the NDI Router");

  const bool can_add = in.adding_offered;
  row.next(framework::button_width("+ Add Launchpad"));
  // Vertically centred on the taller icon buttons.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (job_size(web).y - ImGui::GetFrameHeight()) / 2));
  // BeginDisabled and EndDisabled are paired under the same can_add. The tooltip is shown only
  // while adding is offered.
  if (!can_add) ImGui::BeginDisabled();
  if (framework::widgets::button("+ Add Launchpad")) add_launchpad_clicked(in.manage_launchpads, in.database);
  if (can_add && ImGui::IsItemHovered()) ImGui::SetTooltip("Create a new launchpad");
  if (!can_add) ImGui::EndDisabled();
  row.end();
}

}  // namespace ovrex::window
